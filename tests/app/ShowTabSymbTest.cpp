// The symbol tables: their code lists, the grid texts, the symbols drawn into every symbol cell
// and the fonts that carry them.
#include "app/ShowTabSymb.h"

#include "formula/ExprDraw.h"
#include "formula/ExprMake.h"
#include "platform/AnsiString.h"
#include "platform/FontFactory.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QStatusBar>
#include <QTableWidget>

#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace {

// Callers pass only entries inside the table bounds, because std::stoi throws on the empty string
// that an unknown table gives.
int Code(const char *entry)
{
    return std::stoi(entry); // decimal, also with a leading zero
}

// Pads to at least four upper-case digits, the form in which DumpExpr prints a symbol: 169 becomes
// 00A9 and 10607 becomes 296F.
std::string Hex4(int v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04X", v);
    return buf;
}

// A number other than 1 or 2 gives the third table, so callers must stay within 1 to
// SymbTabTableCount. The caller owns the window, and the loops below destroy it at the end of each
// pass.
std::unique_ptr<TFormShowTabSymb> MakeTable(int table)
{
    switch (table) {
    case 1: return std::make_unique<TFormShowTabSymb1>();
    case 2: return std::make_unique<TFormShowTabSymb2>();
    default: return std::make_unique<TFormShowTabSymb3>();
    }
}

// Counts pixels with a gray value under 160, so faint shading does not pass for ink. QRect's
// bottom() and right() are the last row and column inside the rectangle, hence the inclusive
// loops. The rectangle must be in the image's own pixels.
int DarkPixels(const QImage &img, const QRect &r)
{
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (qGray(img.pixel(x, y)) < 160)
                ++n;
    return n;
}

} // namespace

// 300 entries of four or five digits; within a table each code once, except 0376, which the
// second table lists twice.
TEST(SymbolTables, CodeListsAreCompleteAndUnique)
{
    int entries = 0;
    for (int t = 1; t <= SymbTabTableCount; ++t) {
        std::map<int, int> seen;
        for (int g = 0; g < SymbTabGroupCount; ++g)
            for (int r = 0; r < SymbTabRowCount; ++r) {
                const std::string e = SymbTabEntry(t, g, r);
                // These two checks come before Code() and end the test on failure, so a malformed
                // entry is reported by its place or text and never reaches std::stoi.
                ASSERT_TRUE(e.size() == 4 || e.size() == 5) << t << "/" << g << "/" << r;
                ASSERT_EQ(e.find_first_not_of("0123456789"), std::string::npos) << e;
                EXPECT_LE(Code(e.c_str()), 10607);
                // The map is keyed by value, not by spelling, so 0376 and 00376 would count as one
                // code listed twice.
                ++seen[Code(e.c_str())];
                ++entries;
            }
        for (auto [code, count] : seen)
            EXPECT_EQ(count, t == 2 && code == 376 ? 2 : 1) << "table " << t << " code " << code;
    }
    EXPECT_EQ(entries, 300);
    // Pins the argument order (table from 1, group and row from 0) with two known cells. A table
    // past the last must give an empty string, since EXPECT_STREQ would fail on a null pointer.
    EXPECT_STREQ(SymbTabEntry(1, 0, 18), "0169");
    EXPECT_STREQ(SymbTabEntry(3, 3, 14), "10607");
    EXPECT_STREQ(SymbTabEntry(4, 0, 0), "");
}

// "Symbol(0169)" is the character 169, not octal 0169: every entry builds one symbol node with
// its decimal value.
TEST(SymbolTables, EveryEntryBuildsItsDecimalSymbol)
{
    for (int t = 1; t <= SymbTabTableCount; ++t)
        for (int g = 0; g < SymbTabGroupCount; ++g)
            for (int r = 0; r < SymbTabRowCount; ++r) {
                const char *e = SymbTabEntry(t, g, r);
                // Entry 0169 goes in as Symbol(0169) and must come out as Sym(00A9). An octal
                // reading would stop at the 9 and take 016, which is 14, giving Sym(000E).
                PExpr expr = BuildExpr(AnsiString("Symbol(") + e + ")");
                EXPECT_EQ(DumpExpr(expr.get()), "Sym(" + Hex4(Code(e)) + ")") << e;
            }
}

// Each group takes three columns: symbol, code, spacer. The last group needs no spacer, so five
// groups make 14 columns, and column 13 holds the code of group 13 / 3 = 4.
TEST(SymbolTables, GridTextsAndLayout)
{
    for (int t = 1; t <= SymbTabTableCount; ++t) {
        SCOPED_TRACE(t);
        auto form = MakeTable(t);
        EXPECT_EQ(FromQStringRaw(form->windowTitle()), Ansi("Таблица кодировки некоторых символов  для спецнабора"));
        EXPECT_EQ(FromQStringRaw(form->lbTitle->text()),
                  Ansi(t == 2 ? "Графическое представление и кодировка букв с метками и знаков: "
                              : "Графическое представление и кодировка ряда символов в матформуле:"));
        EXPECT_EQ(FromQStringRaw(form->sbMesg->currentMessage()),
                  Ansi("Код символа может использоваться в функции матем. набора Symbol(числ.код)"));
        ASSERT_EQ(form->sgSymbTab->rowCount(), 20);
        ASSERT_EQ(form->sgSymbTab->columnCount(), 14);
        EXPECT_EQ(form->sgSymbTab->columnWidth(2), 2);
        EXPECT_EQ(form->sgSymbTab->columnWidth(13), 57);
        for (int r = 0; r < 20; ++r)
            for (int c = 0; c < 14; ++c) {
                const QTableWidgetItem *item = form->sgSymbTab->item(r, c);
                // A cell without an item counts as empty text, so symbol and spacer cells may have
                // none.
                const std::string text = item ? item->text().toStdString() : "";
                if (c % 3 == 1)
                    EXPECT_EQ(text, std::string("    ") + SymbTabEntry(t, c / 3, r));
                else
                    EXPECT_EQ(text, "") << r << "/" << c;
            }
    }
}

