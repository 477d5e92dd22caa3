// Lists: attributes, labels, layout lines, page spans, and drawing in the preview and on pages.
#include "EverySetting.h"
#include "GeneratorTestUtil.h"

#include "generator/Ufunc5sList.h"
#include "generator/Ufunc5sMeasure.h"
#include "generator/Ufunc5sRender.h"
#include "platform/Numbers.h"
#include "util/UfuncExtr.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <tuple>

using namespace scx_test;
using V = std::vector<std::string>;

namespace {

std::string Attrs(const std::string &typeAndMore)
{
    return "[l](" + typeAndMore + ")";
}

// The editor's template with lidelim ".".
const std::string Template = Attrs("type=\"1\" lipref=\"\" lidelim=\".\" liposit=\"\" lilength=\"\" lioff=\"\" "
                                   "liwidth=\"\" listyle=\"\" lifont=\"\" lhsize=\"\" shift=\"\"");

int PrnSpace()
{
    int w = 0, h = 0;
    SpaceMetrics(PrinterCanvas(), "Times New Roman", 10, w, h);
    return w;
}

// Where an item's text starts from the list's left edge on the page: the indent's digit cells,
// the widest label of the level and a blank.
int TextOffset(const std::string &widest, int indentCells = 0)
{
    TCanvas &c = PrinterCanvas();
    return indentCells * CanvasRichTextMetric(c, "Times New Roman", 10, "0", 0, 0, 0, 0) +
           CanvasRichTextMetric(c, "Times New Roman", 10, Ansi(widest), 0, 0, 0, 0) + PrnSpace();
}

// A list of the attributes whose items are stem + their number.
V NumberedList(const std::string &attributes, int items, const std::string &stem)
{
    V doc = {Attrs(attributes)};
    for (int k = 1; k <= items; ++k)
        doc.push_back("[li]" + stem + std::to_string(k));
    doc.push_back("[/l]");
    return doc;
}

std::string Words(int n, const std::string &stem)
{
    std::string s;
    for (int k = 0; k < n; ++k)
        s += (k ? " " : "") + stem + std::to_string(k);
    return s;
}

// Leftmost dark pixel of the rows [y0, y1), -1 when the rows are blank.
int LeftInk(const QImage &img, int y0, int y1, int x0 = 0)
{
    int best = -1;
    for (int y = std::max(0, y0); y < std::min(y1, img.height()); ++y)
        for (int x = x0; x < img.width(); ++x)
            if (qGray(img.pixel(x, y)) < 100) {
                if (best < 0 || x < best)
                    best = x;
                break;
            }
    return best;
}

std::map<int, QImage> Render(TLaidOut &a, const std::vector<int> &pages)
{
    std::map<int, QImage> out;
    EXPECT_EQ(pagecheck::RenderIntoKeptPages(a.State, a.Params, pages,
                          [&](int p, const QImage &img) {
                              out[p] = img.copy();
                              return true;
                          }),
              TRenderResult::Ok);
    return out;
}

} // namespace

TEST(ListLabels, TypesCountsAndLengths)
{
    struct Case {
        std::string attrs;
        int n;
        std::string label;
        int cells;
    };
    const Case cases[] = {
        {"", 5, "- ", 2},
        {"type=\"\"", 5, "", 0},
        {"type=\"-1\"", 5, "", 0},
        {"type=\"1\" lidelim=\".\" lilength=\"2\"", 3, " 3.", 3},
        {"type=\"1\" lidelim=\".\" lilength=\"2\"", 12, "12.", 3},
        {"type=\"1\" lipref=\"No\" lilength=\"1\"", 7, "No7", 3},
        {"lipref=\"No\" type=\"1\" lilength=\"1\"", 7, "7", 1}, // prefix before type is dropped
        {"type=\"2\" lidelim=\".\" lilength=\"\"", 14, " XIV.", 4},
        {"type=\"2\" lidelim=\".\" lilength=\"\"", 4000, ".", 4}, // beyond Roman numerals
        {"type=\"3\" lilength=\"\"", 4, "  iv", 3},
        {"type=\"4\" lidelim=\")\" lilength=\"\"", 27, " AA)", 4},
        {"type=\"5\" lilength=\"\"", 28, " ab", 3},
        {"type=\"4r\" lidelim=\"а\" lilength=\"\"", 1, "  АА", 4},
        {"type=\"5r\" lilength=\"\"", 2, "  б", 3},
        {"type=\"6\" lidelim=\")\"", 1, "[x])", 2},
        {"type=\"7\"", 3, "[y]", 1},
        {"type=\"8\" lipref=\"-\"", 3, "-[z]", 2},
        {"type=\"9\" lilength=\"2\"", 3, " ", 2},
        {"type=\"10\" lipref=\"No\" lilength=\"2\"", 3, "", 4}, // no label, its column kept
    };
    for (const Case &c : cases) {
        Tlistpar lp;
        ReadListAttributes(Ansi(c.attrs), lp, false, 2000, 0);
        EXPECT_EQ(AnsiToUtf8(ListLabel(lp, c.n)), c.label) << c.attrs << " n=" << c.n;
        EXPECT_EQ(ListLabelCells(lp), c.cells) << c.attrs;
    }
    // The routines the labels are built from.
    Tlistpar roman;
    ReadListAttributes("type=\"2\" lilength=\"0\"", roman, false, 2000, 0);
    for (int n : {1, 9, 49, 3999})
        EXPECT_EQ(ListLabel(roman, n), IntToRoman(n));
    Tlistpar cyr;
    ReadListAttributes("type=\"5r\" lilength=\"0\"", cyr, false, 2000, 0);
    for (int n : {1, 26, 27, 700})
        EXPECT_EQ(ListLabel(cyr, n), IntToCyrLetters(n));
}

TEST(ListLabels, WidthsShiftsAndOffsets)
{
    Tlistpar lp;
    ReadListAttributes("type=\"1\" liwidth=\"40%\" shift=\"50%\"", lp, false, 2000, 0);
    EXPECT_EQ(lp.LiShift, 1000);
    EXPECT_EQ(lp.LiWidth, 800);
    ReadListAttributes("liwidth=\"obj\" shift=\"obj\" lioff=\"-1\" lifont=\"msf\"", lp, false, 2000, 300);
    EXPECT_EQ(lp.LiShift, 300);
    EXPECT_EQ(lp.LiWidth, 1700);
    EXPECT_EQ(lp.LiOff, 0); // outermost levels take no offset
    EXPECT_EQ(lp.LiFont, "msf");
    ReadListAttributes("lioff=\"-1\" lifont=\"msf\" liwidth=\"x\" shift=\"99999999999\"", lp, true, 2000, 0);
    EXPECT_EQ(lp.LiOff, -1);
    EXPECT_EQ(lp.LiFont, "");
    EXPECT_EQ(lp.LiWidth, 0);
    EXPECT_EQ(lp.LiShift, 1000000); // capped, never overflowing
}

TEST(ListLayout, TemplateLinesAndBrokenItems)
{
    const int s = PrnSpace();
    const std::string longText = Words(60, "слово");
    TLaidOut a({Template, "[li]text", "[li]" + longText, "[/l]", "after"});
    ASSERT_TRUE(a.Ok);
    V lines = a.Utf8(a.State.LayoutLines);
    const int width = a.State.TextWidth - TextOffset("001."); // three digit cells (lilength 3) and "."
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[0], "[l](0:" + std::to_string(width) + ") ");
    EXPECT_EQ(lines[1], "[li](4)  1.text");
    EXPECT_EQ(lines[2].substr(0, 11), "[li](4)  2.");
    // The item's further lines keep the label column as spaces and fit the item width.
    for (size_t k = 2; k + 2 < lines.size(); ++k) {
        std::string text = k == 2 ? lines[k].substr(11) : lines[k].substr(4);
        if (k > 2) {
            EXPECT_EQ(lines[k].substr(0, 4), "    ");
        }
        // Broken at the item width (the text width less the label column); the breaker justifies with
        // whole spaces, so a line may pass the width by less than two.
        EXPECT_LE(PrinterRichTextMetric("Times New Roman", 10, Ansi(text), 0, 0, 0), width + 2 * s) << text;
    }
    EXPECT_EQ(lines[lines.size() - 2], "[/l]");
    EXPECT_EQ(lines.back(), "[pp]after"); // running text after a list goes on as a paragraph
    // Every line of the list took one line of height: the page holds 65.
    EXPECT_EQ(a.Utf8(a.State.PageEnds), V{std::to_string(lines.size())});
}

TEST(ListLayout, NestedLevelsIndentAndCountOn)
{
    const int s = PrnSpace();
    TLaidOut a({Attrs("type=\"1\" lidelim=\".\" lilength=\"1\""), "[li]one",
                Attrs("type=\"5\" lidelim=\")\" lilength=\"1\""), "[li]inner", "[li]inner2", "[/l]", "[li]two",
                Attrs("type=\"1\" lioff=\"-1\" lilength=\"1\""), "[li]flat", "[/l]", "[/l]"});
    ASSERT_TRUE(a.Ok);
    // Item widths: the text width less the indent and the widest label of the level.
    const int W = a.State.TextWidth;
    EXPECT_EQ(a.Utf8(a.State.LayoutLines),
              (V{"[l](0:" + std::to_string(W - TextOffset("2.")) + ") ", "[li](2)1.one",
                 "[l](" + std::to_string(W - TextOffset("b)", 2)) + ") ", "[li](4)  a)inner", "[li](4)  b)inner2",
                 "[/l]", "[li](2)2.two", "[l](" + std::to_string(W - TextOffset("1")) + ") ", "[li](1)1flat",
                 "[/l]", "[/l]", ""}));
    (void)s;
    EXPECT_FALSE(a.State.CarryFlagB);
}

TEST(ListLayout, ErrorsStopThePassWithTheirMessage)
{
    const std::string listError = "Некорректный список с элементом:\r\n";
    const std::string tagError = "Ошибка в параметре тега:\r\n";
    struct Case {
        V doc;
        std::string message;
    };
    const Case cases[] = {
        {{"text", "[/l]", "more"}, listError + "[/l]"},
        {{"[li]item"}, listError + "[li]item"},
        {{"[l]", "[li]x", "[/l]"}, tagError + "[l]"},
        {{"[l](type=1)", "[li]x", "[/l]"}, tagError + "[l](type=1)"},
        {{"[l](type=\"1\"", "[li]x", "[/l]"}, tagError + "[l](type=\"1\""},
    };
    for (const Case &c : cases) {
        TLaidOut a(c.doc);
        EXPECT_FALSE(a.Ok) << c.message;
        V m = a.Messages();
        ASSERT_FALSE(m.empty());
        EXPECT_EQ(m[0], c.message);
    }
}

