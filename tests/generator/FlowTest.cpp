// Blocks set beside each other: a list beside a picture, text going on beside the picture after
// the list ("contobj"), text on the left of a shifted list, and a second list beside the first.
// Every case is checked on the 600-dpi page and on the preview, which must agree.
#include "GeneratorTestUtil.h"

#include "platform/Paths.h"
#include "platform/ProgramFolder.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace scx_test;

namespace {

// First and last rows with ink between x1 and x2 (from y1 down to y2); -1 when none.
struct TInk {
    int First = -1, Last = -1;
};
TInk InkRows(const QImage &img, int x1, int x2, int y1, int y2)
{
    TInk ink;
    for (int y = y1; y < std::min(y2, img.height()); ++y)
        for (int x = x1; x < std::min(x2, img.width()); ++x)
            if (qGray(img.pixel(x, y)) < 100) {
                if (ink.First < 0)
                    ink.First = y;
                ink.Last = y;
                break;
            }
    return ink;
}

// Page geometry on the 600-dpi page and on the preview: left and top margins, text width.
constexpr int PL = 402, PT = 496, PW = 4157, SL = 67, ST = 84;

std::string NumberedWords(int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += "слово" + std::to_string(i) + " ";
    return s;
}

std::string List(const std::string &width, const std::string &shift)
{
    return "[l](type=\"1\" lipref=\"\" lidelim=\".\" liposit=\"\" lilength=\"\" lioff=\"\" liwidth=\"" + width +
           "\" listyle=\"\" lifont=\"\" lhsize=\"\" shift=\"" + shift + "\")";
}

class Flow : public ::testing::Test {
protected:
    QTemporaryDir Dir;
    void SetUp() override
    {
        SetProgramFolder(FromLocalFileName(Dir.path() + "/"));
        QImage img(100, 100, QImage::Format_RGB32);
        img.fill(qRgb(200, 60, 60));
        ASSERT_TRUE(img.save(Dir.path() + "/pic.png"));
    }
    void TearDown() override { SetProgramFolder(""); }
    // A left picture of 100 x h screen pixels (600 printer pixels wide, the zone 734 with the gap).
    static std::string Picture(int h)
    {
        return "[g](src=\"pic.png\" align=\"left\" width=\"100\" height=\"" + std::to_string(h) + "\")";
    }
    static std::string Find(TLaidOut &a, const std::string &prefix)
    {
        for (const std::string &l : a.Utf8(a.State.LayoutLines))
            if (l.rfind(prefix, 0) == 0)
                return l;
        return "";
    }
    static QImage Preview(TLaidOut &a)
    {
        EXPECT_EQ(DrawPreview(a.State, "", a.Params, a.Host), TGenerateResult::Shown);
        return a.State.PreviewImages.empty() ? QImage() : a.State.PreviewImages[0];
    }
};

} // namespace

TEST_F(Flow, ListBesideAPictureAndTextGoingOnBesideItAfterTheList)
{
    TLaidOut a({Picture(100), List("obj", "obj"), "[li]Первый пункт.", "[li]Второй пункт.", "[/l]contobj",
                "Текст рядом " + NumberedWords(90) + "конец.[/p]", "[p]Дальше.[/p]"});
    ASSERT_TRUE(a.Ok);
    // "obj" gives the list the picture's room: its shift, and the text width less it.
    EXPECT_EQ(Find(a, "[l](").substr(0, 9), "[l](734:3");
    const std::string beside = Find(a, "[pf](");
    EXPECT_EQ(beside.substr(0, 10), "[pf](3423)") << beside;
    EXPECT_NE(Find(a, "[pp]"), "") << "the rest goes on below at full width";

    const QImage pg = RenderAll(a)[0];
    const int bottom = PT + 590; // the picture's bottom
    // Items and the text beside the picture start right of the zone; nothing in the gap.
    TInk items = InkRows(pg, PL + 734, PL + 1400, PT, bottom);
    ASSERT_GE(items.First, 0);
    EXPECT_LT(items.First, PT + 120) << "the list starts at the picture's top";
    EXPECT_EQ(InkRows(pg, PL + 604, PL + 730, PT, bottom).First, -1);
    EXPECT_GT(items.Last, PT + 400) << "the text fills the zone under the list";
    // Below the picture the rest runs at full width.
    TInk below = InkRows(pg, PL, PL + 500, bottom + 4, bottom + 600);
    ASSERT_GE(below.First, 0);

    const QImage scr = Preview(a);
    TInk sItems = InkRows(scr, SL + 123, SL + 233, ST, ST + 100);
    ASSERT_GE(sItems.First, 0);
    EXPECT_NEAR(sItems.First, items.First / 5.9, 3);
    EXPECT_EQ(InkRows(scr, SL + 102, SL + 121, ST, ST + 100).First, -1);
    TInk sBelow = InkRows(scr, SL, SL + 83, ST + 101, ST + 200);
    ASSERT_GE(sBelow.First, 0);
    EXPECT_NEAR(sBelow.First, below.First / 5.9, 4);
}

