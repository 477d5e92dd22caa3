#include "platform/FontFactory.h"

#include "../common/TestFonts.h"

#include <QProcess>
#include <algorithm>
#include <climits>
#include <gtest/gtest.h>

namespace {

using scx_test::MakeFont;

// Families that fontconfig's own command-line tool reports as covering the character.
QStringList FamiliesWithChar(char32_t ch)
{
    QProcess p;
    p.start("fc-list", {QString(":charset=%1").arg(uint(ch), 0, 16), "file"});
    p.waitForFinished(30000);
    QStringList files;
    for (const QString &line : QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts))
        files << line.section(':', 0, 0).trimmed();
    return files;
}

} // namespace

TEST(TFontTest, SizeHeightAndAssignFollowThePlatformRules)
{
    TFont f;
    f.PixelsPerInch = 96;
    f.SetSize(12);
    EXPECT_EQ(f.Height, -16);
    EXPECT_EQ(f.Size(), 12);
    f.Height = 20; // a cell height gives a negative size, as on the platform
    EXPECT_EQ(f.Size(), -15);

    // Assign keeps the target's resolution and carries the size in points over.
    TFont printer;
    printer.PixelsPerInch = 600;
    TFont node;
    node.Name = "Arial";
    node.SetSize(12);
    node.Style = fsBold;
    node.Color = clRed;
    printer.Assign(node);
    EXPECT_EQ(printer.Height, -100);
    EXPECT_EQ(printer.PixelsPerInch, 600);
    EXPECT_EQ(printer.Name, "Arial");
    EXPECT_EQ(printer.Style, fsBold);
    EXPECT_EQ(printer.Color, clRed);

    TFont same; // same resolution: Height copied as it is, even a cell height
    node.Height = 21;
    same.Assign(node);
    EXPECT_EQ(same.Height, 21);
}