TEST(ListLayout, PageSpans)
{
    // A list from page 3 to 5 and one from 5 to 6 share one span; skipli items take no room.
    V doc = {"a", "[pg]", "b", "[pg]", Template};
    for (int k = 0; k < 140; ++k)
        doc.push_back("[li]item " + std::to_string(k));
    doc.push_back("[li]skipli");
    doc.push_back("[/l]");
    doc.push_back(Template);
    for (int k = 0; k < 80; ++k)
        doc.push_back("[li]second " + std::to_string(k));
    doc.push_back("[/l]");
    doc.push_back("[pg]");
    doc.push_back("c");
    TLaidOut a(doc);
    ASSERT_TRUE(a.Ok);
    EXPECT_EQ(a.Utf8(a.State.PageSpans), V{"3-6"});
    ASSERT_EQ(a.State.PageCount, 7);
    EXPECT_EQ(a.State.PageEntries[3].ListDepth, 1);
    EXPECT_EQ(a.State.PageEntries[6].ListDepth, 0);
    a.Params.rgSelectSpan = 1;
    a.Params.edSpan = "4";
    EXPECT_EQ(ExportPageList(a.State, a.Params), (std::vector<int>{3, 4, 5, 6}));

    // Still open at the end of the text: the span is closed at the last page.
    V open = {"a", "[pg]", Template};
    for (int k = 0; k < 70; ++k)
        open.push_back("[li]item " + std::to_string(k));
    TLaidOut b(open);
    ASSERT_TRUE(b.Ok);
    EXPECT_EQ(b.Utf8(b.State.PageSpans), V{"2-3"});
    EXPECT_FALSE(b.State.CarryFlagB);
}

TEST(ListDrawing, ItemTextStartsInOneColumnAcrossAPageBreak)
{
    V doc = {Attrs("type=\"1\" lidelim=\".\" lilength=\"0\" shift=\"10%\"")};
    for (int k = 0; k < 60; ++k)
        doc.push_back("[li]" + Words(40, "w"));
    doc.push_back("[/l]");
    TLaidOut a(doc);
    ASSERT_TRUE(a.Ok);
    ASSERT_GE(a.State.PageCount, 2);
    std::map<int, QImage> seq = Render(a, {1, 2});
    // The page alone equals the page in sequence.
    std::map<int, QImage> alone = Render(a, {2});
    EXPECT_TRUE(alone[2] == seq[2]);

    // Continuation lines of the first item on page 2 start where the item text starts.
    int s = 0, h = 0;
    SpaceMetrics(PrinterCanvas(), "Times New Roman", 10, s, h);
    const QImage &img = seq[2];
    const int top = a.State.TopMargin;
    const int shiftX = a.State.LeftMargin + int(a.State.TextWidth / 10.0 + 0.5);
    std::vector<int> starts;
    for (int row = 0; row < 20; ++row)
        starts.push_back(LeftInk(img, top + row * h + h / 4, top + row * h + h * 3 / 4));
    // Labels ("NN.", three digit cells) stand right-aligned before the text column; the rows
    // without a label start in that column.
    const int digit = CanvasRichTextMetric(PrinterCanvas(), "Times New Roman", 10, "0", 0, 0, 0, 0);
    const int column = shiftX + 3 * digit;
    int continued = 0;
    for (int x : starts) {
        ASSERT_GE(x, shiftX);
        if (x >= column - digit / 2) {
            EXPECT_NEAR(x, column, 8) << "continuation line out of the column";
            ++continued;
        }
    }
    EXPECT_GE(continued, 10);
}

TEST(ListDrawing, BulletsAreGlyphsInPreviewAndOnPages)
{
    TLaidOut a({Attrs("type=\"6\""), "[li]bullet", "[/l]", Attrs("type=\"7\""), "[li]diamond", "[/l]",
                Attrs("type=\"8\""), "[li]ring", "[/l]"});
    ASSERT_TRUE(a.Ok);
    std::map<int, QImage> pages = Render(a, {1});
    int s = 0, h = 0;
    SpaceMetrics(PrinterCanvas(), "Times New Roman", 10, s, h);
    const QImage &img = pages[1];
    const int x0 = a.State.LeftMargin;
    // Each label cell holds ink; the filled bullet is dark in its middle, the ring is not.
    std::vector<QRect> boxes;
    for (int row = 0; row < 3; ++row) {
        QRect box;
        for (int y = a.State.TopMargin + row * h; y < a.State.TopMargin + (row + 1) * h; ++y)
            for (int x = x0; x < x0 + 3 * s / 2; ++x)
                if (qGray(img.pixel(x, y)) < 100)
                    box |= QRect(x, y, 1, 1);
        ASSERT_FALSE(box.isEmpty()) << "row " << row;
        boxes.push_back(box);
    }
    auto mid = [&](const QRect &b) { return qGray(img.pixel(b.center())); };
    EXPECT_LT(mid(boxes[0]), 100);
    EXPECT_GT(mid(boxes[2]), 150);
    EXPECT_LT(boxes[0].width(), s * 2); // not a missing-glyph box

    // The preview draws the same labels.
    ASSERT_EQ(DrawPreview(a.State, "", a.Params, a.Host), TGenerateResult::Shown);
    EXPECT_TRUE(a.Messages().empty());
}

TEST(ListDrawing, ColumnDividerAndSeparator)
{
    // A divider returns to the list's top at its percent (51 when not a number); "vertsep"
    // draws a rule from the list's top to its end, 2 % left of the column on the preview as on the
    // page (where the first column's text keeps clear of it), 2 pixels wide there, 3 on the page;
    // nothing without a divider.
    struct Case {
        std::string divider, end;
        int percent;
        bool rule;
    };
    const Case cases[] = {{"[ld](50%)", "[/l]vertsep", 50, true},
                          {"[ld](x)", "[/l]", 51, false},
                          {"", "[/l]vertsep", 0, false}};
    for (const Case &c : cases) {
        V doc = {"top line", Attrs("type=\"0\" liwidth=\"40%\""), "[li]alpha", "[li]beta"};
        if (!c.divider.empty())
            doc.push_back(c.divider);
        doc.insert(doc.end(), {"[li]gamma", c.end, "below"});
        TLaidOut a(doc);
        ASSERT_TRUE(a.Ok);
        ASSERT_EQ(DrawPreview(a.State, "", a.Params, a.Host), TGenerateResult::Shown);
        const QImage &img = a.State.PreviewImages[0];
        std::map<int, QImage> pages = Render(a, {1});
        const QImage &page = pages[1];
        int s = 0, h = 0;
        SpaceMetrics(PrinterCanvas(), "Times New Roman", 10, s, h);
        const int L = a.State.LeftMargin, T = a.State.TopMargin, W = a.State.TextWidth;
        // Page: "gamma" is on the list's first row, in the column at the percent.
        const int row = T + h + h / 2;
        if (c.percent) {
            int colX = L + int(W * c.percent / 100.0 + 0.5);
            int x = LeftInk(page, T + h + h / 4, T + 2 * h - h / 4, L + W * (c.percent - 1) / 100); // past the rule
            EXPECT_GE(x, colX - 2) << c.divider;
            EXPECT_LE(x, colX + 3 * s) << c.divider;
            // What follows the list starts below its longer column.
            EXPECT_NEAR(LeftInk(page, T + 3 * h + h / 4, T + 4 * h - h / 4), L, 6) << c.divider;
        } else {
            // Its label "-" at the list's left edge.
            EXPECT_NEAR(LeftInk(page, T + 3 * h + h / 4, T + 4 * h - h / 4), L, 6) << "third item on its own row";
        }
        // The rule: a dark vertical run at its x on the page and in the preview.
        const int ruleX = L + int(W / 100.0 * (c.percent - 2) + 0.5);
        auto dark = [](const QImage &im, int x, int y) { return qGray(im.pixel(x, y)) < 100; };
        bool onPage = c.percent && (dark(page, ruleX, row) || dark(page, ruleX - 1, row) || dark(page, ruleX + 1, row));
        EXPECT_EQ(onPage, c.rule) << c.divider << c.end;
        if (c.rule) { // a thin rule: blank 3 pixels either side of it
            EXPECT_FALSE(dark(page, ruleX - 3, row)) << c.divider;
            EXPECT_FALSE(dark(page, ruleX + 3, row)) << c.divider;
        }
        if (c.percent) {
            int px = int((L + W / 100.0 * (c.percent - 2)) / 6.0 + 0.5);
            int py = int(row / 5.9);
            bool onPreview = dark(img, px, py) || dark(img, px - 1, py) || dark(img, px + 1, py);
            EXPECT_EQ(onPreview, c.rule) << c.divider << c.end;
        }
        EXPECT_TRUE(a.Messages().empty());
    }
}

TEST(ListDrawing, TextAfterTheEndStandsAtTheListsIndent)
{
    // "[/l]" followed by text: the text is drawn unlabelled at the list's shift, on the page and
    // in the preview, not at the left margin.
    TLaidOut a({"top line", Attrs("type=\"1\" lidelim=\".\" shift=\"50%\""), "[li]alpha", "[/l]after the list"});
    ASSERT_TRUE(a.Ok);
    EXPECT_EQ(a.Utf8(a.State.LayoutLines)[3], "[/l]after the list");
    int s = 0, h = 0;
    SpaceMetrics(PrinterCanvas(), "Times New Roman", 10, s, h);
    const int L = a.State.LeftMargin, T = a.State.TopMargin, shift = int(Round(a.State.TextWidth / 2.0));
    std::map<int, QImage> pages = Render(a, {1});
    EXPECT_NEAR(LeftInk(pages[1], T + 2 * h + h / 4, T + 3 * h - h / 4), L + shift, 6);
    ASSERT_EQ(DrawPreview(a.State, "", a.Params, a.Host), TGenerateResult::Shown);
    const QImage &img = a.State.PreviewImages[0];
    const int top = int(T / 5.9), sh = int(h / 5.9);
    EXPECT_NEAR(LeftInk(img, top + 2 * sh + sh / 4, top + 3 * sh - sh / 4, int(L / 6.0) + 2), int((L + shift) / 6.0), 3);
    EXPECT_TRUE(a.Messages().empty());
}

TEST(ListDrawing, MonospacedListAcrossAPageBreak)
{
    // A "msf" list is set in "Courier New": its item width is reckoned in that font's spaces,
    // its text starts a whole number of those spaces in, and the document font comes back at
    // its end, also on a page drawn alone.
    int cs = 0, ch = 0;
    SpaceMetrics(PrinterCanvas(), "Courier New", 10, cs, ch);
    V doc = {Attrs("type=\"1\" lidelim=\".\" lilength=\"\" lifont=\"msf\"")};
    for (int k = 0; k < 80; ++k)
        doc.push_back("[li]item " + std::to_string(k));
    doc.insert(doc.end(), {"[/l]", "after"});
    TLaidOut a(doc);
    ASSERT_TRUE(a.Ok);
    ASSERT_EQ(a.State.PageCount, 2);
    // Three digit cells, "." and a blank before the text.
    EXPECT_EQ(AnsiToUtf8(a.State.LayoutLines[0]), "[l](0:" + std::to_string((a.State.TextWidth - 5 * cs) / cs * cs) + ") msf");
    EXPECT_EQ(AnsiToUtf8(a.State.PageEntries[1].CurFontName), "Courier New");
    EXPECT_EQ(AnsiToUtf8(a.State.CurFontName), "Times New Roman");

    std::map<int, QImage> seq = Render(a, {1, 2});
    std::map<int, QImage> alone = Render(a, {2});
    EXPECT_TRUE(alone[2] == seq[2]);
    // Label cells are one Courier space each: "  1." is four cells, so the text begins at 4.
    const int T = a.State.TopMargin, L = a.State.LeftMargin;
    int x = LeftInk(seq[1], T + ch / 4, T + ch * 3 / 4, L + 3 * cs + cs / 2);
    EXPECT_NEAR(x, L + 4 * cs, cs / 2);

    // Same in a Courier document: nothing changes.
    V cur = {"Font: Cur#10", Attrs("type=\"1\" lifont=\"msf\""), "[li]x", "[/l]"};
    TLaidOut b(cur);
    ASSERT_TRUE(b.Ok);
    EXPECT_EQ(AnsiToUtf8(b.State.LayoutLines[0]).substr(AnsiToUtf8(b.State.LayoutLines[0]).find(')')), ") ");
}

