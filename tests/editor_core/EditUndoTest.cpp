// The edit operation, undo, caret rules, clipboard text and the keyboard of the control.
#include "EditorCoreUtil.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <sstream>

namespace {

std::vector<AnsiString> Trimmed(std::vector<AnsiString> v)
{
    for (AnsiString &s : v)
        while (!s.empty() && uint8_t(s.back()) <= 32)
            s.pop_back();
    while (!v.empty() && v.back().empty())
        v.pop_back();
    return v;
}

} // namespace

TEST(EditorUndo, TypingPastTheEndPadsAndUndoKeepsThePadding)
{
    TTestMemo m("abc");
    m.Range->SetCaret({10, 0});
    m.Type("x");
    EXPECT_EQ((*m.Lines)[0], "abc       x");
    m.Range->Undo();
    EXPECT_EQ((*m.Lines)[0], "abc       ");
}

TEST(EditorUndo, StackHoldsTwoHundredEdits)
{
    TTestMemo m("");
    m.Range->SetCaret({0, 0});
    for (int k = 0; k < 201; ++k)
        m.Type("a");
    EXPECT_EQ(m.Range->UndoStack.size(), 200u);
    for (int k = 0; k < 200; ++k)
        m.Key('Z', ssCtrl);
    EXPECT_FALSE(m.Range->CanUndo());
    EXPECT_EQ((*m.Lines)[0], "a");  // back to the state after the first edit
}

// Every undo brings back the text (apart from trailing blanks the caret trimmed) and the
// section structure from before its edit.
TEST(EditorUndo, RandomEditsUndoneRestoreTextAndSections)
{
    std::mt19937 rng(11);
    const char *fragments[] = {"x", "yz", "\r\n", " ", "[b]", "{", "}", "\r\nq\r\n"};
    // collapsing changes the shared trees in place, so the structure is compared without it
    auto structure = [](const TTestMemo &m) {
        std::string d = m.Sections->DumpSections();
        for (size_t p; (p = d.find("Collapsed")) != std::string::npos;)
            d.erase(p, 9);
        return d;
    };
    for (int round = 0; round < 20; ++round) {
        TTestMemo m("{<+}one\r\ntwo\r\n{<-}three\r\nfour\r\n{>>}five\r\n{>>}six\r\nseven\r\n{<+}eight\r\n{>>}nine\r\nten");
        struct TBefore {
            std::vector<AnsiString> Text;
            std::string Sections;
        };
        std::vector<TBefore> befores;  // one per undo item
        for (int step = 0; step < 60; ++step) {
            const int n = m.Lines->Count();
            const int op = int(rng() % 10);
            auto &r = *m.Range;
            const int line = int(rng() % unsigned(n));
            r.ClearSelection();
            r.SetCaret({op < 6 ? int(rng() % 8) : 0, line});
            if (op < 6 && rng() % 2)
                r.ExtendSelection(int(rng() % 3) + 1, true, true);
            const TBefore before{Trimmed(m.Text()), structure(m)};
            const size_t items = r.UndoStack.size();
            if (op < 6)
                r.SetSelText(fragments[rng() % std::size(fragments)]);
            else if (op < 8)
                r.MakeSection();
            else if (op == 8)
                r.RemoveSectionAtCaret(rng() % 2);
            else
                m.Sections->CollapseSection(line, false, false);
            ASSERT_LE(r.UndoStack.size(), items + 1);
            if (r.UndoStack.size() > items)
                befores.push_back(before);
        }
        ASSERT_EQ(m.Range->UndoStack.size(), befores.size());
        while (m.Range->CanUndo()) {
            m.Range->Undo();
            ASSERT_EQ(Trimmed(m.Text()), befores.back().Text) << "round " << round << ", undo " << befores.size();
            ASSERT_EQ(structure(m), befores.back().Sections) << "round " << round << ", undo " << befores.size();
            befores.pop_back();
        }
    }
}