TEST_F(Flow, WhatFollowsAListBesideAPictureStartsBelowBoth)
{
    // The list runs below a short picture; after "contobj" nothing fits beside the picture.
    std::vector<std::string> doc{Picture(20), List("obj", "obj")};
    for (int i = 1; i <= 6; ++i)
        doc.push_back("[li]Пункт " + std::to_string(i));
    doc.push_back("[/l]");
    doc.push_back("[p]После списка.[/p]");
    TLaidOut a(doc);
    ASSERT_TRUE(a.Ok);
    const QImage pg = RenderAll(a)[0];
    TInk items = InkRows(pg, PL + 734, PL + 1400, PT, PT + 1500);
    TInk after = InkRows(pg, PL, PL + 300, PT + 118 + 4, PT + 1500); // under the picture, left
    ASSERT_GE(items.First, 0);
    ASSERT_GE(after.First, 0);
    EXPECT_LT(items.First, PT + 120);
    EXPECT_GT(after.First, items.Last) << "the paragraph starts below the list, not at the picture's bottom";
    const QImage scr = Preview(a);
    TInk sItems = InkRows(scr, SL + 123, SL + 233, ST, ST + 300);
    TInk sAfter = InkRows(scr, SL, SL + 50, ST + 21, ST + 300);
    ASSERT_GE(sAfter.First, 0);
    EXPECT_GT(sAfter.First, sItems.Last);
}

TEST_F(Flow, TextAfterAShiftedListIsSetOnItsLeft)
{
    TLaidOut a({List("", "50%"), "[li]Один.", "[li]Два.", "[li]Три.", "[/l]", "Слева " + NumberedWords(80) + "конец.[/p]",
                "[p]Дальше.[/p]"});
    ASSERT_TRUE(a.Ok);
    // Shift Round(4157 x 50 %) = 2078 less the gap 134.
    EXPECT_EQ(Find(a, "[pf](").substr(0, 10), "[pf](1944)");
    EXPECT_NE(Find(a, "[pp]"), "");
    const QImage pg = RenderAll(a)[0];
    if (getenv("SCX_DUMP"))
        pg.save("/tmp/flow_left.png");
    // Items are short: right of them only the rest at full width has ink.
    TInk rest = InkRows(pg, PL + 2600, PL + PW, PT, PT + 2000);
    TInk items = InkRows(pg, PL + 2078, PL + 2500, PT, rest.First);
    TInk left = InkRows(pg, PL, PL + 600, PT, PT + 120);
    ASSERT_GE(items.First, 0);
    ASSERT_GE(left.First, 0);
    EXPECT_NEAR(left.First, items.First, 12) << "the text starts at the list's top";
    EXPECT_EQ(InkRows(pg, PL + 1944 + 30, PL + 2078 - 4, PT, items.Last).First, -1) << "the gap stays clear";
    EXPECT_GT(rest.First, items.Last) << "the rest runs at full width below the list";
    const QImage scr = Preview(a);
    TInk sItems = InkRows(scr, SL + 352, SL + 693, ST, ST + 300);
    TInk sLeft = InkRows(scr, SL, SL + 100, ST, ST + 20);
    ASSERT_GE(sLeft.First, 0);
    EXPECT_NEAR(sLeft.First, sItems.First, 3);
}