TEST(ListDrawing, LinksInItemsGetTheirRectangles)
{
    TLaidOut a({Template, "[li]see [r](http://example.org,\"the site\") now", "[/l]"});
    ASSERT_TRUE(a.Ok);
    ASSERT_EQ(a.State.LinkTargets.size(), 1u);
    ASSERT_EQ(DrawPreview(a.State, "", a.Params, a.Host), TGenerateResult::Shown);
    const int screenLeft = int(a.State.LeftMargin / 6.0);
    EXPECT_GT(StrToIntDef(a.State.LinkLefts[0], 0), screenLeft) << "the link lies after the label and \"see\"";
    TRenderLinks links;
    ASSERT_EQ(pagecheck::RenderIntoKeptPages(a.State, a.Params, {1}, [](int, const QImage &) { return true; }, &links),
              TRenderResult::Ok);
    ASSERT_EQ(links.LinkLefts.size(), 1u);
    int left = StrToIntDef(links.LinkLefts[0], 0), right = StrToIntDef(links.LinkRights[0], 0);
    EXPECT_GT(left, a.State.LeftMargin + 4 * PrnSpace());
    EXPECT_GT(right - left, 4 * PrnSpace());
}

TEST(ListDrawing, PageNumberLeadersEndAtTheColumnEdge)
{
    TLaidOut a({Attrs("type=\"1\" lidelim=\".\" liwidth=\"60%\""), "[li]Chapter one[pn](12)", "[li]Two[pn](7)",
                "[/l]"});
    ASSERT_TRUE(a.Ok);
    V lines = a.Utf8(a.State.LayoutLines);
    EXPECT_EQ(lines[1], "[li](2)1.Chapter one [%]12");
    EXPECT_EQ(lines[2], "[li](2)2.Two [%]7");
    std::map<int, QImage> pages = Render(a, {1});
    const QImage &img = pages[1];
    int s = 0, h = 0;
    SpaceMetrics(PrinterCanvas(), "Times New Roman", 10, s, h);
    const int T = a.State.TopMargin, L = a.State.LeftMargin;
    const int edge = L + int(a.State.TextWidth * 0.6 + 0.5);
    for (int row = 0; row < 2; ++row) {
        int right = -1;
        for (int y = T + row * h; y < T + (row + 1) * h; ++y)
            for (int x = img.width() - 1; x > right; --x)
                if (qGray(img.pixel(x, y)) < 100) {
                    right = x;
                    break;
                }
        EXPECT_LE(right, edge + s) << "row " << row;
        EXPECT_GE(right, edge - 3 * s) << "row " << row; // dots then the number reach the edge
    }
    ASSERT_EQ(DrawPreview(a.State, "", a.Params, a.Host), TGenerateResult::Shown);

    // A bad link inside a reference stops the pass with the tag error.
    TLaidOut b({Template, "[li]x[pn]([r](http://x,\"y\")", "[/l]"});
    EXPECT_FALSE(b.Ok);
}

TEST(ListDrawing, HeadersTakeTheListsSizeOffset)
{
    // The header's ink height on the page grows with lhsize: "s" < none < "l".
    std::vector<int> heights;
    for (const char *size : {"s", "", "l"}) {
        TLaidOut a({Attrs(std::string("type=\"1\" lhsize=\"") + size + "\""), "[m](hdr)[lh]  Title", "[li]x", "[/l]"});
        ASSERT_TRUE(a.Ok);
        V lines = a.Utf8(a.State.LayoutLines);
        std::string k = *size == 's' ? "-1" : *size == 'l' ? "1" : "0";
        EXPECT_EQ(lines[1], "[lh](" + k + ")Title");
        ASSERT_FALSE(a.State.BookmarkRecs.empty());
        EXPECT_EQ(AnsiToUtf8(a.State.BookmarkRecs[0]).substr(0, 4), "hdr%");
        std::map<int, QImage> pages = Render(a, {1});
        const QImage &img = pages[1];
        int top = -1, bottom = -1;
        const int T = a.State.TopMargin, L = a.State.LeftMargin;
        for (int y = T; y < T + 200; ++y) { // the first run of rows with ink: the header
            bool ink = false;
            for (int x = L; x < L + a.State.TextWidth && !ink; ++x)
                ink = qGray(img.pixel(x, y)) < 100;
            if (ink && top < 0)
                top = y;
            if (ink)
                bottom = y;
            else if (top >= 0)
                break;
        }
        ASSERT_GE(top, 0);
        heights.push_back(bottom - top);
        ASSERT_EQ(DrawPreview(a.State, "", a.Params, a.Host), TGenerateResult::Shown);
        EXPECT_TRUE(a.Messages().empty());
    }
    EXPECT_LT(heights[0], heights[1]);
    EXPECT_LT(heights[1], heights[2]);
}

namespace {

// Rightmost dark pixel of the rows [y0, y1) between x0 and x1, -1 when none.
int RightInk(const QImage &img, int y0, int y1, int x0, int x1)
{
    int best = -1;
    for (int y = std::max(0, y0); y < std::min(y1, img.height()); ++y)
        for (int x = std::min(x1, img.width()) - 1; x > std::max(best, x0 - 1); --x)
            if (qGray(img.pixel(x, y)) < 100) {
                best = x;
                break;
            }
    return best;
}

int PrnWidth(const std::string &text, const char *font = "Times New Roman", int size = 10)
{
    return CanvasRichTextMetric(PrinterCanvas(), font, size, Ansi(text), 0, 0, 0, 0);
}

} // namespace

TEST(ListFit, FullLinesEndOnTheWidthAndOthersStay)
{
    TCanvas &c = PrinterCanvas();
    const AnsiString font = "Times New Roman";
    const int s = PrnSpace();
    const int unit = PrnWidth("[s]Space(1)[/s]");
    struct Case {
        std::string line;
        int delta;    // width - measured width
        bool stretch; // a line the item goes on after
        bool fitted;  // expected to end on the width
    };
    const Case cases[] = {
        {"alpha beta gamma delta epsilon", 3 * s, true, true},     // nearly full: the spare spread over the gaps
        {"alpha beta gamma delta epsilon", 3 * s, false, false},   // an item's last line is not stretched
        {"alpha beta gamma delta epsilon", 40 * s, true, false},   // far from full: left as it is
        {"alpha  beta  gamma delta epsilon", -2 * s, true, true},  // too wide: widened gaps lose blanks first
        {"alpha  beta  gamma delta epsilon", -s, true, true},      // too wide by one blank: gaps alike all along
        {"alpha beta gamma delta epsilon", -s, false, true},       // too wide by less than a blank: gaps narrow
        {"alphabetagammadeltaepsilon", -s, true, false},           // no gap to narrow
    };
    for (const Case &k : cases) {
        const int w = PrnWidth(k.line);
        AnsiString out = ListFitLine(c, font, 10, Ansi(k.line), w + k.delta, 5, k.stretch);
        const int got = CanvasRichTextMetric(c, font, 10, out, 0, 0, 0, 0);
        if (k.fitted)
            EXPECT_NEAR(got, w + k.delta, unit) << k.line << " -> " << out;
        else
            EXPECT_EQ(TrimRight(out), TrimRight(Ansi(k.line))) << k.line;
        if (k.fitted && k.stretch) { // a full line's gaps alike: one blank each and their equal shares
            EXPECT_EQ(out.find("  "), AnsiString::npos) << k.line << " -> " << out;
        }
        // The words stay in order and whole.
        AnsiString words = out;
        for (size_t p; (p = words.find("[s]")) != AnsiString::npos;)
            words.replace(p, words.find("[/s]", p) + 4 - p, " ");
        std::string a, b;
        for (char ch : AnsiToUtf8(words))
            if (ch != ' ' && ch != '&')
                a += ch;
        for (char ch : k.line)
            if (ch != ' ')
                b += ch;
        EXPECT_EQ(a, b);
    }
    // A huge space tag is a run of blanks like any other: it gives up what passes the width.
    EXPECT_EQ(ListFitLine(c, font, 10, "a[sp](9000)b c", PrnWidth("a b c"), 5, true), "a b c");
    // A line that cannot fit keeps half a blank in each gap.
    AnsiString tight = ListFitLine(c, font, 10, "a b c", PrnWidth("abc"), 5, true);
    EXPECT_NEAR(CanvasRichTextMetric(c, font, 10, tight, 0, 0, 0, 0), PrnWidth("abc") + 2 * (s / 2), 2 * unit);
    // A blank inside a formula is never touched.
    AnsiString f = ListFitLine(c, font, 10, "[s]String(a b)[/s]", PrnWidth("[s]String(a b)[/s]") - s, 5, true);
    EXPECT_EQ(f, "[s]String(a b)[/s]");
}