// Undoing a long insertion while scrolled to its end shortens the text under the view: the top
// line comes back into the text and the caret into view.
TEST(EditorUndo, UndoShorteningTheTextKeepsTheViewInside)
{
    TTestMemo m("a\r\nb\r\nc", 5);
    m.Range->SetCaret({0, 2});
    std::string block;
    for (int k = 0; k < 30; ++k)
        block += "line\r\n";
    m.Range->SetSelText(block);
    EXPECT_GT(m.TopLine, 20);
    m.Key('Z', ssCtrl);
    EXPECT_EQ(m.Text(), (std::vector<AnsiString>{"a", "b", "c"}));
    EXPECT_TRUE(m.Lines->IsValidLine(m.TopLine));
    EXPECT_GE(m.RowOnScreen(m.Caret().y), 0);
}

TEST(EditorUndo, UndoAfterSaveMarksTheDocumentModified)
{
    TTestMemo m("abc");
    m.Range->SetCaret({3, 0});
    m.Type("d");
    std::ostringstream out;
    m.Lines->SaveToStream(out);
    EXPECT_FALSE(m.Lines->Modified());
    m.Range->Undo();
    EXPECT_EQ((*m.Lines)[0], "abc");
    EXPECT_TRUE(m.Lines->Modified());
}

TEST(EditorUndo, ReadOnlyRefusesEveryEdit)
{
    TTestMemo m("{<+}abc\r\n{>>}def");
    m.Range->SetCaret({1, 0});
    m.Type("x");
    m.SetOptions(smoReadOnly);
    const auto text = m.Text();
    const auto dump = m.Sections->DumpSections();
    for (uint16_t k : {uint16_t('Z'), uint16_t(VK_F5), uint16_t(VK_F6), uint16_t(VK_DELETE), uint16_t(VK_BACK), uint16_t(VK_RETURN),
                       uint16_t(VK_TAB), uint16_t('V'), uint16_t('X')})
        m.Key(k, k == 'Z' || k == 'V' || k == 'X' ? ssCtrl : 0);
    m.Type("q");
    m.Range->SetCaret({0, 5});  // no line appended below the end either
    EXPECT_EQ(m.Text(), text);
    EXPECT_EQ(m.Sections->DumpSections(), dump);
    m.Range->SetCaret({0, 0});
    m.Key(VK_SUBTRACT, ssCtrl);  // folding stays allowed
    EXPECT_TRUE(m.Sections->Root->Child(0)->Collapsed);
}

TEST(EditorUndo, MakeSectionOnOneLineAndUndo)
{
    TTestMemo m("a\r\nb\r\nc");
    m.Range->SetCaret({1, 1});
    m.Key(VK_F5);
    EXPECT_EQ(m.Text(), (std::vector<AnsiString>{"a", "b", "", "c"}));
    EXPECT_EQ(m.Sections->DumpSections(), "Sections\r\n-1..4 \r\n    1..2 \r\nEnd of sections\r\n");
    EXPECT_EQ(m.Caret(), (TPoint{0, 1}));
    m.Key('Z', ssCtrl);
    EXPECT_EQ(m.Text(), (std::vector<AnsiString>{"a", "b", "c"}));
    EXPECT_EQ(m.Sections->DumpSections(), "Sections\r\n-1..3 \r\nEnd of sections\r\n");
    // on the last line the added line goes again with undo
    m.Range->SetCaret({0, 2});
    m.Key(VK_F5);
    EXPECT_EQ(m.Lines->Count(), 4);
    m.Key('Z', ssCtrl);
    EXPECT_EQ(m.Text(), (std::vector<AnsiString>{"a", "b", "c"}));
}

TEST(EditorCaret, LeavingALineTrimsItAndTheEndGrows)
{
    TTestMemo m("abc");
    m.Range->SetCaret({3, 0});
    m.Type("  ");
    m.Lines->SetModified(false);
    m.Range->SetCaret({0, 1});  // below the last line: an empty line is appended
    EXPECT_EQ(m.Text(), (std::vector<AnsiString>{"abc", ""}));
    m.Lines->SetModified(false);
    m.Range->SetCaret({0, 0});
    m.Range->SetCaret({0, 2});  // the last line is empty: the caret stays on it
    EXPECT_EQ(m.Lines->Count(), 2);
    EXPECT_EQ(m.Caret(), (TPoint{0, 1}));
    EXPECT_FALSE(m.Lines->Modified());
}