TEST_F(Flow, AListRightAfterAListIsItsSecondColumn)
{
    TLaidOut a({List("45%", ""), "[li]Л1", "[li]Л2", "[li]Л3", "[li]Л4", "[/l]", List("", "50%"), "[li]П1", "[/l]", "",
                "[p]После.[/p]"});
    ASSERT_TRUE(a.Ok);
    const QImage pg = RenderAll(a)[0];
    TInk left = InkRows(pg, PL, PL + 1800, PT, PT + 1500);
    TInk right = InkRows(pg, PL + 2078, PL + PW, PT, PT + 1500);
    ASSERT_GE(right.First, 0);
    EXPECT_NEAR(right.First, left.First, 3) << "both lists start on one top";
    // What follows starts below the longer list, not below the second.
    TInk after = InkRows(pg, PL + 2078, PL + PW, right.Last + 4, PT + 1500);
    EXPECT_EQ(after.First, -1);
    EXPECT_EQ(InkRows(pg, PL, PL + 1800, PT, PT + 1500).Last, left.Last);
    TLaidOut one({List("45%", ""), "[li]Л1", "[li]Л2", "[li]Л3", "[li]Л4", "[/l]", "", "[p]После.[/p]"});
    ASSERT_TRUE(one.Ok);
    EXPECT_EQ(InkRows(RenderAll(one)[0], PL, PL + 1800, PT, PT + 1500).Last, left.Last)
        << "the paragraph after the pair sits where it sits after the longer list alone";

    // A list right after a list at the same shift would overprint it: it goes below.
    TLaidOut same({List("", ""), "[li]А1", "[/l]", List("", ""), "[li]Б1", "[/l]"});
    ASSERT_TRUE(same.Ok);
    const QImage two = RenderAll(same)[0];
    TInk first = InkRows(two, PL, PL + 600, PT, PT + 90), both = InkRows(two, PL, PL + 600, PT, PT + 600);
    EXPECT_GT(both.Last, first.Last + 60);

    const QImage scr = Preview(a);
    TInk sLeft = InkRows(scr, SL, SL + 300, ST, ST + 250);
    TInk sRight = InkRows(scr, SL + 352, SL + 693, ST, ST + 250);
    ASSERT_GE(sRight.First, 0);
    EXPECT_NEAR(sRight.First, sLeft.First, 2);
}

TEST_F(Flow, TextAfterAListWithoutRoomOnItsLeftGoesBelowIt)
{
    TLaidOut a({List("", ""), "[li]Один.", "[/l]", "Сразу после списка.", "[p]Дальше.[/p]"});
    ASSERT_TRUE(a.Ok);
    EXPECT_EQ(Find(a, "[pf]("), "");
    const QImage pg = RenderAll(a)[0];
    TInk all = InkRows(pg, PL, PL + 600, PT, PT + 1000);
    TInk item = InkRows(pg, PL, PL + 600, PT, PT + 90);
    ASSERT_GE(item.First, 0);
    EXPECT_GT(all.Last, item.Last + 150) << "the text stands on lines of its own below the list";
}

TEST_F(Flow, BookmarkInTheRestBelowAPictureIsRecordedAtItsLine)
{
    TLaidOut a({Picture(20), "Рядом " + NumberedWords(40) + "[m](mid)после " + NumberedWords(5) + "конец.[/p]",
                "[p]См. [r](bmark:mid,\"закладку\").[/p]"});
    ASSERT_TRUE(a.Ok);
    ASSERT_EQ(a.Utf8(a.State.BookmarkRecs).size(), 1u);
    const std::string rec = a.Utf8(a.State.BookmarkRecs)[0];
    EXPECT_EQ(rec.substr(0, 4), "mid%");
    const int y = std::stoi(rec.substr(4));
    EXPECT_GE(y, PT + 118) << "below the picture, where the rest runs at full width";
    EXPECT_EQ(rec.substr(rec.rfind('%')), "%1");
    for (const std::string &l : a.Utf8(a.State.LayoutLines))
        EXPECT_EQ(l.find("[m]("), std::string::npos) << l;
    // The line that held it starts at that y: ink right below it, none in the line above's gap.
    const QImage pg = RenderAll(a)[0];
    TInk line = InkRows(pg, PL, PL + PW, y, y + 60);
    ASSERT_GE(line.First, 0);
    EXPECT_LT(line.First - y, 30);
}

TEST_F(Flow, AListBesideAPictureRunsOnToTheNextPage)
{
    std::vector<std::string> doc;
    for (int i = 0; i < 52; ++i)
        doc.push_back("Строка " + std::to_string(i));
    doc.push_back(Picture(100));
    doc.push_back(List("obj", "obj"));
    for (int i = 1; i <= 14; ++i)
        doc.push_back("[li]Пункт " + std::to_string(i));
    doc.push_back("[/l]contobj");
    doc.push_back("После списка.[/p]");
    TLaidOut a(doc);
    ASSERT_TRUE(a.Ok);
    ASSERT_EQ(a.State.PageEnds.size(), 2u);
    // Page 2 has no picture: the list goes on in its column, the text after it at the margin.
    const QImage pg = RenderAll(a)[1];
    TInk item = InkRows(pg, PL + 734, PL + 1400, PT, PT + 300);
    TInk after = InkRows(pg, PL, PL + 500, PT, PT + 600);
    ASSERT_GE(item.First, 0);
    ASSERT_GE(after.First, 0);
    EXPECT_GT(after.First, item.Last);
    // The preview of page 2 agrees.
    ASSERT_EQ(DrawPreview(a.State, "", a.Params, a.Host), TGenerateResult::Shown);
    ASSERT_EQ(a.State.PreviewImages.size(), 2u);
    const QImage &scr = a.State.PreviewImages[1];
    TInk sAfter = InkRows(scr, SL, SL + 83, ST, ST + 100);
    ASSERT_GE(sAfter.First, 0);
    EXPECT_NEAR(sAfter.First, after.First / 5.9, 4);
}

