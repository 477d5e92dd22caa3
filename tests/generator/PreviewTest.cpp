// Phase 2: page images at screen scale, frames, numbers, page choice, spans, parameters.
#include "GeneratorTestUtil.h"

#include "generator/Ufunc5sMeasure.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"

#include "../common/ToolRunner.h"
#include "platform/FontFactory.h"

#include <fontconfig/fontconfig.h>

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace scx_test;
using V = std::vector<std::string>;

namespace {

QRgb RgbAt(const QImage &img, int x, int y) { return img.pixel(x, y) & 0xFFFFFF; }

bool Ink(const QImage &img, int x1, int y1, int x2, int y2)
{
    for (int y = y1; y < y2; ++y)
        for (int x = x1; x < x2; ++x) {
            QRgb p = img.pixel(x, y);
            if (qRed(p) < 128 && qGreen(p) < 128)
                return true;
        }
    return false;
}

// The first and last x with ink in the rows y1..y2-1 inside the text frame.
std::pair<int, int> InkSpan(const QImage &img, int y1, int y2)
{
    int minX = 827, maxX = 0;
    for (int y = y1; y < y2; ++y)
        for (int x = 68; x < 759; ++x)
            if (qRed(img.pixel(x, y)) < 128)
                minX = std::min(minX, x), maxX = std::max(maxX, x);
    return {minX, maxX};
}

// The preview rectangle of link k.
struct TLinkBox {
    int Left, Right, Top, Bottom;
};
TLinkBox LinkBox(const TGeneratorState &s, size_t k)
{
    return {std::stoi(s.LinkLefts.at(k)), std::stoi(s.LinkRights.at(k)), std::stoi(s.LinkTops.at(k)),
            std::stoi(s.LinkBottoms.at(k))};
}

} // namespace

TEST(Preview, FrameAndPageSize)
{
    TLaidOut a(PagesDoc(2));
    ASSERT_TRUE(a.Ok);
    ASSERT_EQ(DrawPreview(a.State, "", a.Params, a.Host), TGenerateResult::Shown);
    ASSERT_EQ(a.State.PreviewImages.size(), 2u);
    const QImage &img = a.State.PreviewImages[0];
    EXPECT_EQ(img.width(), 827);
    EXPECT_EQ(img.height(), 1189);
    const QRgb bg = 0xFFFFE1; // clInfoBk
    EXPECT_EQ(RgbAt(img, 5, 5), bg);
    // Frame corners at (67, 84) and (760, 1105).
    auto frameNear = [&](int x, int y) {
        for (int dy = -3; dy <= 0; ++dy)
            for (int dx = -3; dx <= 0; ++dx)
                if (RgbAt(img, x + dx * (x > 400 ? 1 : -1), y + dy * (y > 600 ? 1 : -1)) != bg)
                    return true;
        return false;
    };
    EXPECT_NE(RgbAt(img, 67, 84), bg);
    EXPECT_TRUE(frameNear(760, 1105));
    EXPECT_TRUE(frameNear(760, 84));
    EXPECT_EQ(RgbAt(img, 66, 83), bg);
    EXPECT_EQ(RgbAt(img, 761, 1106), bg);
    // The second slot starts with the separator.
    EXPECT_EQ(RgbAt(a.State.PreviewImages[1], 400, 0), 0x000000u);
}

TEST(Preview, PageChoiceShowsOneSlotPerChosenPage)
{
    TLaidOut a(PagesDoc(5));
    ASSERT_EQ(a.State.PageEnds.size(), 5u);
    ASSERT_EQ(DrawPreview(a.State, "3", a.Params, a.Host), TGenerateResult::Shown);
    EXPECT_EQ(a.State.PreviewImages.size(), 1u);
    EXPECT_EQ(a.Utf8(a.State.BookmarkRecs), (V{"Page#3%0%1"}));

    ASSERT_EQ(DrawPreview(a.State, "4;2;4", a.Params, a.Host), TGenerateResult::Shown);
    EXPECT_EQ(a.State.ShownPages, (std::vector<int>{2, 4}));

    a.State.PageSpans = {Ansi("2-4")};
    EXPECT_EQ(ChosenPages(a.State, "3"), (std::vector<int>{2, 3, 4}));
    EXPECT_TRUE(ChosenPages(a.State, "9").empty());
    EXPECT_TRUE(ChosenPages(a.State, "0").empty());
    EXPECT_EQ(DrawPreview(a.State, "0", a.Params, a.Host), TGenerateResult::Failed);
    EXPECT_EQ(a.Messages().back(), "Неправильно задан диапазон страниц");
}