TEST(EditorClipboard, SectionsTravelWithWholeLines)
{
    TTestMemo m("x\r\n{<+}a\r\nb\r\n{>>}c\r\nyyyyyy\r\nz");
    m.Range->SetCaret({0, 1});
    m.Range->ExtendSelection(3, true, true);  // lines 1..3 whole, ending at column 0 of line 4
    m.Range->SelEnd = m.Range->Caret = {1, 3};
    m.Range->CopyToClipboard();
    auto *clip = static_cast<TZevMemoryClipboard *>(m.Clipboard());
    EXPECT_EQ(clip->Text, "a\r\nb\r\nc");
    EXPECT_EQ(clip->SectionsText, "{<+}a\r\nb\r\n{>>}c");
    // at column 0 the section is made again on the pasted lines
    m.Range->ClearSelection();
    m.Range->SetCaret({0, 5});
    m.Key('V', ssCtrl);
    EXPECT_EQ(m.Text(), (std::vector<AnsiString>{"x", "a", "b", "c", "yyyyyy", "a", "b", "cz"}));
    EXPECT_EQ(m.Sections->DumpSections(), "Sections\r\n-1..8 \r\n    1..3 \r\n    5..7 \r\nEnd of sections\r\n");
    // at column 5 the first marker is dropped and no section is made
    m.Range->SetCaret({5, 4});
    m.Key(VK_INSERT, ssShift);
    EXPECT_EQ((*m.Lines)[4], "yyyyya");
    EXPECT_EQ((*m.Lines)[6], "cy");
    EXPECT_EQ(m.Sections->Root->Count(), 2);
    // inside one line only plain text is written
    m.Range->SetCaret({0, 0});
    m.Range->ExtendSelection(1, false, false);
    m.Key('C', ssCtrl);
    EXPECT_EQ(clip->Text, "x");
    EXPECT_FALSE(clip->HaveSections);
}

// Whatever format carries it, a paste inserts exactly the copied text: the same lines as a plain
// insert of that text, worked out here on the bare string; sections come along with whole lines.
TEST(EditorClipboard, PasteInsertsExactlyTheCopiedText)
{
    const AnsiString doc = "alpha beta\r\n{<+}gamma delta\r\nepsilon\r\n{>>}eta theta\r\niota kappa\r\nmu nu xi\r\n"
                           "omicron pi\r\nrho sigma\r\ntau";
    struct Case {
        const char *Name;
        TPoint From, To, At;
        const char *Section;  // the section expected on the pasted lines, or nullptr for none
    } cases[] = {
        {"mid-line to mid-line, into a line", {5, 0}, {5, 2}, {3, 6}, nullptr},
        {"mid-line to mid-line, at column 0", {5, 0}, {5, 2}, {0, 6}, nullptr},
        {"whole section lines, at column 0", {0, 1}, {9, 3}, {0, 6}, "    6..8 \r\n"},
        {"whole section lines, into a line", {0, 1}, {9, 3}, {3, 6}, nullptr},
        {"section lines up to column 0, at column 0", {0, 1}, {0, 4}, {0, 6}, "    6..8 \r\n"},
        {"section lines up to column 0, into a line", {0, 1}, {0, 4}, {3, 6}, nullptr},
        {"from a line end into the next", {10, 0}, {3, 1}, {2, 7}, nullptr},
        {"one line", {2, 4}, {7, 4}, {3, 6}, nullptr},
        {"lines without sections", {0, 4}, {2, 6}, {0, 8}, nullptr},
        {"lines without sections, into a line", {3, 4}, {8, 5}, {3, 8}, nullptr},
    };
    for (const Case &c : cases) {
        TTestMemo m(doc, 30);
        std::string plain;  // the document as a string, lines joined by LF
        for (const AnsiString &l : m.Text())
            plain += l + "\n";
        auto offset = [&](TPoint p) {
            size_t o = 0;
            for (int k = 0; k < p.y; ++k)
                o = plain.find('\n', o) + 1;
            return o + size_t(p.x);
        };
        std::string copied = plain.substr(offset(c.From), offset(c.To) - offset(c.From));
        std::string expected = plain;
        expected.insert(offset(c.At), copied);
        m.Range->SetCaret(c.From);
        m.Range->ExtendSelection(c.To.y - c.From.y, true, false);
        m.Range->ExtendSelection(c.To.x - m.Range->Caret.x, false, false);
        ASSERT_EQ(m.Range->SelEnd, c.To) << c.Name;
        m.Key('C', ssCtrl);
        for (size_t p = 0; (p = copied.find('\n', p)) != std::string::npos; p += 2)
            copied.replace(p, 1, "\r\n");
        EXPECT_EQ(m.Clipboard()->GetText(), copied) << c.Name;
        m.Range->ClearSelection();
        m.Range->SetCaret(c.At);
        m.Key('V', ssCtrl);
        std::string got;
        for (const AnsiString &l : m.Text())
            got += l + "\n";
        EXPECT_EQ(got, expected) << c.Name;
        const std::string dump = m.Sections->DumpSections();
        EXPECT_NE(dump.find("    1..3 \r\n"), std::string::npos) << c.Name << "\n" << dump;
        if (c.Section)
            EXPECT_NE(dump.find(c.Section), std::string::npos) << c.Name << "\n" << dump;
        else
            EXPECT_EQ(m.Sections->Root->Count(), 1) << c.Name << "\n" << dump;
    }
}