TEST(ListLayout, HeaderBookmarksAndFontChangeLabels)
{
    // The header's bookmark is carried to every item of the whole list as name#k; an item that
    // begins with a font change has its label on a line of its own, the text joined to it.
    int s = 0, h = 0;
    SpaceMetrics(PrinterCanvas(), "Times New Roman", 10, s, h);
    V doc = {Attrs("type=\"1\" lidelim=\".\""), "[m](toc)[lh]Header", "[li][fn](Arl)Arial[fn](0) after",
             Attrs("type=\"5\" lidelim=\")\""), "[li]inner", "[/l]", "[li]two", "[/l]",
             Attrs("type=\"1\""), "[li]no mark", "[/l]"};
    TLaidOut a(doc);
    ASSERT_TRUE(a.Ok);
    EXPECT_EQ(a.Utf8(a.State.LayoutLines),
              (V{"[l](0:" + std::to_string(a.State.TextWidth - TextOffset("2.")) + ") ", "[lh](0)Header", "[li](2)1.",
                 " [&]", " [fn](Arl)", " Arial", " [fn](0)", " [&]", " after",
                 "[l](" + std::to_string(a.State.TextWidth - TextOffset("a)", 2)) + ") ", "[li](4)  a)inner", "[/l]",
                 "[li](2)2.two", "[/l]", "[l](0:" + std::to_string(a.State.TextWidth - TextOffset("1")) + ") ",
                 "[li](1)1no mark", "[/l]", ""}));
    const int T = a.State.TopMargin;
    // (the row in two fonts shares one midline: it may be a pixel higher than a row in one)
    const V marks = a.Utf8(a.State.BookmarkRecs);
    const V names{"toc", "toc#1", "toc#2", "toc#3"};
    ASSERT_EQ(marks.size(), names.size());
    for (size_t k = 0; k < names.size(); ++k) {
        const size_t p1 = marks[k].find('%'), p2 = marks[k].rfind('%');
        EXPECT_EQ(marks[k].substr(0, p1), names[k]);
        EXPECT_EQ(marks[k].substr(p2), "%1");
        const int y = std::stoi(marks[k].substr(p1 + 1, p2 - p1 - 1));
        EXPECT_GE(y, T + int(k) * h) << marks[k];
        EXPECT_LE(y, T + int(k) * h + (k >= 2 ? 2 : 0)) << marks[k];
    }

    // Drawn: the label and both parts of the text on one row, five rows in all.
    std::map<int, QImage> pages = Render(a, {1});
    const QImage &img = pages[1];
    const int L = a.State.LeftMargin;
    const int row1 = T + h + h / 4, row1end = T + 2 * h - h / 4;
    // "Arial" is set in its font right at the item's text column, "after" one blank after it.
    const int column = ListGeometryOf(PrinterCanvas(), "Times New Roman", 10, a.State.ListColumns.at(0), L, 1.0).TextX;
    EXPECT_NEAR(LeftInk(img, row1, row1end, column - 2), column, 6);
    EXPECT_NEAR(RightInk(img, row1, row1end, L, L + a.State.TextWidth),
                column + PrnWidth("Arial", "Arial") + PrnWidth(" after"), 8);
    EXPECT_GE(LeftInk(img, T + 4 * h + h / 4, T + 5 * h - h / 4), L);
    EXPECT_EQ(LeftInk(img, T + 5 * h, T + 7 * h), -1);
    ASSERT_EQ(DrawPreview(a.State, "", a.Params, a.Host), TGenerateResult::Shown);
    EXPECT_TRUE(a.Messages().empty());

    // An item that moves to the next page takes its bookmark along.
    V longer;
    for (int k = 0; k < 63; ++k)
        longer.push_back("line " + std::to_string(k));
    longer.insert(longer.end(), {Attrs("type=\"1\""), "[m](toc)[lh]Header", "[li]a", "[li]b", "[li]c", "[/l]"});
    TLaidOut b(longer);
    ASSERT_TRUE(b.Ok);
    V recs = b.Utf8(b.State.BookmarkRecs);
    ASSERT_EQ(recs.size(), 4u);
    EXPECT_EQ(recs[2], "toc#2%" + std::to_string(T) + "%2");
    EXPECT_EQ(recs[3], "toc#3%" + std::to_string(T + h) + "%2");

#ifdef SCX_DRIVER
    // The exported PDF names them as destinations on their pages.
    QTemporaryDir dir;
    std::string text;
    for (const std::string &l : longer)
        text += l + "\r\n";
    std::string run = RunDriver(dir.path().toStdString(), text, dir.path().toStdString());
    ASSERT_NE(run.find("rc=0"), std::string::npos) << run;
    std::string dests = RunTool("pdfinfo -dests '" + dir.path().toStdString() + "/d.pdf' 2>&1", "");
    for (const auto &[name, page] : std::vector<std::pair<std::string, int>>{{"toc", 1}, {"toc#1", 1}, {"toc#2", 2}, {"toc#3", 2}}) {
        size_t p = dests.find("\"" + name + "\"");
        ASSERT_NE(p, std::string::npos) << name << "\n" << dests;
        size_t line = dests.rfind('\n', p);
        EXPECT_EQ(std::stoi(dests.substr(line + 1, 6)), page) << name;
    }
#endif
}

TEST(ListLayout, HeaderBlocksBreakAndCentre)
{
    // A header goes on over the next plain lines and at "[br]"; one wider than the list is
    // broken at the list's width at its size; a nested one keeps its indent on every line.
    int s = 0, h = 0;
    SpaceMetrics(PrinterCanvas(), "Times New Roman", 10, s, h);
    const std::string longHeader = Words(30, "header");
    TLaidOut a({Attrs("type=\"1\" lidelim=\".\" liwidth=\"50%\" lhsize=\"l\""), "[lh]First[br]Second", "third line",
                "[li]x", Attrs("type=\"5\""), "[lh]" + longHeader, "[li]y", "[/l]", "[/l]"});
    ASSERT_TRUE(a.Ok);
    V lines = a.Utf8(a.State.LayoutLines);
    ASSERT_GE(lines.size(), 8u);
    EXPECT_EQ((V{lines.begin() + 1, lines.begin() + 5}), (V{"[lh](1)First", "Second", "third line", "[li](2)1.x"}));
    EXPECT_EQ(lines[5].substr(0, 4), "[l](");
    ASSERT_EQ(lines[6].substr(0, 14), "[lh](0)[sp](2)");
    size_t k = 7;
    std::string joined = lines[6].substr(14);
    for (; k < lines.size() && lines[k].substr(0, 4) != "[li]"; ++k) {
        ASSERT_EQ(lines[k].substr(0, 7), "[sp](2)") << lines[k];
        joined += " " + lines[k].substr(7);
    }
    EXPECT_GE(k, 8u) << "the long header is broken";
    std::string plain;
    for (char c : joined)
        if (c != ' ' && c != '-') // hyphenated where it broke
            plain += c;
    std::string expected;
    for (char c : longHeader)
        if (c != ' ')
            expected += c;
    EXPECT_EQ(plain, expected);
    const int listWidth = int(a.State.TextWidth * 0.5 + 0.5);
    for (size_t j = 6; j < k; ++j)
        EXPECT_LE(PrinterRichTextMetric("Times New Roman", 10, Ansi(lines[j].substr(j == 6 ? 7 : 0)), 0, 0, 0),
                  listWidth + 2 * s);
    // Each line of the block took one line of height.
    EXPECT_EQ(a.Utf8(a.State.PageEnds), V{std::to_string(lines.size())});

    // An empty line inside the block stays in it: what follows is still the header.
    TLaidOut c({Attrs("type=\"1\""), "[lh]A[br][br]Bee", "[li]x", "[/l]"});
    ASSERT_TRUE(c.Ok);
    V cl = c.Utf8(c.State.LayoutLines);
    ASSERT_GE(cl.size(), 5u);
    EXPECT_EQ((V{cl.begin() + 1, cl.begin() + 5}), (V{"[lh](0)A", "[sp](0)", "Bee", "[li](1)1x"}));
    {
        std::map<int, QImage> pg = Render(c, {1});
        const int T = c.State.TopMargin, L = c.State.LeftMargin;
        const int y0 = T + 2 * h + h / 4, y1 = T + 3 * h - h / 4;
        EXPECT_NEAR((LeftInk(pg[1], y0, y1) + RightInk(pg[1], y0, y1, L, pg[1].width())) / 2,
                    L + c.State.TextWidth / 2, s);
    }

    // Drawn: the header lines centred in the list's width, a "[fl]" one filling it.
    TLaidOut b({Attrs("type=\"1\" liwidth=\"50%\" shift=\"10%\""), "[lh]Centred", "[lh]Filled to the edge[fl]",
                "[li]x", "[/l]"});
    ASSERT_TRUE(b.Ok);
    std::map<int, QImage> pages = Render(b, {1});
    const int L = b.State.LeftMargin, T = b.State.TopMargin;
    const int x0 = L + int(b.State.TextWidth * 0.1 + 0.5), x1 = x0 + int(b.State.TextWidth * 0.5 + 0.5);
    const QImage &img = pages[1];
    int left = LeftInk(img, T + h / 4, T + h - h / 4), right = RightInk(img, T + h / 4, T + h - h / 4, L, x1 + 200);
    EXPECT_NEAR((left + right) / 2, (x0 + x1) / 2, s);
    left = LeftInk(img, T + h + h / 4, T + 2 * h - h / 4);
    right = RightInk(img, T + h + h / 4, T + 2 * h - h / 4, L, x1 + 200);
    EXPECT_NEAR(left, x0, s / 2 + 2);
    EXPECT_NEAR(right, x1, 2 * s);
    ASSERT_EQ(DrawPreview(b.State, "", b.Params, b.Host), TGenerateResult::Shown);
    const QImage &pv = b.State.PreviewImages[0];
    int sl = LeftInk(pv, int((T + h / 4) / 5.9), int((T + h - h / 4) / 5.9));
    int sr = RightInk(pv, int((T + h / 4) / 5.9), int((T + h - h / 4) / 5.9), 0, pv.width() - 40);
    EXPECT_NEAR((sl + sr) / 2, (x0 + x1) / 12, 4) << "centred in the preview too";
    EXPECT_TRUE(b.Messages().empty());
}

TEST(ListDrawing, LabelsRightAlignedAndFullLinesOnTheEdge)
{
    // Twelve items of several lines: on the page the labels " 9." and "10." end in one column,
    // every full line ends on the list's right edge and the last line of an item does not; in
    // the preview the full lines end together too.
    V doc = {Attrs("type=\"1\" lidelim=\".\" lilength=\"2\" liwidth=\"70%\"")};
    for (int k = 0; k < 12; ++k)
        doc.push_back("[li]" + Words(35 + k, "word"));
    doc.push_back("[/l]");
    TLaidOut a(doc);
    ASSERT_TRUE(a.Ok);
    ASSERT_EQ(a.State.PageCount, 1);
    int s = 0, h = 0;
    SpaceMetrics(PrinterCanvas(), "Times New Roman", 10, s, h);
    const int L = a.State.LeftMargin, T = a.State.TopMargin;
    const int edge = L + int(a.State.TextWidth * 0.7 + 0.5);
    const int column = ListGeometryOf(PrinterCanvas(), "Times New Roman", 10, a.State.ListColumns.at(0), L, 1.0).TextX;
    std::map<int, QImage> pages = Render(a, {1});
    const QImage &img = pages[1];
    ASSERT_EQ(DrawPreview(a.State, "", a.Params, a.Host), TGenerateResult::Shown);
    const QImage &pv = a.State.PreviewImages[0];
    // The preview's text rows: bands of rows with ink, in order.
    std::vector<std::pair<int, int>> bands;
    for (int y = 0, start = -1; y < pv.height(); ++y) {
        bool ink = RightInk(pv, y, y + 1, 20, pv.width() - 40) >= 0;
        if (ink && start < 0)
            start = y;
        if (!ink && start >= 0) {
            bands.emplace_back(start, y);
            start = -1;
        }
    }
    ASSERT_EQ(int(bands.size()), int(a.State.LayoutLines.size()) - 3);
    std::vector<int> labelEnds, screenEnds, pageEnds;
    int full = 0, last = 0;
    for (int i = 1; i + 2 < int(a.State.LayoutLines.size()); ++i) { // up to the "[/l]"
        const int y0 = T + (i - 1) * h + h / 4, y1 = T + i * h - h / 4;
        const AnsiString &line = a.State.LayoutLines[size_t(i)];
        if (line.find("[li]") != AnsiString::npos)
            labelEnds.push_back(RightInk(img, y0, y1, L, column - 2));
        int right = RightInk(img, y0, y1, L, img.width());
        if (ListLineContinues(a.State.LayoutLines, i)) {
            EXPECT_NEAR(right, edge, 10) << AnsiToUtf8(line);
            pageEnds.push_back(right);
            if (size_t(i - 1) < bands.size())
                screenEnds.push_back(RightInk(pv, bands[size_t(i - 1)].first, bands[size_t(i - 1)].second, 0, pv.width() - 40));
            ++full;
        } else { // as wide as its text
            EXPECT_NEAR(right, column + PrnWidth(AnsiToUtf8(SplitListLine(line).Text)), 2 * s) << AnsiToUtf8(line);
            ++last;
        }
    }
    for (int x : pageEnds)
        EXPECT_NEAR(x, pageEnds[0], 4) << "page line ends";
    EXPECT_EQ(labelEnds.size(), 12u);
    EXPECT_GE(full, 12);
    EXPECT_EQ(last, 12);
    for (int x : labelEnds)
        EXPECT_NEAR(x, labelEnds[0], 3) << "label right edges";
    for (int x : screenEnds)
        EXPECT_NEAR(x, screenEnds[0], 2) << "preview line ends";
}

