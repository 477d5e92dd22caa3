// Line list, files with section markers and the section tree.
#include "EditorCoreUtil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace {

const std::string Fixtures = std::string(SCX_FIXTURES) + "/editor/";

// Binary mode keeps CR LF as it is on disk. A file that cannot be opened reads as an empty string.
std::string ReadFile(const std::string &Path)
{
    std::ifstream f(Path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Makes a folder for one test and removes it with its contents at the end of the scope. The
// process id keeps test programs running side by side apart, since unseeded rand() gives each of
// them the same numbers.
struct TTempDir {
    fs::path Path;
    TTempDir() : Path(fs::temp_directory_path() / ("scx_editor_" + std::to_string(::getpid()) + "_" + std::to_string(rand())))
    {
        fs::create_directories(Path);
    }
    ~TTempDir() { fs::remove_all(Path); }
    std::string operator/(const std::string &Name) const { return (Path / Name).string(); }
};

// True when cmp finds the two files equal byte for byte.
bool SameBytes(const std::string &A, const std::string &B)
{
    // cmp exits with 0 only for equal files; a difference or a missing file gives another status,
    // so both count as not equal.
    return std::system(("cmp -s '" + A + "' '" + B + "'").c_str()) == 0;
}

} // namespace

TEST(EditorLines, FileRoundTripsAreByteExact)
{
    TTempDir tmp;
    // Files come back unchanged: CR LF, LF-only and unterminated ones keep their line ends.
    struct Case {
        const char *In, *Expect;
    } cases[] = {{"crlf.txt", "crlf.txt"}, {"lf.txt", "lf.txt"}, {"nofinal.txt", "nofinal.txt"}, {"sections.txt", "sections.txt"}};
    for (const Case &c : cases) {
        TTestMemo m;
        m.Lines->LoadFromFile(Fixtures + c.In);
        EXPECT_FALSE(m.Lines->Modified());
        const std::string out = tmp / (std::string("out_") + c.In);
        // A successful save also makes the output path the document's name, which is checked
        // below.
        m.Lines->SaveToFile(out);
        EXPECT_TRUE(SameBytes(out, Fixtures + c.Expect)) << c.In;
        EXPECT_EQ(m.Lines->FileName(), out);
        EXPECT_FALSE(m.Lines->Untitled);
    }
    TTestMemo m;
    m.Lines->LoadFromFile(Fixtures + "crlf.txt");
    EXPECT_EQ((*m.Lines)[2], Ansi("Текст [b]жирный[/b] и [i]курсив[/i]."));
    EXPECT_EQ(m.Lines->Count(), 9);
}

TEST(EditorLines, LoadAndSaveFailuresLeaveStateAlone)
{
    TTestMemo m("a");
    m.Lines->SetFileName("keep.txt");
    // The folder does not exist, so both the load and the save fail; neither may touch the name or
    // the text.
    EXPECT_THROW(m.Lines->LoadFromFile("/nonexistent/dir/x.txt"), std::exception);
    EXPECT_THROW(m.Lines->SaveToFile("/nonexistent/dir/x.txt"), std::exception);
    EXPECT_EQ(m.Lines->FileName(), "keep.txt");
    EXPECT_EQ(m.Text(), std::vector<AnsiString>{"a"});
}

TEST(EditorLines, MarkersBecomeSections)
{
    TTestMemo m;
    m.Lines->LoadFromFile(Fixtures + "sections.txt");
    EXPECT_EQ(m.Lines->Count(), 11);
    EXPECT_EQ((*m.Lines)[1], Ansi("Раздел 1"));
    EXPECT_EQ((*m.Lines)[5], Ansi("конец подраздела"));
    // Sections are dumped as first..last line, counted from 0 and indented by depth. The root runs
    // from -1 to the line count, here 11, so it encloses any real line.
    EXPECT_EQ(m.Sections->DumpSections(),
              "Sections\r\n-1..11 \r\n    1..6 \r\n        3..5 Collapsed\r\n    8..9 \r\nEnd of sections\r\n");
    // A collapsed section still shows its first line: 3..5 hides only 4 and 5, which leaves 9 of
    // the 11 lines. Hidden lines have the visible index -1.
    EXPECT_EQ(m.Sections->VisibleLines, (std::vector<int>{0, 1, 2, 3, 6, 7, 8, 9, 10}));
    EXPECT_EQ(m.Lines->GetLineParser(4)->VisibleIndex, -1);
    // The states are 1 for the first line of an open section, 2 for that of a collapsed one, 3 for
    // a section's last line and 0 for a line inside.
    EXPECT_EQ(m.Sections->LineState(1), 1);
    EXPECT_EQ(m.Sections->LineState(3), 2);
    EXPECT_EQ(m.Sections->LineState(6), 3);
    EXPECT_EQ(m.Sections->LineState(2), 0);
    EXPECT_EQ(m.Sections->MaxLevel, 2);
    EXPECT_EQ(m.Sections->MaxShownLevel, 2);
    EXPECT_FALSE(m.Lines->Modified());
    // the lines handed to the generator never hold markers
    for (const AnsiString &s : m.Lines->Strings())
        EXPECT_EQ(s.find("{<"), AnsiString::npos);
}

TEST(EditorLines, SaveKeepsSectionsAndReloadsThem)
{
    TTempDir tmp;
    TTestMemo m;
    m.Lines->LoadFromFile(Fixtures + "sections.txt");
    // The section is addressed by its first line, 8. In the file its marker must then be "{<-}",
    // the collapsed form of "{<+}".
    m.Sections->CollapseSection(8, false, false);
    EXPECT_FALSE(m.Lines->Modified());  // collapsing is not an edit
    m.Lines->SaveToFile(tmp / "s.txt");  // markers written although the option is not set
    const std::string saved = ReadFile(tmp / "s.txt");
    EXPECT_NE(saved.find("{<-}" + Ansi("Раздел 2")), std::string::npos);
    TTestMemo r;
    r.Lines->LoadFromFile(tmp / "s.txt");
    EXPECT_EQ(r.Text(), m.Text());
    EXPECT_EQ(r.Sections->DumpSections(), m.Sections->DumpSections());

    // a document without sections is written without markers
    TTestMemo plain("{<+}x\r\n{>>}y");
    plain.Sections->RemoveSection(0, false);
    plain.Lines->SaveToFile(tmp / "p.txt");
    EXPECT_EQ(ReadFile(tmp / "p.txt"), "x\r\ny"); // no break after the last line, as read
}

TEST(EditorLines, UnbalancedMarkersAreRepaired)
{
    TTestMemo a;
    a.Lines->LoadFromFile(Fixtures + "stray_end.txt");
    EXPECT_EQ(a.Text(), (std::vector<AnsiString>{"", "text", "more"}));
    EXPECT_EQ(a.Sections->DumpSections(), "Sections\r\n-1..3 \r\n    0..1 \r\nEnd of sections\r\n");
    TTestMemo b;
    b.Lines->LoadFromFile(Fixtures + "unclosed.txt");
    EXPECT_EQ(b.Text(), (std::vector<AnsiString>{"a", "b", "c", "", ""}));
    EXPECT_EQ(b.Sections->DumpSections(), "Sections\r\n-1..5 \r\n    0..4 \r\n        1..3 \r\nEnd of sections\r\n");
}

TEST(EditorLines, NamesAndModifiedState)
{
    // The counter is shared by the memos of the whole program, so its value depends on the tests
    // run before and must be read before the first memo is made. With k = 1, m has no name, n is
    // "Untitled2.txt" and NewDocument gives "Untitled3.txt".
    const int k = TZevRudMemoStrings::UntitledCounter;
    TZevCustomSyntaxMemo m;
    EXPECT_EQ(m.Lines->FileName(), k > 1 ? "Untitled" + std::to_string(k) + ".txt" : "");
    TZevCustomSyntaxMemo n;
    EXPECT_EQ(n.Lines->FileName(), "Untitled" + std::to_string(k + 1) + ".txt");
    // Cleared first, so that the flag seen below can only come from Clear.
    n.Lines->SetModified(false);
    n.Lines->Clear();
    EXPECT_TRUE(n.Lines->Modified());  // even on an empty list
    n.Lines->NewDocument();
    EXPECT_EQ(n.Lines->FileName(), "Untitled" + std::to_string(k + 2) + ".txt");
    EXPECT_TRUE(n.Lines->Untitled);

    // typing needs a file name
    m.Lines->SetFileName("");
    // The key is dropped while the name is empty, which is why TTestMemo sets one in its
    // constructor.
    m.KeyPress('a');
    EXPECT_EQ(m.Lines->Count(), 0);
}

TEST(EditorLines, OffsetsCountTwoPerLineBreak)
{
    TTestMemo m("ab\r\ncde\r\n\r\nf");
    EXPECT_EQ(m.Lines->OffsetOfPoint(1, 1), 5);
    EXPECT_EQ(m.Lines->PointOfOffset(5), (TPoint{1, 1}));
    EXPECT_EQ(m.Lines->PointOfOffset(9), (TPoint{0, 2}));
    // An offset past the end stops at the end of the last line.
    EXPECT_EQ(m.Lines->PointOfOffset(100), (TPoint{1, 3}));
    m.Range->SetSelStart(5);
    EXPECT_EQ(m.Range->GetSelStart(), 5);
    m.Range->SetSelLength(4);  // "de" + line break
    EXPECT_EQ(m.Range->GetSelText(), "de\r\n");
    m.Range->SelectAll();
    EXPECT_EQ(m.Range->GetSelText(), "ab\r\ncde\r\n\r\nf");
    // the whole text is read and set as one string
    EXPECT_EQ(m.Lines->GetText(), "ab\r\ncde\r\n\r\nf\r\n");
    // A lone LF separates lines as well, and a missing final break adds no line.
    m.Lines->SetText("x\ny");
    EXPECT_EQ(m.Text(), (std::vector<AnsiString>{"x", "y"}));
}

TEST(EditorSections, CollapseAndExpandKeepNestedState)
{
    TTestMemo m;
    m.Lines->LoadFromFile(Fixtures + "sections.txt");
    m.Sections->CollapseSection(1, false, false);
    EXPECT_EQ(m.Sections->VisibleLines, (std::vector<int>{0, 1, 7, 8, 9, 10}));
    for (int l = 2; l <= 6; ++l)
        EXPECT_EQ(m.Lines->GetLineParser(l)->VisibleIndex, -1) << l;
    EXPECT_EQ(m.Sections->MaxShownLevel, 1);
    m.Sections->ExpandSection(1, false, false);
    EXPECT_EQ(m.Sections->VisibleLines, (std::vector<int>{0, 1, 2, 3, 6, 7, 8, 9, 10}));  // inner stays collapsed
    // The second argument extends the change to nested sections; the third, used below, leaves out
    // the section itself.
    m.Sections->ExpandSection(1, true, false);
    EXPECT_EQ(m.Sections->VisibleLines.size(), 11u);
    m.Sections->CollapseSection(1, true, true);  // descendants only
    EXPECT_EQ(m.Sections->VisibleLines, (std::vector<int>{0, 1, 2, 3, 6, 7, 8, 9, 10}));
    m.GoToLine(0, 4);
    EXPECT_EQ(m.Lines->GetLineParser(4)->VisibleIndex, 4);
    EXPECT_EQ(m.Caret(), (TPoint{0, 4}));
    EXPECT_FALSE(m.Lines->Modified());
}

TEST(EditorSections, LineEditsMoveAndDissolveSections)
{
    TTestMemo m;
    m.Lines->LoadFromFile(Fixtures + "sections.txt");
    // A line inserted above the sections moves each of them down by one: 1..6 becomes 2..7.
    m.Lines->Insert(0, "new");
    EXPECT_EQ(m.Sections->DumpSections(),
              "Sections\r\n-1..12 \r\n    2..7 \r\n        4..6 Collapsed\r\n    9..10 \r\nEnd of sections\r\n");
    // The inner section survives the loss of its parent: it moves up from 4..6 to 3..5, stays
    // collapsed and becomes a child of the root.
    m.Lines->Delete(2);  // the first line of the outer section dissolves it
    EXPECT_EQ(m.Sections->DumpSections(),
              "Sections\r\n-1..11 \r\n    3..5 Collapsed\r\n    8..9 \r\nEnd of sections\r\n");
    m.Lines->Delete(m.Lines->Count() - 1);  // the last line: nothing else moves
    EXPECT_EQ(m.Sections->DumpSections(),
              "Sections\r\n-1..10 \r\n    3..5 Collapsed\r\n    8..9 \r\nEnd of sections\r\n");
    EXPECT_TRUE(m.Lines->Modified());
    // a bulk deletion across a section's end removes it
    m.Lines->DeleteLines(4, 3);
    EXPECT_EQ(m.Sections->DumpSections(), "Sections\r\n-1..7 \r\n    5..6 \r\nEnd of sections\r\n");
}

TEST(EditorSections, CreateSectionRules)
{
    TTestMemo m("a\r\nb\r\nc\r\nd\r\ne\r\nf");
    ASSERT_NE(m.Sections->CreateSection(1, 3, false), nullptr);
    EXPECT_TRUE(m.Lines->Modified());
    ASSERT_NE(m.Sections->CreateSection(0, 5, false), nullptr);  // encloses the first one
    EXPECT_EQ(m.Sections->DumpSections(), "Sections\r\n-1..6 \r\n    0..5 \r\n        1..3 \r\nEnd of sections\r\n");
    // F5 never makes a section on another one's boundary line
    m.Range->SelStart = {0, 3};
    m.Range->SelEnd = m.Range->Caret = {0, 4};
    m.Range->MakeSection();
    EXPECT_EQ(m.Sections->Root->Child(0)->Count(), 1);
    EXPECT_EQ(m.Caret(), (TPoint{0, 3}));
    // a crossing section gives way to the new one
    ASSERT_NE(m.Sections->CreateSection(2, 4, true), nullptr);
    // 2..4 starts inside 1..3 and ends outside it, so the two cannot nest and the older one is
    // dropped. The outer 0..5 holds the new one whole and stays.
    EXPECT_EQ(m.Sections->DumpSections(), "Sections\r\n-1..6 \r\n    0..5 \r\n        2..4 Collapsed\r\nEnd of sections\r\n");
    // A section needs at least two lines; a refused one is reported as a null pointer.
    EXPECT_EQ(m.Sections->CreateSection(3, 3, false), nullptr);
    // With true, the nested 2..4 is removed along with the outer section, which leaves only the
    // root.
    m.Sections->RemoveSection(0, true);
    EXPECT_EQ(m.Sections->DumpSections(), "Sections\r\n-1..6 \r\nEnd of sections\r\n");
    EXPECT_THROW(m.Sections->Root->Child(0), std::logic_error);
}

TEST(EditorSections, DeepNestingNeedsNoDeepRecursion)
{
    std::string text;
    const int depth = 20000;
    for (int k = 0; k < depth; ++k)
        text += "{<+}x\r\n";
    // Each line opens a section inside the one before and none is closed, so the tree is 20000
    // levels deep. Each section gets an added empty line to end on, which doubles the line count.
    TTestMemo m(text);
    EXPECT_EQ(m.Sections->MaxLevel, depth);
    EXPECT_EQ(m.Lines->Count(), 2 * depth);
    m.Range->SetSelText("y");  // takes an undo snapshot, then copies the tree on the next change
    m.Lines->Insert(0, "z");
    EXPECT_EQ(m.Sections->Root->Child(0)->FirstLine, 1);
}

TEST(EditorLines, SettingTheWholeTextKeepsSectionsAndCanBeUndone)
{
    const AnsiString original = "a\r\n{<+}b\r\nc\r\n{>>}d\r\ne";
    struct Case {
        const char *Text;
        const char *Dump;
    } cases[] = {
        {"a\r\nb\r\nc FORMULA\r\nd\r\ne", "Sections\r\n-1..5 \r\n    1..3 \r\nEnd of sections\r\n"},
        {"new\r\na\r\nb\r\nc\r\nd\r\ne", "Sections\r\n-1..6 \r\n    2..4 \r\nEnd of sections\r\n"},
        {"a\r\nb\r\nc\r\nd\r\ne\r\nf\r\ng", "Sections\r\n-1..7 \r\n    1..3 \r\nEnd of sections\r\n"},
        {"a\r\nb\r\nc\r\nd", "Sections\r\n-1..4 \r\n    1..3 \r\nEnd of sections\r\n"},
        {"b\r\nc\r\nd\r\ne", "Sections\r\n-1..4 \r\n    0..2 \r\nEnd of sections\r\n"},
        {"x\r\ny", "Sections\r\n-1..2 \r\nEnd of sections\r\n"},
    };
    for (const Case &c : cases) {
        TTestMemo m(original);
        const auto before = m.Text();
        const auto dump = m.Sections->DumpSections();
        m.Lines->SetText(c.Text);
        EXPECT_EQ(m.Lines->GetText(), AnsiString(c.Text) + "\r\n") << c.Text;
        EXPECT_EQ(m.Sections->DumpSections(), c.Dump) << c.Text;
        EXPECT_TRUE(m.Lines->Modified());
        // One undo must bring back both the text and the section tree, so SetText counts as a
        // single step.
        m.Range->Undo();
        EXPECT_EQ(m.Text(), before) << c.Text;
        EXPECT_EQ(m.Sections->DumpSections(), dump) << c.Text;
    }
    TTestMemo e("a");
    // An empty text means no lines at all, not one empty line.
    e.Lines->SetText("");
    EXPECT_EQ(e.Lines->Count(), 0);
}

TEST(EditorLines, SavingKeepsLinksAndPermissions)
{
    TTempDir tmp;
    const std::string real = tmp / "real.txt", link = tmp / "link.txt";
    { std::ofstream(real) << "old\r\n"; }
    fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink(real, link);
    TTestMemo m("new");
    m.Lines->SaveToFile(link);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadFile(real), "new"); // as read: no break after the last line
    EXPECT_EQ(fs::status(real).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // The failed load must keep the name that the save above has set.
    EXPECT_THROW(m.Lines->LoadFromFile(tmp.Path.string()), std::exception);  // a folder is no document
    EXPECT_EQ(m.Lines->FileName(), link);
}