TEST(Preview, PageNumbers)
{
    TLaidOut a(PagesDoc(2));
    a.Params.rgNumPage = 2; // top right
    ASSERT_EQ(DrawPreview(a.State, "", a.Params, a.Host), TGenerateResult::Shown);
    // Page 1 has no number unless asked for; page 2 has it right-aligned at x2 = 760, 30 px above.
    EXPECT_FALSE(Ink(a.State.PreviewImages[0], 700, 54, 760, 70));
    EXPECT_TRUE(Ink(a.State.PreviewImages[1], 740, 54, 760, 70));
    a.Params.cbNumOnePage = true;
    a.Params.rgNumPage = 5; // bottom left
    ASSERT_EQ(DrawPreview(a.State, "1", a.Params, a.Host), TGenerateResult::Shown);
    EXPECT_TRUE(Ink(a.State.PreviewImages[0], 67, 1120, 90, 1136));
}

TEST(Preview, APageShownAloneLooksAsInTheWholeDocument)
{
    std::vector<std::string> doc{"[fn](Arl,3)", "[sz](2)"};
    for (int i = 0; i < 60; ++i)
        doc.push_back("Строка номер " + std::to_string(i));
    TLaidOut a(doc);
    ASSERT_GE(a.State.PageEnds.size(), 2u);
    ASSERT_EQ(DrawPreview(a.State, "", a.Params, a.Host), TGenerateResult::Shown);
    QImage whole = a.State.PreviewImages[1].copy();
    ASSERT_EQ(DrawPreview(a.State, "2", a.Params, a.Host), TGenerateResult::Shown);
    QImage alone = a.State.PreviewImages[0];
    // The separator differs (slot 1 has it too, at its top); compare below it.
    EXPECT_EQ(whole.copy(0, 10, 827, 1170), alone.copy(0, 10, 827, 1170));

    // "[fn](0)" on a page shown alone returns to the size delta in force before the named font.
    TLaidOut b({"[sz](4)", "[fn](Arl,-2)", "Первая", "[pg]", "[fn](0)", "Вторая страница"});
    ASSERT_EQ(DrawPreview(b.State, "", b.Params, b.Host), TGenerateResult::Shown);
    ASSERT_EQ(b.State.PreviewImages.size(), 2u);
    whole = b.State.PreviewImages[1].copy();
    ASSERT_EQ(DrawPreview(b.State, "2", b.Params, b.Host), TGenerateResult::Shown);
    EXPECT_EQ(whole.copy(0, 10, 827, 1170), b.State.PreviewImages[0].copy(0, 10, 827, 1170));
}

TEST(Preview, CentredHeadingAndLinks)
{
    TLaidOut a({"[h]Заголовок[/h]", "", "ссылка [r](https://example.org,\"сайт\") здесь"});
    ASSERT_TRUE(a.Ok);
    ASSERT_EQ(DrawPreview(a.State, "", a.Params, a.Host), TGenerateResult::Shown);
    ASSERT_EQ(a.State.LinkRecs.size(), 1u);
    EXPECT_EQ(AnsiToUtf8(GetField(a.State.LinkRecs[0], "%", 1)), "сайт");
    int left = std::stoi(a.State.LinkLefts[0]), right = std::stoi(a.State.LinkRights[0]);
    int top = std::stoi(a.State.LinkTops[0]), bottom = std::stoi(a.State.LinkBottoms[0]);
    EXPECT_GT(left, 67);
    EXPECT_GT(right, left);
    EXPECT_GT(bottom, top);
    EXPECT_TRUE(Ink(a.State.PreviewImages[0], left, top, right, bottom));
    // The heading is centred: its ink is symmetric about the page middle within a few pixels.
    const auto [minX, maxX] = InkSpan(a.State.PreviewImages[0], 86, 96);
    ASSERT_LT(minX, maxX);
    EXPECT_NEAR((minX + maxX) / 2.0, 827 / 2.0, 4);
}

