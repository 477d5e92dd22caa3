// Text set into an area (TypesetParagraph) and blocks of styled lines (DrawTextBlock).
#include "GeneratorTestUtil.h"

#include "generator/Ufunc5sBlock.h"
#include "generator/Ufunc5sMeasure.h"
#include "platform/RecordingCanvas.h"

#include <gtest/gtest.h>

using namespace scx_test;
using V = std::vector<std::string>;

namespace {

V Utf8(const TStrings &l)
{
    V out;
    for (const AnsiString &s : l)
        out.push_back(AnsiToUtf8(s));
    return out;
}

// A preview block target writing into the state's link and zoom lists.
TBlockTarget ListsOf(TGeneratorState &st)
{
    TBlockTarget t;
    t.LinkLefts = &st.LinkLefts;
    t.LinkRights = &st.LinkRights;
    t.LinkTops = &st.LinkTops;
    t.LinkBottoms = &st.LinkBottoms;
    t.LinkRecs = &st.LinkRecs;
    t.LineTops = &st.LineTops;
    t.LineBottoms = &st.LineBottoms;
    t.LineIndexes = &st.LineIndexes;
    return t;
}

} // namespace

TEST(Typeset, PlacedRestBookmarksAndCloser)
{
    TScriptedDialogsGuard dialogs;
    TRecordingCanvas canvas;
    int cw = 0, ch = 0;
    SpaceMetrics(canvas, "Times New Roman", 10, cw, ch);
    TStrings src = Doc({"[m](here)aaaa bbbb cccc dddd eeee ffff[/p]"});
    {
        TGeneratorState st;
        st.PageCount = 3;
        TStrings placed, rest;
        int y = 100;
        TypesetParagraph(st, 0, canvas, "Times New Roman", 10, src, placed, rest, cw * 10, 0, 1000, 0, y);
        EXPECT_EQ(placed.size(), 3u);
        EXPECT_TRUE(rest.empty());
        EXPECT_EQ(AnsiToUtf8(placed.back()).substr(AnsiToUtf8(placed.back()).size() - 4), "[/p]");
        EXPECT_EQ(y, 100 + 3 * ch);
        EXPECT_EQ(Utf8(st.BookmarkRecs), (V{"here%100%3"}));
        EXPECT_EQ(AnsiToUtf8(placed[0]).find("[m]("), std::string::npos);
    }
    {
        // Room for one line: the rest keeps the closer, no bookmark of unplaced lines.
        TGeneratorState st;
        TStrings placed, rest;
        int y = 0;
        TypesetParagraph(st, 0, canvas, "Times New Roman", 10, Doc({"aaaa bbbb cccc dddd [m](late)eeee ffff[/p]"}),
                         placed, rest, cw * 10, 0, ch, 0, y);
        EXPECT_EQ(placed.size(), 1u);
        EXPECT_EQ(rest.size(), 2u);
        EXPECT_EQ(AnsiToUtf8(rest.back()).substr(AnsiToUtf8(rest.back()).size() - 4), "[/p]");
        EXPECT_TRUE(st.BookmarkRecs.empty());
        EXPECT_EQ(y, ch);
    }
    {
        // No room at all.
        TGeneratorState st;
        TStrings placed, rest;
        int y = 50;
        TypesetParagraph(st, 0, canvas, "Times New Roman", 10, Doc({"aaaa bbbb"}), placed, rest, cw * 10, 0, 0, 0, y);
        EXPECT_TRUE(placed.empty());
        EXPECT_EQ(rest.size(), 1u);
        EXPECT_EQ(y, 50);
    }
}

TEST(Typeset, SplitWordsAreWholeAgainInTheRest)
{
    TScriptedDialogsGuard dialogs;
    TRecordingCanvas canvas;
    int cw = 0, ch = 0;
    SpaceMetrics(canvas, "Times New Roman", 10, cw, ch);
    for (bool italic : {false, true}) {
        TGeneratorState st;
        TStrings placed, rest;
        int y = 0;
        std::string word = italic ? "[i]электроэнергетика[/i]" : "электроэнергетика";
        TypesetParagraph(st, 0, canvas, "Times New Roman", 10, Doc({"аааа бббб вввв " + word + " конец"}), placed,
                         rest, cw * 12, 0, ch, 0, y);
        ASSERT_EQ(placed.size(), 1u);
        ASSERT_GE(rest.size(), 2u);
        V r = Utf8(rest);
        std::string joined;
        for (const std::string &l : r)
            joined += l + " ";
        EXPECT_NE(joined.find(italic ? "[i]электроэнергетика" : "электроэнергетика"), std::string::npos) << joined;
        EXPECT_EQ(joined.find("-"), std::string::npos) << joined;
    }
}