TEST_F(Flow, PlainTextAfterAListBesideAPictureIsBrokenToItsColumn)
{
    // The picture reaches below the list: the text goes on beside it under the list, the rest
    // below at full width. The list runs below a short picture: all of it below, at full width.
    // Either way it is broken into lines and never passes the right margin.
    for (int h : {100, 20}) {
        TLaidOut a({Picture(h), List("obj", "obj"), "[li]Первый пункт.", "[li]Второй пункт.", "[/l]",
                    "Текст после списка " + NumberedWords(90) + "конец.", "", "[p]Дальше.[/p]"});
        ASSERT_TRUE(a.Ok);
        EXPECT_EQ(Find(a, "[pf](").empty(), h == 20) << h;
        EXPECT_NE(Find(a, "[pp]"), "") << h;
        const QImage pg = RenderAll(a)[0];
        EXPECT_EQ(InkRows(pg, PL + PW + 12, pg.width(), PT, PT + 3000).First, -1) << h;
        TInk items = InkRows(pg, PL + 734, PL + 1400, PT, PT + 200);
        TInk text = InkRows(pg, PL, PL + PW, items.Last + 4, PT + 3000);
        ASSERT_GE(text.First, 0) << h;
        const QImage scr = Preview(a);
        EXPECT_EQ(InkRows(scr, SL + 693 + 3, scr.width(), ST, ST + 500).First, -1) << h;
        if (h == 100) { // beside the picture, right under the items
            EXPECT_LT(text.First, items.Last + 150);
            EXPECT_GE(InkRows(pg, PL + 734, PL + 1400, items.Last + 4, PT + 590).First, 0);
        } else { // below the list and the picture
            EXPECT_EQ(InkRows(pg, PL + 734, PL + PW, items.Last + 4, text.First).First, -1);
            EXPECT_GE(InkRows(pg, PL, PL + 300, text.First, text.First + 80).First, 0);
        }
    }
}

TEST_F(Flow, TextAfterTwoListsInARowGoesBelowBoth)
{
    // The second list stands right of the first: what follows neither overprints the first list
    // nor is set on its left, it starts below the longer of the two.
    for (int items : {1, 5}) {
        std::vector<std::string> doc{List("45%", "")};
        for (int k = 0; k < items; ++k)
            doc.push_back("[li]Левый пункт " + std::to_string(k));
        for (const char *l : {"[/l]", "[l](type=\"0\" liwidth=\"45%\" shift=\"50%\")", "[li]Правый пункт один",
                              "[li]Правый пункт два", "[li]Правый пункт три", "[/l]"})
            doc.push_back(l);
        std::vector<std::string> with = doc;
        with.push_back("Текст после двух списков " + NumberedWords(30) + "конец.");
        TLaidOut a(doc), b(with);
        ASSERT_TRUE(a.Ok && b.Ok);
        EXPECT_EQ(Find(b, "[pf]("), "") << items;
        const QImage pa = RenderAll(a)[0], pb = RenderAll(b)[0];
        const int bottom = std::max(InkRows(pa, PL, PL + PW, PT, PT + 2000).Last, PT);
        EXPECT_TRUE(pa.copy(0, 0, pa.width(), bottom + 4) == pb.copy(0, 0, pb.width(), bottom + 4)) << items;
        EXPECT_GT(InkRows(pb, PL, PL + PW, bottom + 4, PT + 2000).First, bottom) << items;
        const QImage sa = Preview(a), sb = Preview(b);
        const int sBottom = InkRows(sa, SL, SL + 693, ST, ST + 400).Last;
        EXPECT_TRUE(sa.copy(0, 0, sa.width(), sBottom + 1) == sb.copy(0, 0, sb.width(), sBottom + 1)) << items;
    }
}