TEST(Preview, RunInHeadingTextIsJustifiedOnScreen)
{
    std::string text = "[h1]Тема[/h]";
    for (int i = 0; i < 40; ++i)
        text += " слово" + std::to_string(i);
    TLaidOut a({text});
    ASSERT_TRUE(a.Ok);
    ASSERT_GE(a.State.LayoutLines.size(), 3u);
    ASSERT_EQ(DrawPreview(a.State, "", a.Params, a.Host), TGenerateResult::Shown);
    const QImage &img = a.State.PreviewImages[0];
    // The first line's ink ends at the right text edge (x2 = 760).
    int maxX = 0;
    for (int y = 86; y < 98; ++y)
        for (int x = 68; x < 827; ++x)
            if (qRed(img.pixel(x, y)) < 128)
                maxX = std::max(maxX, x);
    EXPECT_GE(maxX, 755);
    EXPECT_LE(maxX, 761);
}

TEST(Preview, FontChangesInParagraphHeadsAndHeadingBlocksAreAppliedNotDrawn)
{
    // A paragraph opened by a font change looks as the same paragraph after a font line.
    TLaidOut head({"[pp][fn](Arl)Текст абзаца здесь[/p]", "дальше"});
    TLaidOut before({"[fn](Arl)", "[pp]Текст абзаца здесь[/p]", "дальше"});
    ASSERT_TRUE(head.Ok && before.Ok);
    ASSERT_EQ(DrawPreview(head.State, "", head.Params, head.Host), TGenerateResult::Shown);
    ASSERT_EQ(DrawPreview(before.State, "", before.Params, before.Host), TGenerateResult::Shown);
    EXPECT_EQ(head.State.PreviewImages[0], before.State.PreviewImages[0]);

    // A font line inside a heading block takes no line, on the page device nor on screen.
    TLaidOut h({"[h]Заголовок", "[fn](Arl)", "Ещё текст", "", "[m](after)x"});
    TLaidOut plain({"[h]Заголовок", "Ещё текст", "", "[m](after)x"});
    ASSERT_TRUE(h.Ok && plain.Ok);
    int lineH = 0, unusedW = 0;
    SpaceMetrics(PrinterCanvas(), Ansi("Times New Roman"), h.State.CurPSize, unusedW, lineH);
    const int y = std::stoi(GetField(h.State.BookmarkRecs[0], "%", 2));
    const int yPlain = std::stoi(GetField(plain.State.BookmarkRecs[0], "%", 2));
    EXPECT_LT(std::abs(y - yPlain), lineH / 2); // Arial lines differ a little; no line for the tag
    ASSERT_EQ(DrawPreview(h.State, "", h.Params, h.Host), TGenerateResult::Shown);
    const QImage &img = h.State.PreviewImages[0];
    int bands = 0;
    bool inBand = false;
    for (int yy = 85; yy < 200; ++yy) {
        bool ink = Ink(img, 68, yy, 759, yy + 1);
        bands += ink && !inBand;
        inBand = ink;
    }
    EXPECT_EQ(bands, 3); // the title, the text and "x"
}

TEST(Preview, ALinkAfterAFontChangeStaysOnItsLine)
{
    // The text after the font change goes on the same line, and so does its link rectangle.
    TLaidOut a({"[p]Начало [fn](Arl)дальше [r](https://example.org,\"сайт\") конец[/p]", "", "вторая строка"});
    ASSERT_TRUE(a.Ok);
    ASSERT_EQ(DrawPreview(a.State, "", a.Params, a.Host), TGenerateResult::Shown);
    ASSERT_EQ(a.State.LinkTops.size(), 1u);
    const auto [left, right, top, bottom] = LinkBox(a.State, 0);
    const QImage &img = a.State.PreviewImages[0];
    EXPECT_TRUE(Ink(img, left, top, right, bottom));
    // The rectangle holds the first line's ink: nothing of it lies above the rectangle.
    EXPECT_LE(top, 88);
    EXPECT_FALSE(Ink(img, left, 60, right, top));
}

TEST(Preview, ALinkInRunInHeadingTextStandsOverItsInk)
{
    TLaidOut a({"[h1]Тема[/h] см. [r](https://example.org,\"сайт\") далее"});
    ASSERT_TRUE(a.Ok);
    ASSERT_EQ(DrawPreview(a.State, "", a.Params, a.Host), TGenerateResult::Shown);
    ASSERT_EQ(a.State.LinkLefts.size(), 1u);
    const auto [left, right, top, bottom] = LinkBox(a.State, 0);
    const QImage &img = a.State.PreviewImages[0];
    // The link text's ink starts within a pixel of the rectangle's left edge and ends inside it.
    int first = -1, last = -1;
    for (int x = left - 6; x <= right + 6; ++x)
        if (Ink(img, x, top, x + 1, bottom)) {
            if (first < 0 && x >= left - 3)
                first = x;
            if (first >= 0 && x <= right + 1)
                last = x;
        }
    EXPECT_NEAR(first, left, 1);
    EXPECT_LE(last, right);
    EXPECT_FALSE(Ink(img, left - 2, top, left, bottom)); // the blank before the link
}