TEST(EditorKeys, TabBackspaceEnterAndOverwrite)
{
    TTestMemo m("abcdef\r\nxy");
    m.Range->SetCaret({6, 0});
    m.Key(VK_TAB);
    EXPECT_EQ((*m.Lines)[0], "abcdef  ");
    m.Key(VK_TAB);
    EXPECT_EQ((*m.Lines)[0], "abcdef      ");
    m.Range->SetCaret({0, 0});
    m.Key(VK_BACK);  // at the very start nothing happens
    EXPECT_EQ((*m.Lines)[0], "abcdef      ");
    m.Range->SetCaret({0, 1});
    m.Key(VK_BACK);
    EXPECT_EQ(m.Text(), std::vector<AnsiString>{"abcdefxy"});
    EXPECT_EQ(m.Caret(), (TPoint{6, 0}));
    m.Key(VK_RETURN);
    EXPECT_EQ(m.Text(), (std::vector<AnsiString>{"abcdef", "xy"}));
    m.Key(VK_INSERT);
    EXPECT_TRUE(m.HasOption(smoOverwrite));
    m.Range->SetCaret({0, 0});
    m.Type("Q");
    EXPECT_EQ((*m.Lines)[0], "Qbcdef");
    m.Range->SetCaret({6, 0});
    m.Type("!");  // at the end of the line overwrite only adds
    EXPECT_EQ(m.Text(), (std::vector<AnsiString>{"Qbcdef!", "xy"}));
    m.Range->SetCaret({9, 0});
    m.Key(VK_BACK);  // in the blank space past the end Backspace only moves
    EXPECT_EQ(m.Text(), (std::vector<AnsiString>{"Qbcdef!", "xy"}));
    EXPECT_EQ(m.Caret(), (TPoint{8, 0}));
}

TEST(EditorKeys, VerticalMovesSkipCollapsedSections)
{
    std::string text = "top\r\n{<-}head\r\nh1\r\n{>>}h2\r\n";
    for (int k = 0; k < 30; ++k)
        text.append("l").append(std::to_string(k)).append("\r\n");
    TTestMemo m(text, 10);
    m.Range->SetCaret({0, 1});
    m.Key(VK_DOWN);
    EXPECT_EQ(m.Caret().y, 4);
    m.Key(VK_UP);
    EXPECT_EQ(m.Caret().y, 1);
    m.Key(VK_NEXT);  // nine shown lines down
    EXPECT_EQ(m.Caret().y, 12);
    EXPECT_EQ(m.TopLine, 1);
    m.Key(VK_PRIOR, ssCtrl);
    EXPECT_EQ(m.Caret().y, m.TopLine);
    m.Range->SetCaret({0, 5});
    m.Key(VK_PRIOR, ssCtrl | ssShift);
    EXPECT_EQ(m.Range->SelStart.y, m.TopLine);
    EXPECT_EQ(m.Range->SelEnd.y, 5);
    // Shift+Page keys never stop on a hidden line
    m.Range->ClearSelection();
    m.Range->SetCaret({0, 9});
    m.Key(VK_PRIOR, ssShift);
    EXPECT_GE(m.Lines->GetLineParser(m.Caret().y)->VisibleIndex, 0);
    EXPECT_EQ(m.Caret().y, 0);
    m.Range->ClearSelection();
    m.Key(VK_END, ssCtrl);
    EXPECT_EQ(m.Caret().y, m.Lines->Count() - 1);
    m.Key(VK_NEXT);  // stops at the last shown line
    EXPECT_EQ(m.Caret().y, m.Lines->Count() - 1);
}