TEST(ListDrawing, FormulaPrefixesTakeTheirDrawnCells)
{
    // A prefix holding a formula counts the cells of its drawn width: the item line still
    // counts its characters, the further lines are indented by the cells, and on the page
    // they start under the item's text.
    int s = 0, h = 0;
    SpaceMetrics(PrinterCanvas(), "Times New Roman", 10, s, h);
    TLaidOut a({Attrs("type=\"1\" lipref=\"[s]x^2[/s]\" lidelim=\")\" lilength=\"1\""), "[li]" + Words(60, "w"), "[/l]"});
    ASSERT_TRUE(a.Ok);
    const int cells = int(Round(PrnWidth("[s]x^2[/s]") / double(s))) + 2;
    V lines = a.Utf8(a.State.LayoutLines);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "[l](0:" + std::to_string(a.State.TextWidth - TextOffset("[s]x^2[/s]1)")) + ") ");
    EXPECT_EQ(lines[1].substr(0, 22), "[li](12)[s]x^2[/s]1)w0");
    EXPECT_EQ(lines[2].substr(0, size_t(cells) + 1), std::string(size_t(cells), ' ') + "w");
    std::map<int, QImage> pages = Render(a, {1});
    const int L = a.State.LeftMargin, T = a.State.TopMargin;
    const int column = L + TextOffset("[s]x^2[/s]1)");
    EXPECT_NEAR(LeftInk(pages[1], T + h + h / 4, T + 2 * h - h / 4), column, 6);
    // The label is drawn right-aligned before that column, its formula included.
    EXPECT_NEAR(LeftInk(pages[1], T + h / 4, T + h - h / 4), column - s - PrnWidth("[s]x^2[/s]1)"), 6);
}

TEST(ListLayout, RunInHeaders)
{
    // "[/h]" closes a header's title: the title is set at the header's size, the text after it
    // runs on at the list's size, broken at the list's width, and the items follow below it.
    int s = 0, h = 0, s11 = 0, h11 = 0;
    SpaceMetrics(PrinterCanvas(), "Times New Roman", 10, s, h);
    SpaceMetrics(PrinterCanvas(), "Times New Roman", 11, s11, h11);
    TLaidOut a({Attrs("type=\"1\" lidelim=\".\" lhsize=\"l\" liwidth=\"60%\""),
                "[m](hdr)[lh]Title[/h] " + Words(30, "runin"), "[li]x", "[/l]"});
    ASSERT_TRUE(a.Ok);
    V lines = a.Utf8(a.State.LayoutLines);
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[1].substr(0, 19), "[lh](1)Title[/h] ru");
    size_t item = 2;
    while (item < lines.size() && lines[item].substr(0, 4) != "[li]")
        ++item;
    ASSERT_GE(item, 3u);
    const int T = a.State.TopMargin;
    EXPECT_EQ(a.Utf8(a.State.BookmarkRecs),
              (V{"hdr%" + std::to_string(T) + "%1", "hdr#1%" + std::to_string(T + h11 + int(item - 2) * h) + "%1"}));
    std::map<int, QImage> pages = Render(a, {1});
    const int L = a.State.LeftMargin;
    const int edge = L + int(a.State.TextWidth * 0.6 + 0.5);
    // Left-aligned, the first line full to the list's edge, the title taller than the text.
    EXPECT_NEAR(LeftInk(pages[1], T + h11 / 4, T + h11 - h11 / 4), L, 6);
    EXPECT_NEAR(RightInk(pages[1], T + h11 / 4, T + h11 - h11 / 4, L, pages[1].width()), edge, 2 * s);
    auto inkHeight = [&](int x0, int x1) {
        int top = -1, bottom = -1;
        for (int y = T; y < T + h11; ++y)
            if (RightInk(pages[1], y, y + 1, x0, x1) >= 0) {
                top = top < 0 ? y : top;
                bottom = y;
            }
        return bottom - top;
    };
    const int titleW = PrnWidth("[b]T[/b]", "Times New Roman", 11);
    EXPECT_GT(inkHeight(L, L + titleW), inkHeight(L + 3 * PrnWidth("Title"), L + 3 * PrnWidth("Title") + titleW));
    ASSERT_EQ(DrawPreview(a.State, "", a.Params, a.Host), TGenerateResult::Shown);
    EXPECT_TRUE(a.Messages().empty());
}

TEST(ListDrawing, HeaderBlockRunsOnOverAPageEnd)
{
    // A header block cut by a page end goes on at the next page's top as a header: centred at
    // its size, in the preview and on the page, also when that page is drawn alone.
    int s = 0, h = 0;
    SpaceMetrics(PrinterCanvas(), "Times New Roman", 10, s, h);
    V doc;
    for (int k = 0; k < 63; ++k)
        doc.push_back("line " + std::to_string(k));
    doc.insert(doc.end(), {Attrs("type=\"1\""), "[lh]Head one[br]Head two[br]Head three[br]Head four", "[li]x", "[/l]"});
    TLaidOut a(doc);
    ASSERT_TRUE(a.Ok);
    ASSERT_EQ(a.State.PageCount, 2);
    EXPECT_EQ(AnsiToUtf8(a.State.PageEntries[1].ListHeader), "[lh](0)Head one");
    EXPECT_EQ(AnsiToUtf8(a.State.PageEntries[0].ListHeader), "");
    std::map<int, QImage> seq = Render(a, {1, 2});
    std::map<int, QImage> alone = Render(a, {2});
    EXPECT_TRUE(alone[2] == seq[2]);
    const int L = a.State.LeftMargin, T = a.State.TopMargin, centre = L + a.State.TextWidth / 2;
    for (int row = 0; row < 2; ++row) {
        const int y0 = T + row * h + h / 4, y1 = T + (row + 1) * h - h / 4;
        EXPECT_NEAR((LeftInk(seq[2], y0, y1) + RightInk(seq[2], y0, y1, L, seq[2].width())) / 2, centre, s) << row;
    }
    ASSERT_EQ(DrawPreview(a.State, "2", a.Params, a.Host), TGenerateResult::Shown);
    ASSERT_EQ(a.State.ShownPages, (std::vector<int>{1, 2})); // the list's span is shown whole
    const QImage &pv = a.State.PreviewImages[1];
    const int sy0 = int(T / 5.9) + 2, sy1 = sy0 + 8;
    EXPECT_NEAR((LeftInk(pv, sy0, sy1, 20) + RightInk(pv, sy0, sy1, 20, pv.width() - 40)) / 2, centre / 6, 3);
    EXPECT_TRUE(a.Messages().empty());
}

namespace {

// Where the text of a list row starts: the first ink after the label, past a blank run of at
// least `gap` columns (-1 when the row has no second run).
int TextStart(const QImage &img, int y0, int y1, int x0, int gap)
{
    auto ink = [&](int x) {
        for (int y = y0; y < y1; ++y)
            if (qGray(img.pixel(x, y)) < 100)
                return true;
        return false;
    };
    int x = x0;
    while (x < img.width() && !ink(x))
        ++x;
    for (int blank = 0; x < img.width(); ++x) {
        if (!ink(x)) {
            ++blank;
            continue;
        }
        if (blank >= gap)
            return x;
        blank = 0;
    }
    return -1;
}

// The first column of the rows [y0, y1) with red ink.
int RedStart(const QImage &img, int y0, int y1)
{
    for (int x = 0; x < img.width(); ++x)
        for (int y = y0; y < y1; ++y) {
            QRgb p = img.pixel(x, y);
            if (qRed(p) > 150 && qGreen(p) < 110 && qBlue(p) < 110)
                return x;
        }
    return -1;
}

// The rows of the preview that hold ink between x0 and x1, as bands (a descender's row a pixel
// or two below its line belongs to it).
std::vector<std::pair<int, int>> InkBands(const QImage &img, int x0, int x1, int y0, int y1)
{
    std::vector<std::pair<int, int>> bands;
    for (int y = y0, start = -1; y <= y1; ++y) {
        bool ink = y < y1 && RightInk(img, y, y + 1, x0, x1) >= 0;
        if (ink && start < 0)
            start = y;
        if (!ink && start >= 0) {
            if (!bands.empty() && start - bands.back().second <= 2)
                bands.back().second = y;
            else
                bands.emplace_back(start, y);
            start = -1;
        }
    }
    return bands;
}

} // namespace

TEST(ListDrawing, EveryItemOfALevelStartsInOneColumnAfterItsLabel)
{
    // Roman numerals and letters of different widths: the labels stand right-aligned before one
    // text column, a blank from it, on the page and on the preview alike.
    for (const char *type : {"2", "4"}) {
        V doc = {Attrs(std::string("type=\"") + type + "\" lidelim=\".\"")};
        for (int k = 1; k <= 8; ++k)
            doc.push_back("[li][cl](red)Текст пункта " + std::to_string(k));
        doc.push_back("[/l]");
        TLaidOut a(doc);
        ASSERT_TRUE(a.Ok);
        int s = 0, h = 0;
        SpaceMetrics(PrinterCanvas(), "Times New Roman", 10, s, h);
        const QImage page = Render(a, {1})[1];
        const int L = a.State.LeftMargin, T = a.State.TopMargin;
        std::vector<int> starts;
        for (int k = 0; k < 8; ++k) {
            const int y0 = T + k * h + 2, y1 = T + (k + 1) * h - 2;
            starts.push_back(RedStart(page, y0, y1));
            EXPECT_GE(LeftInk(page, y0, y1), L) << type << " " << k;
            EXPECT_GE(starts.back() - RightInk(page, y0, y1, L, starts.back() - 1), s / 2) << "label apart from text";
        }
        for (int x : starts)
            EXPECT_NEAR(x, starts[0], 3) << type;
        ASSERT_EQ(DrawPreview(a.State, "", a.Params, a.Host), TGenerateResult::Shown);
        const QImage &pv = a.State.PreviewImages[0];
        std::vector<int> screen;
        for (auto [y0, y1] : InkBands(pv, 67, 760, 84, 300)) {
            screen.push_back(RedStart(pv, y0, y1));
            EXPECT_GE(screen.back() - RightInk(pv, y0, y1, 67, screen.back() - 1), 2) << "label apart from text";
        }
        ASSERT_EQ(screen.size(), 8u) << type << " " << ::testing::PrintToString(InkBands(pv, 67, 760, 84, 300));
        for (int x : screen)
            EXPECT_NEAR(x, screen[0], 1) << type;
        EXPECT_NEAR(screen[0], starts[0] / 6.0, 3) << type << " the preview shows what prints";
    }
    // A bullet tag takes one cell of the count.
    TLaidOut b({Attrs("type=\"6\" lidelim=\")\""), "[li]пункт", "[/l]"});
    ASSERT_TRUE(b.Ok);
    EXPECT_EQ(b.Utf8(b.State.LayoutLines)[1], "[li](2)[x])пункт");
}