TEST(Preview, BreaksInHeadings)
{
    // A closed title becomes one heading line per piece; an open one goes on with its pieces.
    TLaidOut a({"[h]Один[br]Два", "", "[h1]Три[br]Четыре[/h]", "", "x"});
    ASSERT_TRUE(a.Ok);
    EXPECT_EQ(a.Utf8(a.State.LayoutLines), (V{"[h]Один", "Два", "", "[h1]Три[/h]", "[h1]Четыре[/h]", "", "x"}));
    ASSERT_EQ(DrawPreview(a.State, "", a.Params, a.Host), TGenerateResult::Shown);
    // Four centred title lines, a gap, the second title, a gap, "x": the first band is centred.
    const auto [minX, maxX] = InkSpan(a.State.PreviewImages[0], 86, 97);
    ASSERT_LT(minX, maxX);
    EXPECT_NEAR((minX + maxX) / 2.0, 827 / 2.0, 4);
    EXPECT_LT(maxX - minX, 60); // "Один" alone, not "ОдинДва"

    // Run-in text ended by "[br]" stays as short as the page device set it.
    TLaidOut b({"[h2]Тема[/h] короткий текст[br]следующая строка"});
    ASSERT_TRUE(b.Ok);
    ASSERT_EQ(DrawPreview(b.State, "", b.Params, b.Host), TGenerateResult::Shown);
    EXPECT_FALSE(Ink(b.State.PreviewImages[0], 400, 86, 760, 98));
}

TEST(Preview, ColourTagsDoNotMoveALink)
{
    TLaidOut a({"[cl](red)Красный [cl](none)и [r](https://example.org,\"сайт\")", "Красный и [r](https://example.org,\"сайт\")"});
    ASSERT_TRUE(a.Ok);
    ASSERT_EQ(DrawPreview(a.State, "", a.Params, a.Host), TGenerateResult::Shown);
    ASSERT_EQ(a.State.LinkLefts.size(), 2u);
    EXPECT_EQ(a.State.LinkLefts[0], a.State.LinkLefts[1]);
}

// The rows of dark ink between x1 and x2 below y0: each band's top and bottom, bands less than
// gap rows apart taken as one (a superscript over its line).
std::vector<std::pair<int, int>> InkRows(const QImage &img, int x1, int x2, int y0, int gap)
{
    std::vector<std::pair<int, int>> out;
    int start = -1;
    for (int y = y0; y < img.height(); ++y) {
        bool ink = false;
        for (int x = x1; x < x2 && !ink; ++x)
            ink = qGray(img.pixel(x, y)) < 160; // a superscript's thin strokes, shrunk, are grey
        if (ink && start < 0)
            start = y;
        if (!ink && start >= 0) {
            if (!out.empty() && start - out.back().second <= gap)
                out.back().second = y - 1;
            else
                out.push_back({start, y - 1});
            start = -1;
        }
    }
    return out;
}

// Lines of text, headings and formulas follow paper's pitch: a page's lines stand where paper
// prints them, its last one too, in every font.
TEST(Preview, LinesStandWherePaperPrintsThem)
{
    V doc{"[h1]Заголовок[/h]"};
    for (int k = 1; k <= 36; ++k)
        doc.push_back("[pp]Строка " + std::to_string(k) + (k % 9 == 0 ? ": [s]Pow(x,2)+1[/s]" : "") + "[/p]");
    for (int font : {0, 1, 2}) {
        TScriptedDialogsGuard dialogs;
        TGeneratorState s;
        TSpecSetParams p;
        p.rgFont = font;
        IGeneratorHost host;
        ASSERT_TRUE(LayoutDocument(s, Doc(doc), p, host));
        ASSERT_EQ(s.PageEnds.size(), 1u);
        ASSERT_EQ(DrawPreview(s, "", p, host), TGenerateResult::Shown);
        std::vector<QImage> pages;
        ASSERT_EQ(pagecheck::RenderIntoKeptPages(s, p, RenderPageList(s, p), [&](int, const QImage &img) {
                      pages.push_back(img);
                      return true;
                  }),
                  TRenderResult::Ok);
        ASSERT_EQ(pages.size(), 1u);
        const int sl = int(std::lround(s.LeftMargin / s.ScreenDivX)), st = int(std::lround(s.TopMargin / s.ScreenDivY));
        const auto scr = InkRows(s.PreviewImages[0], sl, sl + int(std::lround(s.TextWidth / s.ScreenDivX)), st, 2);
        const auto paper = InkRows(pages[0], s.LeftMargin, s.LeftMargin + s.TextWidth, s.TopMargin, 12);
        ASSERT_EQ(scr.size(), paper.size()) << font;
        ASSERT_GE(scr.size(), 37u) << font;
        for (size_t k : {size_t(0), size_t(1), scr.size() / 2, scr.size() - 1}) {
            const double here = (scr[k].first + scr[k].second) / 2.0 - st;
            const double there = ((paper[k].first + paper[k].second) / 2.0 - s.TopMargin) / s.ScreenDivY;
            EXPECT_NEAR(here, there, 2.0) << "font " << font << ", line " << k + 1;
        }
    }
}