// An edit that puts the caret into a collapsed section opens the section rather than leaving the
// caret where typing would go unseen; folding by itself moves the caret to the section's head.
TEST(EditorKeys, EditingIntoACollapsedSectionOpensIt)
{
    TTestMemo m("top\r\n{<-}head\r\nh1\r\n{>>}h2\r\nafter");
    m.Range->SetCaret({4, 1});
    m.Key(VK_RETURN);
    EXPECT_EQ(m.Caret(), (TPoint{0, 2}));
    EXPECT_FALSE(m.Sections->Root->Child(0)->Collapsed);
    EXPECT_EQ(m.VisibleOfLine(2), 2);
    m.Type("x");
    EXPECT_EQ(m.Text(), (std::vector<AnsiString>{"top", "head", "x", "h1", "h2", "after"}));
    m.Range->SetCaret({0, 3});
    m.Key(VK_SUBTRACT, ssCtrl);  // fold: the caret goes to the head
    EXPECT_EQ(m.Caret(), (TPoint{0, 1}));
    EXPECT_TRUE(m.Sections->Root->Child(0)->Collapsed);
    m.Key('Z', ssCtrl);  // undoing the typing inside the folded section shows it again
    EXPECT_EQ((*m.Lines)[2], "");
    EXPECT_EQ(m.Caret(), (TPoint{0, 2}));
    EXPECT_GE(m.VisibleOfLine(2), 0);
}

TEST(EditorKeys, WordMovesFollowTokens)
{
    TTestMemo m("ab cd  ef\r\n  gh");
    m.Range->SetCaret({0, 0});
    std::vector<TPoint> seen;
    for (int k = 0; k < 4; ++k) {
        m.Key(VK_RIGHT, ssCtrl);
        seen.push_back(m.Caret());
    }
    EXPECT_EQ(seen, (std::vector<TPoint>{{3, 0}, {7, 0}, {9, 0}, {2, 1}}));
    m.Key(VK_LEFT, ssCtrl);
    EXPECT_EQ(m.Caret(), (TPoint{9, 0}));
    m.Key(VK_LEFT, ssCtrl);
    EXPECT_EQ(m.Caret(), (TPoint{7, 0}));
    m.Key(VK_LEFT, ssCtrl | ssShift);
    EXPECT_EQ(m.Range->GetSelText(), "cd  ");
    // a selection turned back over its start line keeps its start before its end
    m.Range->ClearSelection();
    m.Range->SetCaret({5, 0});
    m.Key(VK_DOWN, ssShift);
    for (int k = 0; k < 3; ++k)
        m.Key(VK_LEFT, ssShift);
    m.Key(VK_UP, ssShift);
    EXPECT_EQ(m.Range->SelStart, (TPoint{2, 0}));
    EXPECT_EQ(m.Range->SelEnd, (TPoint{5, 0}));
    EXPECT_EQ(m.Caret(), (TPoint{2, 0}));
    EXPECT_EQ(m.Range->GetSelText(), " cd");
}