TEST(ListDrawing, NestedLabelsStandRightOfTheirParentsAndLevelWithTheirText)
{
    // A bullet under a lettered item stands right of that item's text column; a label beside a
    // tall formula sits on the text's line, not above it.
    TLaidOut a({Attrs("type=\"4\" lidelim=\")\""), "[li]Пункт А",
                Attrs("type=\"5\" lidelim=\")\""), "[li]Пункт а",
                Attrs("type=\"6\""), "[li]Значок", "[/l]", "[/l]",
                "[li]Пункт с формулой [s]Pow(e,x)/Sqrt(Pow(a,2)+Pow(b,2))[/s] в строке", "[/l]"});
    ASSERT_TRUE(a.Ok);
    int s = 0, h = 0;
    SpaceMetrics(PrinterCanvas(), "Times New Roman", 10, s, h);
    const QImage page = Render(a, {1})[1];
    const int L = a.State.LeftMargin, T = a.State.TopMargin;
    auto row = [&](int k, int x0) { return TextStart(page, T + k * h + 2, T + (k + 1) * h - 2, x0, 3 * s / 4); };
    const int parentText = row(1, L);
    const int bullet = LeftInk(page, T + 2 * h + h / 4, T + 3 * h - h / 4);
    EXPECT_GT(bullet, parentText) << "the bullet under \"а)\" stands right of its text column";
    // The formula row: the label "B)" and the word after it share one baseline.
    std::vector<std::pair<int, int>> bands;
    for (int y = T + 3 * h, start = -1; y < T + 8 * h; ++y) {
        bool ink = RightInk(page, y, y + 1, L, L + 8 * s) >= 0;
        if (ink && start < 0)
            start = y;
        if (!ink && start >= 0) {
            bands.emplace_back(start, y);
            start = -1;
        }
    }
    ASSERT_FALSE(bands.empty());
    const int labelBottom = bands[0].second;
    const int x = TextStart(page, bands[0].first, bands[0].second, L, 3 * s / 4);
    int textBottom = -1;
    for (int y = T + 3 * h; y < T + 8 * h; ++y)
        if (RightInk(page, y, y + 1, x, x + 3 * s) >= 0)
            textBottom = y + 1;
    EXPECT_NEAR(labelBottom, textBottom, 4);
}

TEST(ListDrawing, FilledAndCentredItemsAreSetAtEachDevicesWidth)
{
    // "[fl]" and "[ml]" items, and a dot leader made with "[sp](0)": the preview sets them anew
    // at its own width, as the page does, so they end on the edge or stand in the middle.
    TLaidOut a({Attrs("type=\"1\" lidelim=\".\" liwidth=\"60%\""), "[li]Раз два три четыре[fl]",
                "[li][ml]По центру", "[li][sp](0)Точки .[fl]", "[/l]"});
    ASSERT_TRUE(a.Ok);
    V lines = a.Utf8(a.State.LayoutLines);
    EXPECT_EQ(lines[1], "[li](2)1.Раз два три четыре[fl]");
    EXPECT_EQ(lines[2], "[li](2)2.[ml]По центру");
    const int L = a.State.LeftMargin, T = a.State.TopMargin;
    const int edge = L + int(Round(a.State.TextWidth * 0.6));
    int s = 0, h = 0;
    SpaceMetrics(PrinterCanvas(), "Times New Roman", 10, s, h);
    const int column = ListGeometryOf(PrinterCanvas(), "Times New Roman", 10, a.State.ListColumns.at(0), L, 1.0).TextX;
    const QImage page = Render(a, {1})[1];
    auto rowRight = [&](const QImage &img, int y0, int y1, int x0, int x1) { return RightInk(img, y0, y1, x0, x1); };
    for (int k : {0, 2})
        EXPECT_NEAR(rowRight(page, T + k * h + h / 4, T + (k + 1) * h - h / 4, L, page.width()), edge, 2 * s / 3) << k;
    const int centre = (TextStart(page, T + h + 2, T + 2 * h - 2, L, 3 * s / 4) +
                        rowRight(page, T + h + 2, T + 2 * h - 2, L, page.width())) / 2;
    EXPECT_NEAR(centre, (column + edge) / 2, s);
    ASSERT_EQ(DrawPreview(a.State, "", a.Params, a.Host), TGenerateResult::Shown);
    const QImage &pv = a.State.PreviewImages[0];
    auto bands = InkBands(pv, 67, 760, 84, 200);
    ASSERT_EQ(bands.size(), 3u);
    const int sEdge = 67 + int(Round(a.State.TextWidth * 0.6 / 6.0));
    for (int k : {0, 2})
        EXPECT_NEAR(rowRight(pv, bands[size_t(k)].first, bands[size_t(k)].second, 67, 827), sEdge, 2) << k;
    const int sCentre = (TextStart(pv, bands[1].first, bands[1].second, 67, 3) +
                         rowRight(pv, bands[1].first, bands[1].second, 67, 827)) / 2;
    EXPECT_NEAR(sCentre, (column / 6.0 + sEdge) / 2, 3);
}

TEST(ListDrawing, ComputedPageNumbersStandInTheColumnOfWrittenOnes)
{
    // A "[pn]" link shows its bookmark's page: its dots are counted for that number, so it ends
    // where a written number ends (all of them end in "1", whose ink stops short of its cell).
    TLaidOut a({Attrs("type=\"1\" lidelim=\".\" liwidth=\"60%\""), "[li]Первая[pn](21)",
                "[li]Вторая[pn]([r](bmark:two,\"pglink\"))", "[li]Третья[pn](31)", "[/l]", "[m](two)Цель"});
    ASSERT_TRUE(a.Ok);
    int s = 0, h = 0;
    SpaceMetrics(PrinterCanvas(), "Times New Roman", 10, s, h);
    const QImage page = Render(a, {1})[1];
    const int L = a.State.LeftMargin, T = a.State.TopMargin;
    std::vector<int> ends;
    for (int k = 0; k < 3; ++k)
        ends.push_back(RightInk(page, T + k * h + h / 4, T + (k + 1) * h - h / 4, L, page.width()));
    EXPECT_NEAR(ends[1], ends[0], 8);
    EXPECT_NEAR(ends[2], ends[0], 8);
    ASSERT_EQ(DrawPreview(a.State, "", a.Params, a.Host), TGenerateResult::Shown);
    const QImage &pv = a.State.PreviewImages[0];
    auto bands = InkBands(pv, 67, 760, 84, 200);
    ASSERT_GE(bands.size(), 3u);
    std::vector<int> screen;
    for (int k = 0; k < 3; ++k)
        screen.push_back(RightInk(pv, bands[size_t(k)].first, bands[size_t(k)].second, 67, 827));
    EXPECT_NEAR(screen[1], screen[0], 2);
    EXPECT_NEAR(screen[2], screen[0], 2);
}

namespace {

// The box of the black (not red) ink in the rows [y0, y1) and columns [x0, x1); empty when none.
QRect BlackInk(const QImage &img, int y0, int y1, int x0, int x1)
{
    QRect box;
    for (int y = std::max(0, y0); y < std::min(y1, img.height()); ++y)
        for (int x = std::max(0, x0); x < std::min(x1, img.width()); ++x) {
            QRgb p = img.pixel(x, y);
            if (qRed(p) < 100 && qGreen(p) < 100 && qBlue(p) < 100)
                box |= QRect(x, y, 1, 1);
        }
    return box;
}

// The lowest row with red ink in the columns [x0, x1) of the rows [y0, y1), -1 when none.
int RedBottom(const QImage &img, int y0, int y1, int x0, int x1)
{
    int best = -1;
    for (int y = std::max(0, y0); y < std::min(y1, img.height()); ++y)
        for (int x = std::max(0, x0); x < std::min(x1, img.width()); ++x) {
            QRgb p = img.pixel(x, y);
            if (qRed(p) > 150 && qGreen(p) < 110 && qBlue(p) < 110)
                best = y;
        }
    return best;
}

// One item line per band: the page's lines of height h from the top margin, the preview's ink
// bands in the text area.
std::vector<std::pair<int, int>> ItemRows(TLaidOut &a, const QImage &img, bool page, int count)
{
    std::vector<std::pair<int, int>> rows;
    int s = 0, h = 0;
    SpaceMetrics(PrinterCanvas(), "Times New Roman", 10, s, h);
    if (!page)
        return InkBands(img, 67, 760, 84, 84 + count * h / 5);
    for (int k = 0; k < count; ++k)
        rows.emplace_back(a.State.TopMargin + k * h + 2, a.State.TopMargin + (k + 1) * h - 2);
    return rows;
}

} // namespace

TEST(ListDrawing, InsideBulletsAreGlyphsApartFromTheirText)
{
    // A label inside the text is drawn as the bullet it stands for, never as its tag: a small
    // mark (a bracket would span the line's height), a blank before the text, on both devices.
    for (const char *type : {"6", "7", "8"}) {
        V doc = {Attrs(std::string("type=\"") + type + "\" liposit=\"ins\"")};
        for (int k = 1; k <= 3; ++k)
            doc.push_back("[li][cl](red)Пункт[cl](none) " + std::to_string(k));
        doc.push_back("[/l]");
        TLaidOut a(doc);
        ASSERT_TRUE(a.Ok);
        int s = 0, h = 0;
        SpaceMetrics(PrinterCanvas(), "Times New Roman", 10, s, h);
        ASSERT_EQ(DrawPreview(a.State, "", a.Params, a.Host), TGenerateResult::Shown);
        const QImage page = Render(a, {1})[1];
        for (bool onPage : {true, false}) {
            const QImage &img = onPage ? page : a.State.PreviewImages[0];
            const int sp = onPage ? s : std::max(1, int(Round(s / 6.25)));
            const double line = onPage ? h : h / a.State.ScreenDivY; // the preview shows paper's lines scaled
            const auto rows = ItemRows(a, img, onPage, 3);
            ASSERT_EQ(rows.size(), 3u) << type;
            for (auto [y0, y1] : rows) {
                const int red = RedStart(img, y0, y1);
                ASSERT_GT(red, 0) << type;
                const QRect mark = BlackInk(img, y0, y1, 0, red);
                ASSERT_FALSE(mark.isEmpty()) << type << (onPage ? " page" : " preview");
                EXPECT_LT(mark.height(), line / 2.0) << type << (onPage ? " page" : " preview");
                EXPECT_LT(mark.width(), 3 * sp) << type << (onPage ? " page" : " preview");
                EXPECT_GE(red - mark.right(), sp / 2) << type << (onPage ? " page" : " preview");
            }
        }
    }
}

