// The editor window offscreen: keys, mouse, clipboard, row painting and the diagnostics window.
#include "editor/Debug.h"
#include "editor/UnitSyntaxMemoView.h"
#include "platform/Dialogs.h"
#include "platform/FontFactory.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTreeWidget>
#include <QClipboard>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

namespace {

struct TView {
    TZevSyntaxMemo M;
    explicit TView(const AnsiString &Text, int W = 500, int H = 300)
    {
        M.Lines->SetFileName("view.txt");
        std::istringstream in(Text);
        M.Lines->LoadFromStream(in);
        M.resize(W, H);
        M.show();
        QApplication::processEvents();
        M.setFocus();
        QApplication::processEvents();
    }
    void Key(int QtKey, Qt::KeyboardModifiers Mods = Qt::NoModifier, const QString &Text = {}, quint32 ScanCode = 0)
    {
        QKeyEvent press(QEvent::KeyPress, QtKey, Mods, ScanCode, 0, 0, Text);
        QApplication::sendEvent(&M, &press);
        QKeyEvent release(QEvent::KeyRelease, QtKey, Mods, ScanCode, 0, 0, Text);
        QApplication::sendEvent(&M, &release);
    }
    void Type(const QString &S)
    {
        for (QChar c : S)
            Key(0, Qt::NoModifier, QString(c));
    }
    void Click(QPoint P, Qt::MouseButton B = Qt::LeftButton)
    {
        const QPointF global = M.viewport()->mapToGlobal(QPointF(P));
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(P), global, B, B, Qt::NoModifier);
        QApplication::sendEvent(M.viewport(), &press);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(P), global, B, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(M.viewport(), &release);
    }
    // Centre of the cell of a column in a row on screen.
    QPoint At(int Col, int Line)
    {
        const int x = M.PositionToPoint(M.PixelOfColumn(Col, Line), 0).x;
        const int w = M.PixelOfColumn(Col + 1, Line) - M.PixelOfColumn(Col, Line);
        return {x + w / 2, M.RowOnScreen(Line) * M.RowHeight + M.RowHeight / 2};
    }
    TColor Pixel(int X, int Y)
    {
        const QRgb c = M.Backing().pixel(X, Y);
        return RGB(qRed(c), qGreen(c), qBlue(c));
    }
};

} // namespace

TEST(EditorView, KeysFromTheKeyboard)
{
    TView v("abcdef\r\n{<-}head\r\nhidden\r\n{>>}end\r\nlast");
    v.M.Range->SetCaret({6, 0});
    v.Key(Qt::Key_Tab, Qt::NoModifier, "\t");
    EXPECT_EQ((*v.M.Lines)[0], "abcdef  ");
    v.Key(Qt::Key_Tab, Qt::NoModifier, "\t");
    EXPECT_EQ((*v.M.Lines)[0], "abcdef      ");
    v.Key(Qt::Key_Down);
    EXPECT_EQ(v.M.Range->Caret.y, 1);
    v.Key(Qt::Key_Down);
    EXPECT_EQ(v.M.Range->Caret.y, 4);  // over the collapsed section
    v.Key(Qt::Key_Up);
    EXPECT_EQ(v.M.Range->Caret.y, 1);
    v.M.Range->SetCaret({10, 4});
    v.Type("Ж");
    EXPECT_EQ((*v.M.Lines)[4], "last      " + Ansi("Ж"));
    v.Key(Qt::Key_PageUp, Qt::ControlModifier);
    EXPECT_EQ(v.M.Range->Caret.y, v.M.TopLine);
    // Ctrl+Z and Ctrl+digits by the physical key, whatever the layout
    v.Key(0x6d1 /* Cyrillic ya */, Qt::ControlModifier, QString(QChar(0x44F)), 52);
    EXPECT_EQ((*v.M.Lines)[4], "last      ");
    v.M.Range->SetCaret({0, 4});
    v.Key(Qt::Key_QuoteDbl, Qt::ControlModifier | Qt::ShiftModifier, "\"", 11);  // Shift+2 on a Russian layout
    EXPECT_EQ(v.M.BookmarkManager->GetLine(2), 4);
    v.Key(Qt::Key_At, Qt::ControlModifier | Qt::ShiftModifier, "@");  // Shift+2 on a US layout: removes it
    EXPECT_EQ(v.M.BookmarkManager->GetLine(2), -1);
    v.Key(Qt::Key_Minus, Qt::ControlModifier | Qt::KeypadModifier);  // collapse has a caret outside sections: root
    v.M.Range->SetCaret({0, 1});
    v.Key(Qt::Key_Plus, Qt::ControlModifier | Qt::KeypadModifier);
    EXPECT_EQ(v.M.Sections->VisibleLines.size(), 5u);
}