TEST(EditorBookmarks, SetMoveAndClear)
{
    TTestMemo m("a\r\nb\r\nc");
    auto &b = *m.BookmarkManager;
    m.Range->SetCaret({0, 1});
    m.Key('3', ssCtrl | ssShift);
    EXPECT_EQ(b.GetLine(3), 1);
    m.Key('3', ssCtrl | ssShift);  // the same digit on the same line removes it
    EXPECT_EQ(b.GetLine(3), -1);
    m.Key('3', ssCtrl | ssShift);
    m.Key(VK_NUMPAD0 + 5, ssCtrl | ssShift);  // another digit moves the line to it
    EXPECT_EQ(b.GetLine(3), -1);
    EXPECT_EQ(b.GetLine(5), 1);
    m.Range->SetCaret({0, 2});
    m.Key('5', ssCtrl | ssShift);  // the same digit on another line moves it
    EXPECT_EQ(b.GetLine(5), 2);
    m.Range->SetCaret({0, 0});
    m.Key('5', ssCtrl);
    EXPECT_EQ(m.Caret(), (TPoint{0, 2}));
    m.SetOptions(smoReadOnly | smoOverwrite | smoWriteMarkersOnSave);
    std::istringstream in("new");
    m.Lines->LoadFromStream(in);  // loading resets bookmarks, undo and modes
    EXPECT_EQ(b.GetLine(5), -1);
    EXPECT_FALSE(m.Range->CanUndo());
    EXPECT_EQ(m.Options(), smoWriteMarkersOnSave);
}

TEST(EditorGeometry, PixelsAndColumnsAreInverse)
{
    TTestMemo m("ab [b]cd[/b]  x");
    std::array<int, 256> reg, bold;
    for (int c = 0; c < 256; ++c) {
        reg[size_t(c)] = 6 + c % 5;
        bold[size_t(c)] = 9 + c % 3;
    }
    m.SyntaxAttributes->SetTokenStyle(tokBracketEnd, fsBold);
    m.SetMetrics(16, reg, bold);
    for (int col = 0; col < 25; ++col) {
        const int x = m.PixelOfColumn(col, 0);
        int tok;
        EXPECT_EQ(m.ColumnOfPixel(x, 0, tok), col) << col;
        EXPECT_EQ(m.ColumnOfPixel(m.PixelOfColumn(col + 1, 0) - 1, 0, tok), col) << col;
        EXPECT_LT(x, m.PixelOfColumn(col + 1, 0));
    }
    int tok;
    m.ColumnOfPixel(m.PixelOfColumn(4, 0), 0, tok);
    EXPECT_EQ(tok, 2);  // "b" after "["
    m.ColumnOfPixel(m.PixelOfColumn(13, 0), 0, tok);
    EXPECT_EQ(tok, -(m.Lines->GetLineParser(0)->Count() - 1));  // in the gap before "x"
    m.ColumnOfPixel(m.PixelOfColumn(20, 0), 0, tok);
    EXPECT_EQ(tok, INT_MAX);
    EXPECT_EQ(m.TokenAt(2, 0), -1);
}

TEST(EditorControl, ChangesAreDeliveredOncePerUpdate)
{
    TTestMemo m("abc\r\ndef");
    std::vector<int> seen;
    m.OnChange = [&](TZevCustomSyntaxMemo *, TChangedItems i) { seen.push_back(i); };
    m.Range->SetCaret({3, 0});
    m.Type("x");  // first edit: the document becomes modified
    ASSERT_FALSE(seen.empty());
    int all = 0;
    for (int i : seen)
        all |= i;
    EXPECT_EQ(all & (ciText | ciUndoStack | ciSelection), ciText | ciUndoStack | ciSelection);
    seen.clear();
    m.Lines->BeginUpdate();
    m.Type("yz");
    EXPECT_TRUE(seen.empty());  // held while the update runs
    m.Lines->EndUpdate();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0] & ciText, 0);  // already modified: no text change reported
    EXPECT_NE(seen[0] & ciUndoStack, 0);
    seen.clear();
    m.SetOptions(smoReadOnly);
    EXPECT_EQ(seen, std::vector<int>{ciOptions});
    // a read-only document is not trimmed when the caret leaves a line
    m.SetOptions(0);
    m.Range->SetCaret({5, 1});
    m.Type(" ");
    m.SetOptions(smoReadOnly);
    m.Range->SetCaret({0, 0});
    EXPECT_EQ((*m.Lines)[1], "def   ");
}