TEST(ListDrawing, InsideLabelsStandABlankBeforeTheirTextOnBothDevices)
{
    // "а)Пункт" reads as one word: a number or letter inside the text keeps a blank after it,
    // and the text starts at one place in the text area on the page and on the preview.
    for (const char *type : {"1", "5", "5r", "2"}) {
        TLaidOut a(NumberedList(std::string("type=\"") + type + "\" lidelim=\")\" liposit=\"ins\"", 3,
                                "[cl](red)Пункт[cl](none) "));
        ASSERT_TRUE(a.Ok);
        int s = 0, h = 0;
        SpaceMetrics(PrinterCanvas(), "Times New Roman", 10, s, h);
        ASSERT_EQ(DrawPreview(a.State, "", a.Params, a.Host), TGenerateResult::Shown);
        const QImage page = Render(a, {1})[1];
        std::vector<double> starts[2];
        for (bool onPage : {true, false}) {
            const QImage &img = onPage ? page : a.State.PreviewImages[0];
            const double scale = onPage ? 1.0 : 6.25;
            const auto rows = ItemRows(a, img, onPage, 3);
            ASSERT_EQ(rows.size(), 3u) << type;
            for (auto [y0, y1] : rows) {
                const int red = RedStart(img, y0, y1);
                ASSERT_GT(red, 0) << type;
                const QRect label = BlackInk(img, y0, y1, 0, red);
                ASSERT_FALSE(label.isEmpty()) << type;
                EXPECT_GE((red - label.right()) * scale, s * 0.6) << type << (onPage ? " page" : " preview");
                starts[onPage ? 0 : 1].push_back((red - (onPage ? a.State.LeftMargin : 67)) * scale);
            }
        }
        for (size_t k = 0; k < 3; ++k)
            EXPECT_NEAR(starts[1][k], starts[0][k], 2 * 6.25) << type << " item " << k;
    }
}

TEST(ListDrawing, PrefixedLabelsStartAtOneXWithTheirNumbersRightAligned)
{
    // "№" and the number filled out to three cells: labels 1 to 12 start at one x and end at
    // one x, on the page and on the preview.
    TLaidOut a(NumberedList("type=\"1\" lipref=\"№\" lilength=\"3\" lidelim=\".\"", 12, "[cl](red)Пункт "));
    ASSERT_TRUE(a.Ok);
    ASSERT_EQ(DrawPreview(a.State, "", a.Params, a.Host), TGenerateResult::Shown);
    const QImage page = Render(a, {1})[1];
    for (bool onPage : {true, false}) {
        const QImage &img = onPage ? page : a.State.PreviewImages[0];
        const auto rows = ItemRows(a, img, onPage, 12);
        ASSERT_EQ(rows.size(), 12u);
        std::vector<QRect> labels;
        for (auto [y0, y1] : rows)
            labels.push_back(BlackInk(img, y0, y1, 0, RedStart(img, y0, y1)));
        for (const QRect &r : labels) {
            EXPECT_NEAR(r.left(), labels[0].left(), onPage ? 2 : 1) << (onPage ? "page" : "preview");
            EXPECT_NEAR(r.right(), labels[0].right(), onPage ? 2 : 1) << (onPage ? "page" : "preview");
        }
    }
}

// Two lists with lilength 2, of five and of twelve items: every number is right-aligned in two
// digit cells, so both lists set their text at one x and "1." stands a digit in, under the "0."
// of "10.", on the page and on the preview.
TEST(ListDrawing, ListsOfOneLabelLengthShareTheirTextColumn)
{
    V doc;
    for (int items : {5, 12}) {
        const V list = NumberedList("type=\"1\" lidelim=\".\" lilength=\"2\"", items, "[cl](red)Пункт ");
        doc.insert(doc.end(), list.begin(), list.end());
        doc.push_back("[p]Текст между списками.[/p]");
    }
    TLaidOut a(doc);
    ASSERT_TRUE(a.Ok);
    ASSERT_EQ(DrawPreview(a.State, "", a.Params, a.Host), TGenerateResult::Shown);
    const QImage page = Render(a, {1})[1];
    const int digit = CanvasRichTextMetric(PrinterCanvas(), "Times New Roman", 10, "0", 0, 0, 0, 0);
    for (bool onPage : {true, false}) {
        const QImage &img = onPage ? page : a.State.PreviewImages[0];
        const char *where = onPage ? "page" : "preview";
        const int tol = onPage ? 2 : 1;
        std::vector<int> starts;
        std::vector<QRect> labels;
        for (auto [y0, y1] : ItemRows(a, img, onPage, 19)) {
            const int red = RedStart(img, y0, y1);
            if (red < 0)
                continue; // the text between the lists
            starts.push_back(red);
            labels.push_back(BlackInk(img, y0, y1, 0, red));
        }
        ASSERT_EQ(starts.size(), 17u) << where;
        for (size_t k = 0; k < starts.size(); ++k) {
            EXPECT_NEAR(starts[k], starts[0], tol) << where << " item " << k;
            EXPECT_NEAR(labels[k].right(), labels[0].right(), tol) << where << " item " << k;
        }
        // "1." of both lists a digit right of "10.".
        const double d = onPage ? digit : digit / 6.25;
        EXPECT_NEAR(labels[0].left() - labels[5 + 9].left(), d, onPage ? d / 3 : 2) << where;
        EXPECT_NEAR(labels[5].left(), labels[0].left(), tol) << where;
    }
}

// Inside labels too: the fill of "1." in a list with lilength 2 is as wide as the digit it stands
// for, so that "1." ends where "10." ends.
TEST(ListLayout, InsideLabelsFillTheirNumbersToDigitCells)
{
    TLaidOut a(NumberedList("type=\"1\" lidelim=\".\" lilength=\"2\" liposit=\"ins\"", 10, "Пункт "));
    ASSERT_TRUE(a.Ok);
    const V lines = a.Utf8(a.State.LayoutLines);
    ASSERT_GE(lines.size(), 12u);
    EXPECT_EQ(lines[10], "[li](0)[sp](0)10.[sp](1)Пункт 10") << ::testing::PrintToString(lines);
    const std::string head = "[li](0)[sp](";
    ASSERT_EQ(lines[1].rfind(head, 0), 0u) << lines[1];
    const int blanks = std::stoi(lines[1].substr(head.size()));
    const int digit = CanvasRichTextMetric(PrinterCanvas(), "Times New Roman", 10, "0", 0, 0, 0, 0);
    EXPECT_NEAR(blanks * PrnSpace(), digit, PrnSpace() / 2) << lines[1];
}

namespace {

// A one-page list drawn on page 1 and on the preview (Scale: page pixels per preview pixel).
struct TDeviceView {
    bool OnPage;
    QImage Img;
    const char *Where;
    double Scale;
    int Left, Edge, Top;
};

std::array<TDeviceView, 2> DrawOnBothDevices(TLaidOut &a)
{
    EXPECT_EQ(DrawPreview(a.State, "", a.Params, a.Host), TGenerateResult::Shown);
    const int left = a.State.LeftMargin;
    return {TDeviceView{true, Render(a, {1})[1], "page", 1.0, left, left + a.State.TextWidth, a.State.TopMargin},
            TDeviceView{false, a.State.PreviewImages.at(0), "preview", 6.25, 67, 760, 84}};
}

} // namespace

TEST(ListDrawing, ATallFormulaInAFullItemLineIsJustifiedAndKeepsTheLabelOnTheBaseline)
{
    // The first line of the item holds a brace system: it ends on the list's edge and its label
    // stands on its words' baseline, on the preview as on the page.
    TLaidOut a({Attrs("type=\"1\" lidelim=\".\""),
                "[li][cl](red)Система [s]System(x+y=1,x-y=0)[/s] " + Words(40, "слово"), "[/l]"});
    ASSERT_TRUE(a.Ok);
    int s = 0, h = 0;
    SpaceMetrics(PrinterCanvas(), "Times New Roman", 10, s, h);
    for (const TDeviceView &v : DrawOnBothDevices(a)) {
        // The label's band: the first rows with black ink left of the text.
        const QRect label = BlackInk(v.Img, v.Top, v.Top + int(4 * h / v.Scale), v.Left, v.Left + int(3 * s / v.Scale));
        ASSERT_FALSE(label.isEmpty()) << v.Where;
        const int red = RedStart(v.Img, label.top(), label.bottom() + 1);
        ASSERT_GT(red, label.right()) << v.Where;
        // "Система" has no descenders: its bottom is the baseline.
        const int base = RedBottom(v.Img, label.top() - int(h / v.Scale), label.bottom() + int(h / v.Scale), red,
                                   red + int(5 * s / v.Scale));
        EXPECT_NEAR(label.bottom(), base, v.OnPage ? 3 : 1) << v.Where;
        const int right = RightInk(v.Img, label.top(), label.bottom() + 1, v.Left, v.Img.width());
        EXPECT_NEAR(right, v.Edge, v.OnPage ? s / 2 : 2) << v.Where;
    }
}

TEST(ListDrawing, AFullItemLineBeforeALongLinkEndsOnTheEdgeOnBothDevices)
{
    // The link does not fit on the item's first line: the page spreads that line's spare in whole
    // blanks, which the preview's rounded advances measure shorter. The line is full where it
    // prints, and ends on the list's edge on the preview as on the page; the last line does not.
    TLaidOut a({Template,
                "[li] Пройдите [i]инструктаж по охране труда[/i] и [u]распишитесь[/u] в журнале; вопросы к "
                "инструктажу есть на [r](https://example.com/safety,\"странице охраны труда\"), а ответы на них "
                "разбирает мастер участка в первый день.",
                "[/l]"});
    ASSERT_TRUE(a.Ok);
    ASSERT_GE(a.State.LayoutLines.size(), 4u);
    ASSERT_TRUE(ListLineContinues(a.State.LayoutLines, 1));
    ASSERT_NE(a.State.LayoutLines[2].find("[r]("), AnsiString::npos) << "the link opens the second line";
    int s = 0, h = 0;
    SpaceMetrics(PrinterCanvas(), "Times New Roman", 10, s, h);
    for (const TDeviceView &v : DrawOnBothDevices(a)) {
        auto row = [&](int k) {
            return RightInk(v.Img, v.Top + int(k * h / v.Scale), v.Top + int((k + 1) * h / v.Scale), v.Left, v.Img.width());
        };
        EXPECT_NEAR(row(0), v.Edge, v.OnPage ? s / 2 : 2) << v.Where;
        EXPECT_LT(row(1), v.Edge - int(10 * s / v.Scale)) << v.Where;
    }
}