// The grid as the window shows it: ink in every symbol cell, none in the spacers.
TEST(SymbolTables, EverySymbolCellShowsInk)
{
    for (int t = 1; t <= SymbTabTableCount; ++t) {
        SCOPED_TRACE(t);
        auto form = MakeTable(t);
        // Shown before it is grabbed, so that the cell rectangles and the picture come from the
        // same finished layout.
        form->show();
        const QImage img = form->sgSymbTab->grab().toImage();
        QAbstractItemView *view = form->sgSymbTab;
        // The grab covers the whole table widget with its frame and any headers, while
        // visualRect() counts from the viewport's corner. Without this shift the cells would be
        // measured in the wrong place.
        const QPoint offset = view->viewport()->geometry().topLeft();
        for (int r = 0; r < SymbTabRowCount; ++r)
            for (int c = 0; c < SymbTabColCount; ++c) {
                const QRect cell = view->visualRect(form->sgSymbTab->model()->index(r, c)).translated(offset);
                const int ink = DarkPixels(img, cell);
                // Code columns, where c % 3 is 1, are left out here because GridTextsAndLayout
                // checks their text.
                if (c % 3 == 0) {
                    EXPECT_GT(ink, 0) << "symbol " << SymbTabEntry(t, c / 3, r);
                } else if (c % 3 == 2) {
                    EXPECT_EQ(ink, 0) << "spacer " << r << "/" << c;
                }
            }
    }
}

// Symbols are drawn in "Cambria" (Caladea here) with the font factory's fallback faces. Every
// code must come from a real glyph; a code that no face has must be one no installed font
// covers, as fontconfig's own list says.
TEST(SymbolTables, FallbackFacesCoverTheCodes)
{
    TScaledFont &font = TFontFactory::Instance().Get("Cambria", 16, 0);
    // Glyph index 0 means that no face has the character. If an unassigned code gave another
    // index, the loop below would find nothing uncovered and the test would prove nothing.
    ASSERT_EQ(font.Glyph(char32_t(888)).Glyph, 0u) << "an unassigned code must read as missing";
    std::set<int> uncovered;
    for (int t = 1; t <= SymbTabTableCount; ++t)
        for (int g = 0; g < SymbTabGroupCount; ++g)
            for (int r = 0; r < SymbTabRowCount; ++r) {
                const int code = Code(SymbTabEntry(t, g, r));
                if (font.Glyph(char32_t(code)).Glyph == 0)
                    uncovered.insert(code);
            }
    for (int code : uncovered) {
        char cmd[64];
        // fontconfig takes the character in hexadecimal, so 10607 is asked for as 296f. It prints
        // one line for each matching font and nothing when there is none.
        std::snprintf(cmd, sizeof cmd, "fc-list ':charset=%x' family", code);
        std::FILE *p = popen(cmd, "r");
        ASSERT_NE(p, nullptr);
        char buf[256];
        // One line is enough to show that some font has the code. It stays in buf for the failure
        // message, which is read only when a line came.
        const bool listed = std::fgets(buf, sizeof buf, p) != nullptr;
        pclose(p);
        EXPECT_FALSE(listed) << "code " << code << " is in an installed font (" << buf << ") but drawn as a box";
    }
    // Codes that pass the check above are printed for information and do not fail the test.
    for (int code : uncovered)
        std::printf("no installed font has U+%s (%d)\n", Hex4(code).c_str(), code);
}

// The getter returns the same window as long as it lives, and asking for table 2 leaves the
// pointer of table 1 null. An ordinary close keeps the window for the next call, while closing
// with ApplicationExiting gives it up and clears the global pointer.
TEST(SymbolTables, PlainCloseHidesExitResultFrees)
{
    TFormShowTabSymb2 *form = GetFormShowTabSymb2();
    EXPECT_EQ(GetFormShowTabSymb2(), form);
    EXPECT_EQ(FormShowTabSymb1, nullptr);
    form->close();
    EXPECT_EQ(GetFormShowTabSymb2(), form);
    EXPECT_TRUE(form->CloseWith(int(TExitResult::ApplicationExiting)));
    EXPECT_EQ(FormShowTabSymb2, nullptr);
    // Deferred deletions wait for an event loop, which this test never enters, so they are
    // delivered by hand before it ends.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