TEST(Params, DefaultsAndIniRoundTrip)
{
    TSpecSetParams d;
    EXPECT_EQ(d.BaseFSize, 9);
    EXPECT_EQ(d.BasePSize, 10);
    EXPECT_EQ(d.rgFont, 2);
    EXPECT_EQ(d.seStartNum, 1);

    QTemporaryDir dir;
    AnsiString file = FromLocalFileName(dir.filePath("Scriptorix.ini"));
    {
        TIniFile ini(file);
        ini.WriteString("Other", "Keep", "1");
        TSpecSetParams p;
        p.rgFont = 0;
        p.cmbTopColont = Ansi("Верхний колонтитул");
        for (int i = 0; i < 9; ++i)
            p.TopColontHistory[size_t(i)] = Ansi("Запись ") + char('0' + i);
        p.seStartNum = 5;
        p.Save(ini);
        ASSERT_TRUE(ini.UpdateFile());
    }
    TIniFile ini(file);
    TSpecSetParams q;
    q.Load(ini);
    EXPECT_EQ(q.rgFont, 0);
    EXPECT_EQ(q.seStartNum, 5);
    EXPECT_EQ(AnsiToUtf8(q.cmbTopColont), "Верхний колонтитул");
    EXPECT_EQ(AnsiToUtf8(q.TopColontHistory[8]), "Запись 8");
    std::string py = RunTool("python3 -c \"import configparser,sys; c=configparser.ConfigParser(); c.optionxform=str; "
                             "c.read(sys.argv[1], encoding='cp1251'); print(c['SetParms']['TopColontText']); "
                             "print(c['SetParms']['TopColont08']); print(c['Other']['Keep'])\" '" +
                                 dir.filePath("Scriptorix.ini").toStdString() + "'",
                             "");
    EXPECT_EQ(py, "Верхний колонтитул\nЗапись 8\n1\n");

    // Stored values out of range are clamped.
    TIniFile bad(file);
    bad.WriteInteger("SetParms", "StartNum", 0);
    bad.WriteInteger("SetParms", "NumPage", 12);
    TSpecSetParams r;
    r.Load(bad);
    EXPECT_EQ(r.seStartNum, 1);
    EXPECT_EQ(r.rgNumPage, 7);
}

TEST(Spans, BoundsKeysAndFont)
{
    TStrings spans{"1-3", "5-7", "0", "4"};
    int a = 0, b = 0;
    EXPECT_TRUE(GetSpanBounds(spans, 2, a, b));
    EXPECT_EQ(a, 5);
    EXPECT_EQ(b, 7);
    EXPECT_TRUE(GetSpanBounds(spans, 3, a, b));
    EXPECT_EQ(a + b, 0);
    EXPECT_FALSE(GetSpanBounds(TStrings{"x-"}, 1, a, b)); // malformed: false, not a throw
    EXPECT_EQ(FindSpanOfPage(spans, 6), 1);
    EXPECT_EQ(FindSpanOfPage(spans, 4), 3);
    EXPECT_EQ(FindSpanOfPage(spans, 3), 0);
    EXPECT_EQ(FindSpanOfPage(spans, 9), -1);

    struct K {
        const char *Box;
        char Key;
        bool Dash, Semi, Ok;
    } keys[] = {{"", '5', false, false, true}, {"", '-', false, false, true}, {"1", '-', false, false, false},
                {"1", '-', true, true, true},  {"1", ';', false, false, false}, {"1", ';', true, true, true},
                {"1", 'a', true, true, false}, {"1", '\x08', false, false, true}, {"1", '\xE6', true, true, true}};
    for (const K &k : keys) {
        char key = k.Key;
        EXPECT_EQ(SpanEditKeyPress(k.Box, key, k.Dash, k.Semi), k.Ok) << k.Key;
    }

    EXPECT_TRUE(IsTrueTypeFont("Cambria"));
    EXPECT_TRUE(IsTrueTypeFont("cambria"));
    EXPECT_TRUE(IsTrueTypeFont("Times New Roman"));
    EXPECT_FALSE(IsTrueTypeFont("No Such Font Family"));
}