// ---------------------------------------------------------------- whole pages

namespace {

// Notices in italics: items open with letters that lean out of their cells by different amounts
// ("Д", "С"), and lines end with them.
const V ItalicNotices = {
    "[l](type=\"0\" lipref=\"\" lidelim=\"\" liposit=\"\" lilength=\"\" lioff=\"\" liwidth=\"\" listyle=\"i\" lifont=\"\" lhsize=\"\" shift=\"\")",
    "[li]Следующий выпуск бюллетеня выйдет в начале октября, материалы принимаются до двадцатого сентября. Опытные образцы изготовлены из стали марки 09Г2С толщиной восемь миллиметров.",
    "[li]Перед первым включением прибора внимательно прочитайте настоящее руководство до конца. Результаты измерений сведены в таблицы и сопоставлены с данными предыдущих лет.",
    "[li]Для расчёта использована методика, принятая в отраслевых нормах, с поправками на температуру. Каждая серия включала не менее пяти образцов, а результаты усреднялись по всей серии. Погрешность измерений не превышала двух процентов, что вполне допустимо для таких задач.",
    "[li]Опытные образцы изготовлены из стали марки 09Г2С толщиной восемь миллиметров. Испытания проводились на универсальной машине с гидравлическим приводом и цифровым датчиком.",
    "[/l]",
};

// A framed list in bold: the frame moves the text in by a share of a screen pixel.
const V FramedDecisions = {
    "[o](fgtype=\"0\" ofline=\"\" wdline=\"\" addoftop=\"\" addofbot=\"\" addofline=\"\" addwdline=\"\" penwdh=\"1\" penclr=\"black\" penstl=\"psSolid\" brushclr=\"\" brushstl=\"bsClear\")",
    "[l](type=\"1\" lipref=\"\" lidelim=\".\" liposit=\"\" lilength=\"\" lioff=\"\" liwidth=\"\" listyle=\"b\" lifont=\"\" lhsize=\"\" shift=\"\")",
    "[li]Для расчёта использована методика, принятая в отраслевых нормах, с поправками на температуру. Заседание открыл председатель комиссии и напомнил повестку дня собравшимся. Выводы работы могут быть использованы при проектировании мостовых пролётов и ферм.",
    "[li]Предложение поддержали все члены совета, кроме двух воздержавшихся. Каждая серия включала не менее пяти образцов, а результаты усреднялись по всей серии. Не допускайте попадания влаги внутрь корпуса и не закрывайте вентиляционные отверстия.",
    "[li]Работа выполнена на кафедре прикладной механики в течение весеннего семестра. Перед первым включением прибора внимательно прочитайте настоящее руководство до конца. Результаты измерений сведены в таблицы и сопоставлены с данными предыдущих лет.",
    "[li]Не допускайте попадания влаги внутрь корпуса и не закрывайте вентиляционные отверстия. Выводы работы могут быть использованы при проектировании мостовых пролётов и ферм. Погрешность измерений не превышала двух процентов, что вполне допустимо для таких задач.",
    "[li]Предложение поддержали все члены совета, кроме двух воздержавшихся. Не допускайте попадания влаги внутрь корпуса и не закрывайте вентиляционные отверстия. Каждая серия включала не менее пяти образцов, а результаты усреднялись по всей серии.",
    "[li]Результаты измерений сведены в таблицы и сопоставлены с данными предыдущих лет. Выводы работы могут быть использованы при проектировании мостовых пролётов и ферм. Выводы работы могут быть использованы при проектировании мостовых пролётов и ферм.",
    "[/l]",
    "[/o]",
};

// Labels with a long prefix in the monospaced font, and labels in brackets.
const V QuestionsAndReferences = {
    "[l](type=\"1\" lipref=\"Вопрос \" lidelim=\". \" liposit=\"\" lilength=\"\" lioff=\"\" liwidth=\"\" listyle=\"\" lifont=\"msf\" lhsize=\"\" shift=\"\")",
    "[li]Предложение поддержали все члены совета, кроме двух воздержавшихся.",
    "[li]Не допускайте попадания влаги внутрь корпуса и не закрывайте вентиляционные отверстия. Опытные образцы изготовлены из стали марки 09Г2С толщиной восемь миллиметров.",
    "[li]Отдельно рассмотрено влияние остаточных напряжений на долговечность шва.",
    "[li]Цель исследования состоит в оценке прочности сварных соединений при переменной нагрузке. Результаты измерений сведены в таблицы и сопоставлены с данными предыдущих лет.",
    "[li]Отдельно рассмотрено влияние остаточных напряжений на долговечность шва.",
    "[/l]",
    "[l](type=\"1\" lipref=\"[\" lidelim=\"]\" liposit=\"\" lilength=\"\" lioff=\"\" liwidth=\"\" listyle=\"\" lifont=\"\" lhsize=\"\" shift=\"\")",
    "[li]Не допускайте попадания влаги внутрь корпуса и не закрывайте вентиляционные отверстия.",
    "[li]Выводы работы могут быть использованы при проектировании мостовых пролётов и ферм.",
    "[/l]",
};

// Roman labels after a long prefix: "Задание III)" wider than "Задание I)".
const V Assignments = {
    "[l](type=\"2\" lipref=\"Задание \" lidelim=\")\" liposit=\"\" lilength=\"\" lioff=\"\" liwidth=\"\" listyle=\"\" lifont=\"\" lhsize=\"\" shift=\"\")",
    "[li]Определите по карте, какие почвы преобладают в вашей местности, и объясните почему.",
    "[li]Вычислите коэффициент увлажнения для Москвы, если осадков выпадает 700 мм, а испаряется 500 мм. Какой это тип увлажнения?",
    "[li]Объясните, почему площадь пашни в зоне чернозёмов достигает 80 % всей площади, а в тайге — лишь 5 %.",
    "[/l]",
};

} // namespace

// Every item of a list starts its letters in the list's one text column and its full lines end on
// the edge, italics or not; the preview places its lines where paper prints them, in a frame too,
// and keeps half a blank between a label and its text.
TEST(ListPages, ItemsLineUpAndStandWherePaperPrintsThem)
{
    struct TCase {
        const char *Name;
        const V &Doc;
        int Font, Size; // the settings that showed each fault
    };
    const TCase cases[] = {
        {"italic notices", ItalicNotices, 0, 0},     // "Для" a leaning letter right of "Следующий"
        {"italic notices", ItalicNotices, 2, 2},     // a full line 9 px short of its edge
        {"italic notices", ItalicNotices, 1, 2},     // a last line a pixel short on the preview
        {"framed decisions", FramedDecisions, 0, 1}, // the preview's lines 0.8 px right, 1.3 past paper's ends
        {"questions", QuestionsAndReferences, 0, 2}, // "Вопрос 1." a third of a blank before its text
        {"questions", QuestionsAndReferences, 2, 2},
        {"assignments", Assignments, 1, 2}, // "Задание II)" moved 1.7 px left of paper's place
        {"assignments", Assignments, 2, 2},
    };
    for (const TCase &c : cases) {
        const pagecheck::TReport r = CheckInSetting(c.Doc, c.Font, c.Size);
        EXPECT_TRUE(r.Faults.empty()) << c.Name << " " << c.Font << "/" << c.Size << ":\n" << r.Text();
    }
}

// A formula wider than an item's column cannot be on the paper whole: one warning names it with
// its line, as in a paragraph, and no line runs off the paper unwarned.
TEST(ListPages, AFormulaWiderThanItsItemIsNamedByOneWarning)
{
    const std::string wide = WideSum();
    pagecheck::TCheckOptions o;
    o.PaperPages = {1};
    const pagecheck::TReport r = pagecheck::CheckDocument(
        Doc({Template, "[li]Первый пункт.", "[li]Сумма всех потоков: [s]" + wide + "[/s] — формула шире строки.",
             "[li]Третий пункт.", "[/l]"}),
        TSpecSetParams{}, o);
    const std::vector<std::string> messages = r.Of({pagecheck::TFault::Message});
    ASSERT_EQ(messages.size(), 1u) << r.Text();
    EXPECT_NE(messages[0].find("Формула шире текста, строка 3"), std::string::npos) << messages[0];
    EXPECT_NE(messages[0].find("(выходит за поля: " + wide.substr(0, 60)), std::string::npos) << messages[0];
    EXPECT_TRUE(r.Except({pagecheck::TFault::Message}).empty()) << r.Text();
}

// A list whose labels or nesting leave its text no room keeps the text on the paper, alike on the
// preview and on paper, in every font and size: labels that leave less than a quarter of the
// list's width stand on a line of their own with the text below them (a label wider than the list
// is named with its list), and deeper levels stop indenting where a quarter is left.
TEST(ListPages, TextStaysOnThePaperWhateverRoomLabelsAndNestingLeave)
{
    auto labelled = [](int dashes) {
        return V{"Перед списком.", Attrs("type=\"1\" lidelim=\"" + std::string(size_t(dashes), '-') + "\""),
                 "[li]Первый пункт списка с текстом.",
                 "[li]Второй пункт списка, в котором текста побольше, чтобы он занял несколько строк на странице.",
                 "[li][fn](Arl)Третий пункт другим шрифтом.[fn](0)", "[/l]", "После списка."};
    };
    for (auto [dashes, font, size] : {std::tuple{100, 0, 1}, {100, 1, 0}, {200, 2, 1}, {200, 1, 2}, {5000, 0, 0}}) {
        const pagecheck::TReport r = CheckInSetting(labelled(dashes), font, size, false);
        EXPECT_TRUE(r.Faults.empty()) << dashes << " " << font << "/" << size << ":\n" << r.Text();
    }
    TLaidOut named(labelled(200));
    ASSERT_TRUE(named.Ok);
    const V messages = named.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind("Метка списка шире списка, строка 2:\r\n", 0), 0u) << messages[0];
    EXPECT_NE(messages[0].find("(выходит за поля: 1-----------------------..., 2------"), std::string::npos)
        << messages[0];

    V nested{"Перед списком."};
    for (int k = 1; k <= 100; ++k)
        nested.insert(nested.end(), {Attrs("type=\"1\" lidelim=\".\""), "[lh]Уровень " + std::to_string(k),
                                     "[li]Пункт уровня " + std::to_string(k) + " с текстом в две строки, если места мало."});
    nested.insert(nested.end(), 100, "[/l]");
    nested.push_back("После списка.");
    for (auto [font, size] : {std::pair{1, 1}, {2, 0}}) {
        const pagecheck::TReport r = CheckInSetting(nested, font, size);
        EXPECT_TRUE(r.Faults.empty()) << font << "/" << size << ":\n" << r.Text();
        EXPECT_EQ(r.Screen.PastMargin + r.Paper.PastMargin, 0) << font << "/" << size;
    }
}
