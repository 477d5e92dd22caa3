#include "platform/FontFiles.h"

#include "platform/FontFactory.h"

#include "../common/ToolRunner.h"

#include <gtest/gtest.h>

#include <algorithm>

TEST(FontFiles, TrueTypeFamiliesAndFacesAgreeWithFcMatch)
{
    const std::vector<std::string> families = InstalledTrueTypeFamilies();
    EXPECT_TRUE(std::is_sorted(families.begin(), families.end()));
    EXPECT_NE(std::find(families.begin(), families.end(), "Liberation Serif"), families.end());
    EXPECT_NE(std::find(families.begin(), families.end(), "Caladea"), families.end());

    struct Case {
        const char *family;
        bool bold, italic;
        const char *pattern;
    } cases[] = {{"Liberation Serif", false, false, "Liberation Serif:weight=80:slant=0"},
                 {"Liberation Serif", true, false, "Liberation Serif:weight=200:slant=0"},
                 {"Liberation Sans", true, true, "Liberation Sans:weight=200:slant=100"},
                 {"Caladea", false, true, "Caladea:weight=80:slant=100"}};
    for (const auto &c : cases) {
        std::optional<TFontFileRef> ref = FindTrueTypeFace(c.family, c.bold, c.italic);
        ASSERT_TRUE(ref) << c.family;
        const std::string expected =
            scx_test::RunTool(std::string("fc-match -f '%{file}' '") + c.pattern + ":fontformat=TrueType'", "");
        EXPECT_EQ(ref->File, expected) << c.pattern;
    }
}

// The PDF writer embeds the face that the canvas measured and drew, whatever name of the system a
// document uses; fontconfig's own tool confirms the face of the family the alias stands for.
TEST(FontFiles, EveryAliasEmbedsTheFaceTheCanvasDraws)
{
    for (const TFontAlias &a : FontFamilyAliases())
        for (int style = 0; style < 4; ++style) {
            const bool bold = style & 1, italic = style & 2;
            const std::string what = std::string(a.Name) + " " + std::to_string(style);
            std::optional<TFontFileRef> ref = FindTrueTypeFace(a.Name, bold, italic);
            ASSERT_TRUE(ref) << what;
            EXPECT_EQ(ref->Index, 0) << what;
            TScaledFont &drawn = TFontFactory::Instance().Get(a.Name, 40, TFontStyles((bold ? fsBold : 0) | (italic ? fsItalic : 0)));
            EXPECT_EQ(ref->File, drawn.FaceFile(0).toStdString()) << what;
            const std::string pattern = std::string(a.Family) + ":weight=" + (bold ? "200" : "80") + ":slant=" + (italic ? "100" : "0");
            EXPECT_EQ(ref->File, scx_test::RunTool("fc-match -f '%{file}' '" + pattern + "'", "")) << what;
        }
    // the table is matched ignoring case and outer blanks; other names stay as they are
    EXPECT_EQ(ResolveFontFamily("  tAHOMA "), "Liberation Sans");
    EXPECT_EQ(ResolveFontFamily("ms sans serif"), "Liberation Sans");
    EXPECT_EQ(ResolveFontFamily(" DejaVu Sans"), "DejaVu Sans");
    EXPECT_EQ(FindTrueTypeFace("tahoma", false, false)->File, FindTrueTypeFace("Liberation Sans", false, false)->File);
}

// Greek and Cyrillic, which Caladea lacks, are drawn from the Times face of the same style, as
// fontconfig names it, in every style.
TEST(FontFiles, CambriaTakesWhatCaladeaLacksFromTheTimesFace)
{
    for (int style = 0; style < 4; ++style) {
        const bool bold = style & 1, italic = style & 2;
        TScaledFont &sf = TFontFactory::Instance().Get("Cambria", 40, TFontStyles((bold ? fsBold : 0) | (italic ? fsItalic : 0)));
        const std::string times = scx_test::RunTool(std::string("fc-match -f '%{file}' 'Liberation Serif:weight=") +
                                                        (bold ? "200" : "80") + ":slant=" + (italic ? "100" : "0") + "'",
                                                    "");
        for (char32_t ch : {U'π', U'α', U'φ', U'ξ', U'Ω', U'Ж', U'я'}) {
            const TGlyphRef &g = sf.Glyph(ch);
            EXPECT_NE(g.Glyph, 0u) << style << " " << uint(ch);
            EXPECT_EQ(sf.FaceFile(g.Face).toStdString(), times) << style << " " << uint(ch);
        }
        EXPECT_EQ(sf.Glyph(U'a').Face, 0); // Latin stays in Caladea
    }
}