TEST(EditorView, MouseClicksPlaceTheCaretAndFoldSections)
{
    TView v("{<+}[b]word[/b] text\r\nsecond\r\n{>>}third\r\nfourth");
    for (int col : {0, 3, 7, 12, 25}) {
        v.Click(v.At(col, 0));
        EXPECT_EQ(v.M.Range->Caret, (TPoint{col, 0})) << col;
    }
    // dragging with the left button selects, lines first, then columns
    {
        const QPoint from = v.At(1, 0), to = v.At(3, 1);
        const QPointF g = v.M.viewport()->mapToGlobal(QPointF(from));
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(from), g, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(v.M.viewport(), &press);
        QMouseEvent move(QEvent::MouseMove, QPointF(to), g, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(v.M.viewport(), &move);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(to), g, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(v.M.viewport(), &release);
        EXPECT_EQ(v.M.Range->GetSelText(), "b]word[/b] text\r\nsec");
        EXPECT_FALSE(v.M.MouseSelecting);
    }
    // a double click: one click, one double click, the caret at the start of the word
    {
        int clicks = 0, doubles = 0;
        v.M.OnClick = [&](TZevCustomSyntaxMemo *) { ++clicks; };
        v.M.OnDblClick = [&](TZevCustomSyntaxMemo *) { ++doubles; };
        const QPoint p = v.At(6, 0);
        const QPointF g = v.M.viewport()->mapToGlobal(QPointF(p));
        v.Click(p);
        QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(p), g, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(v.M.viewport(), &dbl);
        QMouseEvent up(QEvent::MouseButtonRelease, QPointF(p), g, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(v.M.viewport(), &up);
        EXPECT_EQ(clicks, 1);
        EXPECT_EQ(doubles, 1);
        EXPECT_EQ(v.M.Range->Caret, (TPoint{3, 0}));  // "word" starts at column 3
        v.M.OnClick = nullptr;
        v.M.OnDblClick = nullptr;
    }
    // the section box sits in the margin on the section's first row
    const TRect box = v.M.SectionBoxRect(0, 1);
    v.Click({(box.Left + box.Right) / 2, (box.Top + box.Bottom) / 2});
    EXPECT_TRUE(v.M.Sections->Root->Child(0)->Collapsed);
    EXPECT_EQ(v.M.Sections->VisibleLines, (std::vector<int>{0, 3}));
    v.Click({(box.Left + box.Right) / 2, (box.Top + box.Bottom) / 2});
    EXPECT_FALSE(v.M.Sections->Root->Child(0)->Collapsed);
}

TEST(EditorView, RowsArePaintedAsComputed)
{
    TView v("plain\r\n{<-}[b]bold[/b] x\r\ninside\r\n{>>}end\r\nafter words");
    TZevSyntaxMemo &m = v.M;
    const int rh = m.RowHeight;
    const TRect margin = m.GetRect(0, 2);
    const int band = margin.Right - 4;
    // gutter band and separators on a text row and on a row past the end
    for (int row : {0, 5}) {
        EXPECT_EQ(v.Pixel(5, row * rh + 3), 0xF0F0F0u) << row;
        EXPECT_EQ(v.Pixel(band, row * rh + 3), 0xFFFFFFu) << row;
        EXPECT_EQ(v.Pixel(band + 1, row * rh + 3), 0xA0A0A0u) << row;
        EXPECT_EQ(v.Pixel(margin.Right + 200, row * rh + 3), m.Color) << row;
    }
    // collapsed section: white box, blue ellipsis box one blank after the end of the text
    const TRect box = m.SectionBoxRect(1, 1);
    EXPECT_EQ(v.Pixel(box.Left, box.Top), clBlack);
    EXPECT_EQ(v.Pixel(box.Left + 1, box.Top + 1), clWhite);
    const int ellipsis = m.GetRect(1, 1).Left + m.PixelOfColumn(int((*m.Lines)[1].size()) + 1, 1);
    EXPECT_EQ(v.Pixel(ellipsis, rh + 1), clBlue);
    EXPECT_EQ(v.Pixel(ellipsis + 5, rh + 1 + 8), clBlue);
    // bookmark tile in the gutter
    m.Range->SetCaret({0, 4});
    uint16_t k = '7';
    m.KeyDown(k, ssCtrl | ssShift);
    const int row4 = m.RowOnScreen(4);
    EXPECT_EQ(v.Pixel(2, row4 * rh + 2), RGB(0, 255, 0));
    EXPECT_EQ(v.Pixel(2 + 1, row4 * rh + 2 + 1), RGB(0, 128, 0));
    EXPECT_EQ(v.Pixel(2 + 10, row4 * rh + 2 + 10), clBlack);
    // selection band in SelColor over the selected columns only
    m.Range->SetCaret({1, 0});
    m.Range->ExtendSelection(3, false, false);
    const int x0 = m.GetRect(0, 1).Left;
    const int mid = x0 + m.PixelOfColumn(2, 0);
    const TPoint ends{x0 + m.PixelOfColumn(1, 0), x0 + m.PixelOfColumn(4, 0)};
    bool sawSel = false;
    for (int y = 0; y < rh; ++y)
        sawSel |= v.Pixel(mid, y) == 0xF0CAA6u;
    EXPECT_TRUE(sawSel);
    EXPECT_EQ(v.Pixel(ends.x - 1, 1), m.Color);
    EXPECT_EQ(v.Pixel(ends.y, 1), m.Color);
    // every glyph's ink lies inside its computed cell: ink in each letter's cell, none in blanks
    const int row = m.RowOnScreen(4);
    const AnsiString &s = (*m.Lines)[4];
    for (int c = 0; c < int(s.size()); ++c) {
        const int a = x0 + m.PixelOfColumn(c, 4), b = x0 + m.PixelOfColumn(c + 1, 4);
        int ink = 0;
        for (int y = row * rh; y < (row + 1) * rh; ++y)
            for (int x = a; x < b; ++x)
                ink += qGray(m.Backing().pixel(x, y)) < 128;
        if (s[size_t(c)] == ' ')
            EXPECT_EQ(ink, 0) << c;
        else
            EXPECT_GT(ink, 0) << c;
    }
}

// The ellipsis box of a collapsed section stands after the text: a line that reaches the right
// edge of the view keeps every pixel of its last glyph.
TEST(EditorView, CollapsedBoxNeverCoversText)
{
    TView v("head\r\n{<+}x\r\nbody\r\n{>>}end", 300, 200);
    TZevSyntaxMemo &m = v.M;
    const TRect text = m.GetRect(1, 1);
    AnsiString line;  // ends 20 pixels before the right edge, where a box at the edge would stand
    while (text.Left + m.PixelOfColumn(int(line.size()) + 1, 1) < text.Right - 20)
        line += line.size() % 5 == 4 ? ' ' : 'W';
    line.back() = 'M';
    m.Lines->Put(1, line);
    const int rh = m.RowHeight, row = m.RowOnScreen(1);
    const int last = text.Left + m.PixelOfColumn(int(line.size()) - 1, 1), end = text.Left + m.PixelOfColumn(int(line.size()), 1);
    ASSERT_GT(end, text.Right - 33);
    auto rowPixels = [&] {
        QApplication::processEvents();
        return m.Backing().copy(text.Left, row * rh, end - text.Left, rh);
    };
    const QImage open = rowPixels();
    m.Sections->CollapseSection(1, false, false);
    const QImage folded = rowPixels();
    ASSERT_TRUE(m.Sections->Root->Child(0)->Collapsed);
    int ink = 0;
    for (int x = last - text.Left; x < open.width(); ++x)
        for (int y = 0; y < rh; ++y) {
            EXPECT_EQ(folded.pixel(x, y), open.pixel(x, y)) << x << "," << y;
            ink += qGray(open.pixel(x, y)) < 128;
        }
    EXPECT_GT(ink, 0) << "the last glyph has ink";
}

// Back colours only on unselected tokens; a row inside a selection is banded to the text area's
// right edge and written in black; kinds without a colour of their own use DefForeColor.
TEST(EditorView, SelectionAndBackColoursOfRows)
{
    TView v("{ note\r\nmid\r\n}\r\nword", 500, 200);
    TZevSyntaxMemo &m = v.M;
    m.SetDefColor(1, clRed);
    const int rh = m.RowHeight, x0 = m.GetRect(0, 1).Left, right = m.GetRect(0, 1).Right;
    auto cellX = [&](int Col, int Line) { return x0 + (m.PixelOfColumn(Col, Line) + m.PixelOfColumn(Col + 1, Line)) / 2; };
    // the darkest pixel of a cell: the glyph's own colour where its ink is solid
    auto ink = [&](int Col, int Line) {
        const int a = x0 + m.PixelOfColumn(Col, Line), b = x0 + m.PixelOfColumn(Col + 1, Line), row = m.RowOnScreen(Line);
        QRgb best = qRgb(255, 255, 255);
        for (int y = row * rh; y < (row + 1) * rh; ++y)
            for (int x = a; x < b; ++x)
                if (qGray(m.Backing().pixel(x, y)) < qGray(best))
                    best = m.Backing().pixel(x, y);
        return best;
    };
    EXPECT_EQ(v.Pixel(cellX(3, 0), 0), 0xC0DCC0u);
    EXPECT_EQ(v.Pixel(cellX(1, 1), rh), 0xC0DCC0u);
    const QRgb word = ink(0, 3);
    EXPECT_GT(qRed(word), 150);
    EXPECT_LT(qGreen(word) + qBlue(word), 100);
    const QRgb navy = ink(0, 1);
    EXPECT_GT(qBlue(navy), qRed(navy) + 60);

    m.Range->SetCaret({3, 0});
    m.Range->ExtendSelection(3, true, true);
    m.Range->ExtendSelection(-2, false, false);  // (3, 0) .. (1, 3)
    EXPECT_EQ(v.Pixel(cellX(1, 0), 0), 0xC0DCC0u);  // before the selection: back colour
    EXPECT_EQ(v.Pixel(cellX(4, 0), 0), m.SelColor);
    EXPECT_EQ(v.Pixel(x0, rh), m.SelColor);  // middle row: from column 0 ...
    EXPECT_EQ(v.Pixel(right - 1, rh), m.SelColor);  // ... to the right edge
    const QRgb selected = ink(0, 1);
    EXPECT_LT(qRed(selected) + qGreen(selected) + qBlue(selected), 90);  // black, not navy
    EXPECT_EQ(v.Pixel(cellX(2, 3), 3 * rh), m.Color);  // after the selection's end
}

// In the VS.NET style the box stands two pixels right of the gutter and the outer levels' lines
// are not drawn.
TEST(EditorView, SectionTreeStyles)
{
    TView v("{<+}a\r\n{<+}b\r\nc\r\n{>>}d\r\n{>>}e", 500, 200);
    TZevSyntaxMemo &m = v.M;
    const int rh = m.RowHeight, gutter = m.GutterWidth;
    const int outer = (m.SectionBoxRect(2, 1).Left + m.SectionBoxRect(2, 1).Right) / 2;
    EXPECT_EQ(m.SectionBoxRect(1, 2).Left, gutter + m.SectionIndent);
    EXPECT_EQ(v.Pixel(outer, 2 * rh + rh / 2), 0x808080u);  // the outer section's line on an inner row
    m.SetOptions(smoVSNET_SectionsStyle);
    EXPECT_EQ(m.SectionBoxRect(1, 2).Left, gutter + 2);
    EXPECT_EQ(m.GetRect(0, 2).Right, gutter + m.SectionIndent + 2);
    const int inner = (m.SectionBoxRect(2, 2).Left + m.SectionBoxRect(2, 2).Right) / 2;
    EXPECT_EQ(v.Pixel(inner, 2 * rh + rh / 2), 0x808080u);
    EXPECT_EQ(v.Pixel(inner - m.SectionIndent, 2 * rh + rh / 2), 0xF0F0F0u);
}

TEST(EditorView, ClipboardRoundTripOfSections)
{
    TView v("x\r\n{<+}a\r\nb\r\n{>>}c\r\nyyyyyy\r\nz");
    TZevSyntaxMemo &m = v.M;
    m.Range->SetCaret({0, 1});
    m.Range->ExtendSelection(2, true, true);
    m.Range->ExtendSelection(1, false, false);
    v.Key(Qt::Key_C, Qt::ControlModifier);
    const QMimeData *data = QApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->text(), "a\nb\nc");
    EXPECT_TRUE(m.Clipboard()->HasSectionsText());
    EXPECT_EQ(m.Clipboard()->GetSectionsText(), "{<+}a\r\nb\r\n{>>}c");
    m.Range->ClearSelection();
    m.Range->SetCaret({0, 5});
    v.Key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ((*m.Lines)[7], "cz");  // the text as copied, no line break added
    EXPECT_EQ(m.Sections->DumpSections(), "Sections\r\n-1..8 \r\n    1..3 \r\n    5..7 \r\nEnd of sections\r\n");
    m.Range->SetCaret({5, 4});
    v.Key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ((*m.Lines)[4], "yyyyya");
    EXPECT_EQ(m.Sections->Root->Count(), 2);
    // text from another program: converted to 1251, "?" for what 1251 lacks, any line break
    QApplication::clipboard()->setText(QString::fromUtf8("один\rtwo\n\u4e2d"));
    EXPECT_FALSE(m.Clipboard()->HasSectionsText());
    m.Range->SetCaret({0, 0});
    m.Range->PasteFromClipboard();
    EXPECT_EQ((*m.Lines)[0], Ansi("один"));
    EXPECT_EQ((*m.Lines)[1], "two");
    EXPECT_EQ((*m.Lines)[2], "?x");
}

TEST(EditorView, ScrollBarsFollowTheText)
{
    std::string text;
    for (int k = 0; k < 200; ++k)
        text += "line " + std::to_string(k) + std::string(size_t(k % 90), '-') + "\r\n";
    TView v(text, 400, 200);
    TZevSyntaxMemo &m = v.M;
    EXPECT_EQ(m.verticalScrollBar()->maximum(), 200 - m.RowsPerPage());
    m.verticalScrollBar()->setValue(50);
    EXPECT_EQ(m.TopLine, 50);
    v.Key(Qt::Key_PageDown);
    EXPECT_GE(m.Range->Caret.y, 0);
    m.ScrollTo(2, m.TopLine);
    QWheelEvent wheel(QPointF(50, 50), m.mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::ControlModifier, Qt::NoScrollPhase, false);
    const int left = m.LeftPixel;
    QApplication::sendEvent(m.viewport(), &wheel);
    EXPECT_EQ(m.LeftPixel, std::min(left + 4, m.HorzMax()));
    m.ScrollTo(2, m.TopLine);
    QWheelEvent back(QPointF(50, 50), m.mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, 120), Qt::NoButton,
                     Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(m.viewport(), &back);
    EXPECT_EQ(m.LeftPixel, 0);  // not -2
}

TEST(EditorView, DeletingASelectionKeepsTheView)
{
    std::string text;
    for (int k = 0; k < 400; ++k)
        text += "line " + std::to_string(k) + "\r\n";
    TView v(text, 400, 300);
    TZevSyntaxMemo &m = v.M;
    m.ScrollTo(0, 298);
    ASSERT_EQ(m.TopLine, 298);
    for (int key : {Qt::Key_Delete, Qt::Key_Backspace}) {
        m.Range->SetCaret({2, 303});
        m.Range->ExtendSelection(2, true, true);
        m.Range->ExtendSelection(1, false, false);
        v.Key(key);
        EXPECT_EQ(m.TopLine, 298) << key;
        EXPECT_EQ(m.Range->Caret, (TPoint{2, 303})) << key;
    }
    // a deletion that takes the caret above the view still brings the caret into view
    m.Range->SetCaret({0, 300});
    m.Range->ExtendSelection(-10, true, true);
    m.ScrollTo(0, 298);
    v.Key(Qt::Key_Delete);
    EXPECT_EQ(m.TopLine, 290);
}

// The horizontal range ends one blank cell after the widest line, measured in the editor's font.
TEST(EditorView, HorizontalRangeIsTheWidestLine)
{
    for (const char *family : {"Arial", "Courier New"}) {
        const AnsiString lines[] = {"iiii iiii iiii iiii iiii iiii iiii iiii iiii iiii iiii iiii iiii iiii iiii iiii",
                                    "WWWW MMMM WWWW MMMM WWWW MMMM WWWW MMMM WWWW", "short"};
        TView v(lines[0] + "\r\n" + lines[1] + "\r\n" + lines[2], 300, 200);
        TZevSyntaxMemo &m = v.M;
        TFont f = m.Font;
        f.Name = family;
        m.SetFont(f);
        TScaledFont &face = TFontFactory::Instance().Get(f);
        int widest = 0;
        for (const AnsiString &l : lines)
            widest = std::max(widest, face.WidthAnsi(l));
        const int expected = widest + face.WidthAnsi(" ") - m.GetRect(-1, 1).Width();
        EXPECT_EQ(m.HorzMax(), expected) << family;
        EXPECT_EQ(m.horizontalScrollBar()->maximum(), expected) << family;
        // the widest line narrows: the range follows
        m.Lines->Put(1, "WW");
        QApplication::processEvents();
        EXPECT_EQ(m.horizontalScrollBar()->maximum(), face.WidthAnsi(lines[0]) + face.WidthAnsi(" ") - m.GetRect(-1, 1).Width())
            << family;
    }
}

TEST(EditorView, UnboundShortcutsAndMainKeyboardSectionKeys)
{
    TView v("abc\r\n{<+}head\r\nbody\r\n{>>}end\r\nlast");
    TZevSyntaxMemo &m = v.M;
    m.Range->SetCaret({3, 0});
    v.Type("d");
    ASSERT_EQ((*m.Lines)[0], "abcd");
    v.Key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);  // redo elsewhere: nothing here
    EXPECT_EQ((*m.Lines)[0], "abcd");
    EXPECT_TRUE(m.Range->CanUndo());
    v.Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ((*m.Lines)[0], "abc");

    const TZevRudMemoSection *s = m.Sections->Root->Child(0);
    m.Range->SetCaret({2, 2});
    v.Key(Qt::Key_Minus, Qt::ControlModifier, "-");
    EXPECT_TRUE(s->Collapsed);
    EXPECT_EQ(m.Range->Caret, (TPoint{0, 1}));
    v.Key(Qt::Key_Equal, Qt::ControlModifier, "=");
    EXPECT_FALSE(s->Collapsed);
    v.Key(Qt::Key_Minus, Qt::ControlModifier, "-");
    v.Key(Qt::Key_Plus, Qt::ControlModifier | Qt::ShiftModifier, "+");  // Ctrl+plus on a keyboard with "=+"
    EXPECT_FALSE(s->Collapsed);
    EXPECT_EQ((*m.Lines)[1], "head");  // nothing typed by the section keys
    // without Ctrl the keys type their characters
    m.Range->SetCaret({4, 4});
    v.Key(Qt::Key_Minus, Qt::NoModifier, "-");
    v.Key(Qt::Key_Equal, Qt::NoModifier, "=");
    v.Key(Qt::Key_Plus, Qt::ShiftModifier, "+");
    EXPECT_EQ((*m.Lines)[4], "last-=+");
}