TEST(FontFactoryTest, FamiliesOfTheSystemMapToInstalledOnes)
{
    const struct {
        const char *name, *family;
    } cases[] = {
        {"Times New Roman", "Liberation Serif"}, {"times new roman", "Liberation Serif"},
        {"Arial", "Liberation Sans"},            {"ARIAL", "Liberation Sans"},
        {"Courier New", "Liberation Mono"},      {"Cambria", "Caladea"},
        {"MS Sans Serif", "Liberation Sans"},    {"Tahoma", "Liberation Sans"},
        {"DejaVu Sans", "DejaVu Sans"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(TFontFactory::ResolveFamily(c.name), QString(c.family)) << c.name;
        // The face actually used is of that family (the fonts are installed by the set-up).
        EXPECT_EQ(TFontFactory::Instance().Get(MakeFont(c.name, -16)).FaceFamily(0), QString(c.family)) << c.name;
    }
    EXPECT_TRUE(IsFontInstalled("Cambria"));
    EXPECT_TRUE(IsFontInstalled("times new roman"));
    EXPECT_FALSE(IsFontInstalled("No Such Family Qwx"));
    EXPECT_FALSE(IsFontInstalled(""));

    const std::vector<QString> families = TFontFactory::Instance().InstalledFamilies();
    EXPECT_TRUE(std::is_sorted(families.begin(), families.end()));
    EXPECT_TRUE(std::adjacent_find(families.begin(), families.end()) == families.end());
    for (const char *family : {"Caladea", "Liberation Serif", "Liberation Sans", "Liberation Mono", "DejaVu Sans"})
        EXPECT_EQ(std::count(families.begin(), families.end(), QString(family)), 1) << family;
}

TEST(FontFactoryTest, BoldAndItalicSelectTheirFaces)
{
    auto &f = TFontFactory::Instance();
    EXPECT_TRUE(f.Get(MakeFont("Arial", -20, fsBold)).FaceFile(0).endsWith("LiberationSans-Bold.ttf"));
    EXPECT_TRUE(f.Get(MakeFont("Arial", -20, fsItalic)).FaceFile(0).endsWith("LiberationSans-Italic.ttf"));
    EXPECT_TRUE(f.Get(MakeFont("Cambria", -20, fsBold | fsItalic)).FaceFile(0).endsWith("Caladea-BoldItalic.ttf"));
    // Underline and strike-out are drawn by the canvas and share the face.
    EXPECT_EQ(&f.Get(MakeFont("Arial", -20, fsUnderline)), &f.Get(MakeFont("Arial", -20)));
}

TEST(FontFactoryTest, PixelSizeFromHeight)
{
    auto &f = TFontFactory::Instance();
    EXPECT_EQ(f.EmPixels(MakeFont("Arial", -16)), 16);
    EXPECT_EQ(f.EmPixels(MakeFont("Arial", 0)), 16); // 12 points at 96 ppi
    EXPECT_EQ(f.EmPixels(MakeFont("Arial", -100000)), 8192);
    EXPECT_EQ(f.EmPixels(MakeFont("Arial", INT_MIN)), 8192);
    EXPECT_EQ(f.EmPixels(MakeFont("Arial", INT_MAX)), 8192);
    // A positive height is the cell: ascent + descent come back as that height.
    for (const char *name : {"Times New Roman", "Arial", "Courier New", "Cambria"})
        for (int cell : {12, 19, 23, 120}) {
            const TFont font = MakeFont(name, cell);
            const TTextMetric tm = f.Get(font).Metrics();
            EXPECT_NEAR(tm.tmHeight, cell, 1) << name << " " << cell;
            EXPECT_LT(f.EmPixels(font), cell) << name;
        }
}

TEST(FontFactoryTest, MetricsAndAdvancesAreIntegerAndConsistent)
{
    auto &f = TFontFactory::Instance();
    for (const char *name : {"Times New Roman", "Arial", "Courier New", "Cambria"})
        for (int em : {11, 16, 100, 133}) {
            TScaledFont &sf = f.Get(MakeFont(name, -em));
            const TTextMetric &tm = sf.Metrics();
            EXPECT_EQ(tm.tmAscent + tm.tmDescent, tm.tmHeight) << name << em;
            EXPECT_GE(tm.tmHeight, em) << name << em;
            EXPECT_EQ(tm.tmInternalLeading, tm.tmHeight - em) << name << em;
            EXPECT_GT(tm.tmAveCharWidth, 0);
            const std::u32string text = U"Wolf, fox & Жук: 3.14";
            int sum = 0;
            for (char32_t c : text)
                sum += sf.Glyph(c).Advance;
            EXPECT_EQ(sf.Width(text), sum);
            const TABC abc = sf.ABCWidths(U'W');
            EXPECT_EQ(abc.abcA + abc.abcB + abc.abcC, sf.Glyph(U'W').Advance);
        }
    // The mono family is metric-compatible with its original: every advance is 0.6 em.
    TScaledFont &mono = f.Get(MakeFont("Courier New", -100));
    EXPECT_EQ(mono.Width(U"iW.Жm"), 5 * 60);
    EXPECT_EQ(mono.WidthAnsi(Ansi("Шрифт")), 5 * 60);
}

TEST(FontFactoryTest, MissingGlyphsComeFromFallbackFacesThatHaveThem)
{
    TScaledFont &sf = TFontFactory::Instance().Get(MakeFont("Cambria", -40));
    ASSERT_EQ(sf.FaceFamily(0), "Caladea");
    for (char32_t ch : {U'Ж', U'я', U'α', U'Ω', U'∑', U'∫', U'•', U'⋄', U'∘'}) {
        const TGlyphRef &g = sf.Glyph(ch);
        EXPECT_NE(g.Glyph, 0u) << uint(ch);
        EXPECT_GT(g.Advance, 0) << uint(ch);
        EXPECT_TRUE(FamiliesWithChar(ch).contains(sf.FaceFile(g.Face))) << uint(ch) << " " << sf.FaceFile(g.Face).toStdString();
    }
    // Latin stays in the face itself.
    EXPECT_EQ(sf.Glyph(U'a').Face, 0);
    // Nothing has a private-use character: the face's own missing-glyph box.
    EXPECT_EQ(sf.Glyph(U'\uE123').Face, 0);
    EXPECT_EQ(sf.Glyph(U'\uE123').Glyph, 0u);
    // Control characters, lone surrogates and values beyond Unicode never go to a fallback face.
    for (char32_t ch : {char32_t(0x1F), char32_t(0x98), char32_t(0xD800), char32_t(0x110000), char32_t(0xFFFFFFFF)}) {
        EXPECT_EQ(sf.Glyph(ch).Face, 0) << uint(ch);
        EXPECT_EQ(sf.Glyph(ch).Advance, sf.Glyph(U'\uE123').Advance) << uint(ch);
    }
}

TEST(FontFactoryTest, GlyphBoxes)
{
    TScaledFont &sf = TFontFactory::Instance().Get(MakeFont("Times New Roman", -100));
    const TGlyphMetrics plus = sf.GlyphMetrics(U'+');
    const TGlyphMetrics under = sf.GlyphMetrics(U'_');
    // "+" stands on the baseline inside its cell; "_" is a thin bar below the baseline.
    EXPECT_GT(plus.BlackBoxX, 40);
    EXPECT_NEAR(plus.BlackBoxX, plus.BlackBoxY, 1);
    EXPECT_GT(plus.OriginY, plus.BlackBoxY);
    EXPECT_GE(plus.OriginX, 0);
    EXPECT_LE(plus.OriginX + plus.BlackBoxX, plus.CellIncX);
    EXPECT_LT(under.OriginY, 0);
    EXPECT_GE(under.BlackBoxY, 1);
    EXPECT_LE(under.BlackBoxY, 8);
    // Small sizes still give a box at least one pixel high.
    EXPECT_GE(TFontFactory::Instance().Get(MakeFont("Times New Roman", -6)).GlyphMetrics(U'_').BlackBoxY, 1);
    const TGlyphMetrics space = sf.GlyphMetrics(U' ');
    EXPECT_EQ(space.BlackBoxX, 0);
    EXPECT_EQ(space.CellIncX, sf.Glyph(U' ').Advance);
    // An italic "f" hangs out to the right (negative C) and below the baseline.
    TScaledFont &italic = TFontFactory::Instance().Get(MakeFont("Times New Roman", -100, fsItalic));
    EXPECT_LT(italic.ABCWidths(U'f').abcC, 0);
    EXPECT_LT(italic.GlyphMetrics(U'f').OriginY - italic.GlyphMetrics(U'f').BlackBoxY, 0);
}

TEST(FontFactoryTest, SameRequestGivesTheCachedFont)
{
    auto &f = TFontFactory::Instance();
    TScaledFont &a = f.Get(MakeFont("Arial", -30));
    EXPECT_EQ(&a, &f.Get(MakeFont("arial", -30)));
    EXPECT_EQ(&a, &f.Get("Arial", 30, 0));
    EXPECT_NE(&a, &f.Get(MakeFont("Arial", -31)));
}