// A bitmap face of a family does not make it an outline font.
TEST(FontCheck, BitmapFontIsNoTrueTypeFont)
{
    QTemporaryDir dir;
    const QString bdf = dir.filePath("scxbitmap.bdf");
    QFile f(bdf);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("STARTFONT 2.1\nFONT -misc-ScxBitmapCheck-medium-r-normal--8-80-75-75-c-80-iso10646-1\n"
            "SIZE 8 75 75\nFONTBOUNDINGBOX 8 8 0 0\nSTARTPROPERTIES 3\nFAMILY_NAME \"ScxBitmapCheck\"\n"
            "FONT_ASCENT 8\nFONT_DESCENT 0\nENDPROPERTIES\nCHARS 1\nSTARTCHAR A\nENCODING 65\nSWIDTH 500 0\n"
            "DWIDTH 8 0\nBBX 8 8 0 0\nBITMAP\nFF\n81\n81\n81\n81\n81\n81\nFF\nENDCHAR\nENDFONT\n");
    f.close();
    ASSERT_TRUE(FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8 *>(bdf.toUtf8().constData())));
    EXPECT_TRUE(IsFontInstalled("ScxBitmapCheck")); // the face is there
    EXPECT_FALSE(IsTrueTypeFont("ScxBitmapCheck"));  // but it cannot be scaled
}

// Every example the program ships lays out, previews and prints to PDF without a message.
TEST(Driver, ShippedExamplesLayOutWithoutAMessage)
{
    const std::string data = std::string(SCX_SOURCE_DIR) + "/data/";
    const QStringList examples = QDir(QString::fromStdString(data + "INFILES")).entryList({"*.txt"}, QDir::Files, QDir::Name);
    ASSERT_GE(examples.size(), 7);
    for (const QString &name : examples) {
        QTemporaryDir dir;
        const std::string out = dir.path().toStdString();
        std::string run = RunTool(std::string(SCX_DRIVER) + " '" + data + "INFILES/" + name.toStdString() + "' --preview '" + out +
                                      "/pv' --pdf '" + out + "/d.pdf' --program-folder '" + data + "' >'" + out + "/log' 2>&1; echo rc=$?; grep -v '^QStandardPaths:' '" +
                                      out + "/log'",
                                  "");
        EXPECT_EQ(run, "rc=0\n") << name.toStdString();
        EXPECT_TRUE(QFile::exists(dir.filePath("pv/page-0001.png"))) << name.toStdString();
    }
}

TEST(Driver, LayoutAndPreviewFiles)
{
    QTemporaryDir dir;
    std::string doc = dir.filePath("doc.txt").toStdString();
    {
        FILE *f = fopen(doc.c_str(), "wb");
        std::string text = AnsiToUtf8("") + std::string(Ansi("[h1]Глава[/h]\r\n[p]Текст абзаца.[/p]\r\n[pg]\r\nвторая\r\n"));
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
    }
    std::string out = dir.path().toStdString();
    std::string run = RunTool(std::string(SCX_DRIVER) + " '" + doc + "' --layout '" + out + "/l.txt' --preview '" + out +
                                  "/pv' --range 2; echo rc=$?",
                              "");
    EXPECT_NE(run.find("rc=0"), std::string::npos) << run;
    EXPECT_TRUE(QFile::exists(dir.filePath("pv/page-0001.png")));
    EXPECT_FALSE(QFile::exists(dir.filePath("pv/page-0002.png")));
    QFile l(dir.filePath("l.txt"));
    ASSERT_TRUE(l.open(QIODevice::ReadOnly));
    std::string layout = l.readAll().toStdString();
    EXPECT_NE(layout.find("[PageEnds]\n2\n3\n"), std::string::npos) << layout;
    std::string bad = RunTool(std::string(SCX_DRIVER) + " --nope 2>/dev/null; echo rc=$?", "");
    EXPECT_NE(bad.find("rc=2"), std::string::npos);
}