// The control claims its own keys and leaves the window's shortcuts to the window.
TEST(EditorView, WindowShortcutsPassThrough)
{
    TView v("abc");
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier, shift = Qt::ShiftModifier, alt = Qt::AltModifier;
    struct Case {
        int Key;
        Qt::KeyboardModifiers Mods;
        quint32 Scan;
        bool Own;
    } cases[] = {
        {Qt::Key_Tab, Qt::NoModifier, 0, true},
        {Qt::Key_C, ctrl, 0, true},
        {Qt::Key_V, ctrl, 0, true},
        {Qt::Key_X, ctrl, 0, true},
        {Qt::Key_Z, ctrl, 0, true},
        {0x6d1 /* Cyrillic ya */, ctrl, 52, true},  // Ctrl+Z on a Russian layout
        {Qt::Key_5, ctrl, 0, true},
        {Qt::Key_Percent, ctrl | shift, 14, true},
        {Qt::Key_Left, ctrl | shift, 0, true},
        {Qt::Key_Insert, shift, 0, true},
        {Qt::Key_F5, Qt::NoModifier, 0, true},
        {Qt::Key_Minus, ctrl | Qt::KeypadModifier, 0, true},
        {Qt::Key_Minus, ctrl, 0, true},
        {Qt::Key_Equal, ctrl, 0, true},
        {Qt::Key_A, Qt::NoModifier, 0, true},
        {Qt::Key_S, ctrl, 0, false},
        {Qt::Key_N, ctrl, 0, false},
        {Qt::Key_F, ctrl, 0, false},
        {Qt::Key_A, ctrl, 0, false},
        {Qt::Key_S, ctrl | alt, 0, false},
        {Qt::Key_F, alt, 0, false},
        {Qt::Key_F2, Qt::NoModifier, 0, false},
        {Qt::Key_F3, Qt::NoModifier, 0, false},
    };
    for (const Case &c : cases) {
        QKeyEvent e(QEvent::ShortcutOverride, c.Key, c.Mods, c.Scan, 0, 0);
        e.ignore();
        QApplication::sendEvent(&v.M, &e);
        EXPECT_EQ(e.isAccepted(), c.Own) << std::hex << c.Key << " " << int(c.Mods);
    }
}