TEST(TextBlock, FontsLinksAndZoomRecords)
{
    TScriptedDialogsGuard dialogs;
    TRecordingCanvas canvas;
    TGeneratorState st;
    st.LinkTargets = {"bmark:a"};
    st.LinkLefts = st.LinkRights = st.LinkTops = st.LinkBottoms = st.LinkRecs = {""};
    AnsiString font = "Times New Roman";
    TBlockTarget t = ListsOf(st);
    t.CurFontName = &font;
    t.BaseSize = 9;
    int y = 10;
    TStrings lines = Doc({"[fn](Arl,2)", "see [i][r](0,\"там\")[/i] now", "[s]x^2[/s]", "[fn](0)", "end"});
    DrawTextBlock(st, t, canvas, "Times New Roman", 9, lines, 20, y, 5, 0);
    // The link: preview record with the quoted font, size 11 and italic style.
    V rec = V{AnsiToUtf8(GetField(st.LinkRecs[0], "%", 1)), AnsiToUtf8(GetField(st.LinkRecs[0], "%", 4)),
              AnsiToUtf8(GetField(st.LinkRecs[0], "%", 5)), AnsiToUtf8(GetField(st.LinkRecs[0], "%", 6))};
    EXPECT_EQ(rec, (V{"там", "\"Arial\"", "11", "1"}));
    EXPECT_GT(std::stoi(st.LinkLefts[0]), 20);
    // Zoom records only for the formula line (layout index 5 + 2).
    EXPECT_EQ(Utf8(st.LineIndexes), (V{"7"}));
    ASSERT_EQ(st.LineTops.size(), 1u);
    EXPECT_GT(std::stoi(st.LineBottoms[0]), std::stoi(st.LineTops[0]));
    // Lines after the font change are drawn in Arial, the last again in the document font.
    bool arial = false, back = false;
    for (const TCanvasCall &c : canvas.Calls)
        if (c.Op == "TextOut") {
            std::string text(c.Text.begin(), c.Text.end());
            if (c.Font.Name == "Arial")
                arial = true;
            if (text == "end")
                back = c.Font.Name == "Times New Roman";
        }
    EXPECT_TRUE(arial);
    EXPECT_TRUE(back);

    // Page mode: the record ends with the page; a title (index -1) leaves no zoom records.
    TGeneratorState st2 = st;
    st2.LineTops.clear();
    st2.LineIndexes.clear();
    st2.LineBottoms.clear();
    TBlockTarget p = ListsOf(st2);
    p.CurFontName = t.CurFontName;
    p.BaseSize = t.BaseSize;
    p.PageMode = true;
    p.Page = 4;
    y = 0;
    DrawTextBlock(st2, p, canvas, "Times New Roman", 10, Doc({"see [r](0,\"там\") now", "[s]x^2[/s]"}), 0, y, -1, 0);
    EXPECT_EQ(AnsiToUtf8(GetField(st2.LinkRecs[0], "%", 4)), "4");
    EXPECT_TRUE(st2.LineTops.empty());
}

TEST(TextBlock, CentredLinkLinesAndOverfullLinesWithoutDoubleBlanks)
{
    TScriptedDialogsGuard dialogs;
    TGeneratorState st;
    st.LinkTargets = {"bmark:a"};
    st.LinkLefts = st.LinkRights = st.LinkTops = st.LinkBottoms = st.LinkRecs = {""};
    TBlockTarget t = ListsOf(st);
    // The x where a word is drawn and where it ends (-1 when it is not drawn).
    auto wordAt = [](TRecordingCanvas &c, const std::string &word, int &right) {
        for (const TCanvasCall &call : std::vector<TCanvasCall>(c.Calls)) {
            std::string text(call.Text.begin(), call.Text.end());
            size_t p = call.Op == "TextOut" ? text.find(word) : std::string::npos;
            if (p == std::string::npos)
                continue;
            c.Font = call.Font;
            int x = call.Args[0] + c.TextWidth(text.substr(0, p));
            right = x + c.TextWidth(word);
            return x;
        }
        return -1;
    };

    // A centred line with a link: the rectangle stands over the centred text.
    TRecordingCanvas centred;
    int y = 10;
    DrawTextBlock(st, t, centred, "Times New Roman", 10, Doc({"[r](0,\"there\")[ml]"}), 20, y, -1, 400);
    int right = 0;
    const int linkX = wordAt(centred, "there", right);
    EXPECT_GT(linkX, 120);
    EXPECT_NEAR(std::stoi(st.LinkLefts[0]), linkX, 1);
    EXPECT_NEAR(std::stoi(st.LinkRights[0]), right, 1);

    // A line a little too wide with single blanks only: the blank before its last word narrows.
    TRecordingCanvas measure;
    const AnsiString line = Ansi("one two three four");
    const int w = CanvasRichTextMetric(measure, "Times New Roman", 10, line, 0, 0, 0, 0);
    int spaceW = 0, spaceH = 0;
    SpaceMetrics(measure, "Times New Roman", 10, spaceW, spaceH);
    ASSERT_GT(spaceW, 2);
    TRecordingCanvas narrow;
    y = 0;
    const int width = w - spaceW / 2;
    DrawTextBlock(st, t, narrow, "Times New Roman", 10, TStrings{line}, 0, y, -1, width);
    ASSERT_GE(wordAt(narrow, "four", right), 0);
    EXPECT_LE(right, width);
}