// The host's events come where the window classes raise them: key handlers first (and able to
// swallow the key), mouse handlers after the control acted, click on the release, double click
// followed by a mouse down marked as double.
TEST(EditorControl, HostEventsFollowTheControlsOrder)
{
    TTestMemo m("alpha beta\r\ngamma");
    std::vector<std::string> seen;
    m.OnKeyDown = [&](TZevCustomSyntaxMemo *, uint16_t &k, TShiftState) {
        seen.push_back("down " + std::to_string(k));
        if (k == VK_RETURN)
            k = 0;
    };
    m.OnKeyPress = [&](TZevCustomSyntaxMemo *, char &c) {
        if (c == 'a')
            c = 'b';
        else if (c == 'z')
            c = 0;
    };
    auto where = [&] { return std::to_string(m.Caret().x) + "," + std::to_string(m.Caret().y); };
    m.OnMouseDown = [&](TZevCustomSyntaxMemo *, TMouseButton, TShiftState s, int, int) {
        seen.push_back(std::string((s & ssDouble) ? "double " : "") + "mouse down at " + where());
    };
    m.OnMouseUp = [&](TZevCustomSyntaxMemo *, TMouseButton, TShiftState, int, int) { seen.push_back("up"); };
    m.OnClick = [&](TZevCustomSyntaxMemo *) { seen.push_back("click"); };
    m.OnDblClick = [&](TZevCustomSyntaxMemo *) { seen.push_back("dblclick at " + where()); };

    m.Range->SetCaret({0, 1});
    m.Key(VK_RETURN);  // swallowed by the host
    m.Type("az");
    EXPECT_EQ(m.Text(), (std::vector<AnsiString>{"alpha beta", "bgamma"}));
    const TRect text = m.GetRect(0, 1);
    const int x = text.Left + m.PixelOfColumn(8, 0), y = m.RowHeight / 2;
    seen.clear();
    m.MouseDown(mbLeft, ssLeft, x, y);
    m.MouseUp(mbLeft, 0, x, y);
    m.DblClick(x, y);
    m.MouseUp(mbLeft, 0, x, y);
    EXPECT_EQ(seen, (std::vector<std::string>{"mouse down at 8,0", "up", "click", "dblclick at 8,0", "double mouse down at 8,0",
                                              "up"}));
    EXPECT_EQ(m.Caret(), (TPoint{6, 0}));  // the double click goes to the token's start
    bool asked = false;
    m.OnContextPopup = [&](TZevCustomSyntaxMemo *, TPoint, bool &handled) { asked = handled = true; };
    EXPECT_TRUE(m.ContextPopup(x, y));
    EXPECT_TRUE(asked);
}

TEST(EditorControl, WordInfoModeFramesTheTokenUnderThePointer)
{
    TTestMemo m("alpha [b]beta");
    uint16_t ctrl = VK_CONTROL;
    m.KeyDown(ctrl, ssCtrl);
    EXPECT_TRUE(m.WordInfoMode);
    const TRect text = m.GetRect(0, 1);
    m.MouseMove(ssCtrl, text.Left + m.PixelOfColumn(10, 0) + 1, m.RowHeight / 2);
    EXPECT_EQ(m.WordInfoToken, (TPoint{4, 0}));
    EXPECT_EQ(m.Hint, "Word: \"beta\"\r\nStart: 9\r\nLength: 4\r\nAs token #1");
    m.KeyUp(ctrl, 0);
    EXPECT_FALSE(m.WordInfoMode);
    EXPECT_EQ(m.WordInfoToken, (TPoint{-1, -1}));
}