TEST(EditorDebug, UndoListOptionsAndLog)
{
    TView v("abc");
    TFormDebug::ActiveEditor = [&] { return static_cast<TZevCustomSyntaxMemo *>(&v.M); };
    TFormDebug *f = GetFormDebug();
    EXPECT_EQ(f, GetFormDebug());
    f->LogFileName = (std::filesystem::temp_directory_path() / "scx_editor_debug.log").string();
    std::filesystem::remove(f->LogFileName);
    v.M.Range->SetCaret({3, 0});
    v.M.Range->SetSelText(std::string(40, 'q'));
    f->RefreshUndoList();
    EXPECT_EQ(f->ListUndo->topLevelItemCount(), 0);  // not active
    f->CheckUndoList->click();
    ASSERT_EQ(f->ListUndo->topLevelItemCount(), 1);
    v.M.Range->SelStart = {0, 0};
    v.M.Range->SelEnd = {43, 0};
    v.M.Range->SetSelText("z");
    f->RefreshUndoList();
    ASSERT_EQ(f->ListUndo->topLevelItemCount(), 2);
    EXPECT_EQ(f->ListUndo->topLevelItem(0)->text(5), "\"abc" + QString(29, 'q') + "\"");
    EXPECT_EQ(f->ListUndo->topLevelItem(0)->text(0), "1");
    EXPECT_EQ(f->LabelUndoCount->text(), "Stack depth = 2");
    EXPECT_EQ(f->LabelUndoSize->text(), "Size = 0.0kB");  // (0 + 4) + (43 + 4) bytes
    f->ListOptions->item(2)->setCheckState(Qt::Checked);
    EXPECT_TRUE(v.M.ReadOnly());
    v.M.SetOptions(smoOverwrite);
    f->RefreshOptions();
    EXPECT_EQ(f->ListOptions->item(2)->checkState(), Qt::Unchecked);
    EXPECT_EQ(f->ListOptions->item(3)->checkState(), Qt::Checked);
    f->BtnSectionsClick();
    EXPECT_EQ(f->MemoSections->toPlainText(), "Sections\n-1..1 \nEnd of sections\n");
    const std::string unsaved = f->LogFileName;
    delete f;  // "Save on exit" unchecked: no log
    EXPECT_FALSE(std::filesystem::exists(unsaved));
    EXPECT_EQ(FormDebug, nullptr);
    TFormDebug *g = GetFormDebug();
    const std::string log = (std::filesystem::temp_directory_path() / "scx_editor_debug2.log").string();
    g->LogFileName = log;
    g->CheckSaveLog->setChecked(true);
    g->MemoLog->appendPlainText("entry");
    delete g;
    ASSERT_TRUE(std::filesystem::exists(log));
    std::filesystem::remove(log);
    // a log that cannot be written is reported, not dropped in silence
    TScriptedDialogsGuard dialogs;
    TFormDebug *h = GetFormDebug();
    h->LogFileName = "/nonexistent-scx-folder/x.log";
    h->CheckSaveLog->setChecked(true);
    EXPECT_FALSE(h->FormDestroy());
    ASSERT_EQ(dialogs->Messages.size(), 1u);
    EXPECT_EQ(dialogs->Messages[0].Type, TMsgDlgType::mtError);
    EXPECT_NE(dialogs->Messages[0].Text.find("/nonexistent-scx-folder/x.log"), AnsiString::npos);
    h->CheckSaveLog->setChecked(false);
    delete h;
    TFormDebug::ActiveEditor = nullptr;
}