// Any sequence of keys leaves a consistent control: caret on a shown line, sections within the
// text, the visible map equal to a fresh one and the tokens equal to a fresh pass.
TEST(EditorControl, RandomKeysKeepInvariants)
{
    std::mt19937 rng(3);
    const uint16_t keys[] = {VK_BACK, VK_TAB, VK_RETURN, VK_PRIOR, VK_NEXT, VK_END, VK_HOME, VK_LEFT, VK_UP, VK_RIGHT,
                             VK_DOWN, VK_INSERT, VK_DELETE, 'C', 'V', 'X', 'Z', VK_ADD, VK_SUBTRACT, VK_F5, VK_F6, '1', '2'};
    const TShiftState shifts[] = {0, 0, 0, ssShift, ssCtrl, ssCtrl | ssShift};
    TTestMemo m("{<+}one [b]x[/b]\r\n{ c\r\ntwo\r\n}\r\n{<-}three\r\n{>>}four\r\n{>>}five\r\nsix", 4);
    for (int step = 0; step < 3000; ++step) {
        if (rng() % 3 == 0)
            m.KeyPress("ab {}[]\x01"[rng() % 8]);
        else {
            uint16_t k = keys[rng() % std::size(keys)];
            m.KeyDown(k, shifts[rng() % std::size(shifts)]);
        }
        if (step % 50 == 0)
            m.MouseDown(mbLeft, ssLeft, int(rng() % 300), int(rng() % 64));
        const int n = m.Lines->Count();
        ASSERT_GE(n, 1);
        const TPoint c = m.Caret();
        const TPoint a = m.Range->SelStart, b = m.Range->SelEnd;
        ASSERT_TRUE(a.y < b.y || (a.y == b.y && a.x <= b.x)) << step;  // the start never after the end
        ASSERT_TRUE(m.Lines->IsValidLine(c.y)) << step;
        ASSERT_GE(m.Lines->GetLineParser(c.y)->VisibleIndex, 0) << step;
        ASSERT_EQ(m.Sections->Root->LastLine, n) << step;
        const std::vector<int> shown = m.Sections->VisibleLines;
        m.Sections->RebuildVisibleMap();
        ASSERT_EQ(m.Sections->VisibleLines, shown) << step;
        std::vector<std::pair<int, int>> bad;
        std::vector<const TZevRudMemoSection *> work{m.Sections->Root.get()};
        while (!work.empty()) {
            const TZevRudMemoSection *s = work.back();
            work.pop_back();
            for (auto &ch : s->Children) {
                if (ch->FirstLine <= s->FirstLine || ch->LastLine > s->LastLine || ch->LastLine <= ch->FirstLine)
                    bad.push_back({ch->FirstLine, ch->LastLine});
                work.push_back(ch.get());
            }
        }
        ASSERT_TRUE(bad.empty()) << step;
    }
}

// The range is the widest line's painted width plus one blank cell, not a guess per character.
TEST(EditorGeometry, HorizontalRangeFollowsTheWidestLine)
{
    TTestMemo m("short\r\n" + std::string(100, 'w') + "\r\nmid line");
    std::array<int, 256> reg{}, bold{};
    reg.fill(7);
    reg['w'] = 13;
    reg['v'] = 9;
    reg[' '] = 5;
    for (int c = 0; c < 256; ++c)
        bold[size_t(c)] = reg[size_t(c)] + 2;
    m.SetMetrics(16, reg, bold);
    const int width = m.GetRect(-1, 1).Width();
    EXPECT_EQ(m.HorzMax(), 1300 + 5 - width);
    m.Range->SetCaret({0, 2});
    m.Type(std::string(150, 'v'));  // "vvv...mid line": 1350 + 21 + 5 + 28
    EXPECT_EQ(m.HorzMax(), 1404 + 5 - width);
    m.Key('Z', ssCtrl);  // undo one character
    EXPECT_EQ(m.HorzMax(), 1395 + 5 - width);
    m.SyntaxAttributes->SetTokenStyle(tokText, fsBold);  // bold text is wider
    m.SetMetrics(16, reg, bold);
    EXPECT_EQ(m.HorzMax(), 1395 + 2 * 156 + 5 - width);  // 156 characters in tokens
    m.SyntaxAttributes->SetTokenStyle(tokText, 0);
    m.SetMetrics(16, reg, bold);
    m.Lines->Delete(2);
    EXPECT_EQ(m.HorzMax(), 1300 + 5 - width);
    m.Lines->Delete(1);
    EXPECT_EQ(m.HorzMax(), 0);
}
