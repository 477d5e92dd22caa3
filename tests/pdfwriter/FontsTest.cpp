// Fonts: faces written, embedded and subset; text read back by pdftotext; widths against FreeType.
#include "pdf/QorPdf.h"

#include "PdfTools.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Uses EXPECT because a function that returns a value cannot use ASSERT. After a failed save the
// path is still returned, and the tool checks that follow run on it.
std::string Save(TPdfDocument &doc, const std::string &name)
{
    std::string file = TempPath(name);
    EXPECT_TRUE(doc.SaveToFile(file)) << doc.LastError;
    return file;
}

// Writes one line of 14-point text at x = 50 in its own text block, so several calls can share a
// page at different heights. The ASSERT leaves only this helper, not the calling test, and in that
// case EndText is not reached.
void Text(TPdfDocument &doc, const char *family, std::u16string_view text, double y, uint8_t style = 0)
{
    TPdfCanvas &c = doc.Canvas();
    c.BeginText();
    ASSERT_NE(c.SetFont(family, style, false, -1, -1, 14), nullptr);
    c.SetTextMatrix(1, 0, 0, 1, 50, y);
    c.ShowText(text);
    c.EndText();
}

// Asks fontconfig which file it would use for a family. The answer is the best match and not
// necessarily the named family, so on a machine without that family the path belongs to some other
// face.
std::string FontFile(const char *family)
{
    FcPattern *p = FcNameParse(reinterpret_cast<const FcChar8 *>(family));
    // Both substitution steps have to run before FcFontMatch, which expects a pattern already
    // completed with the configuration's rules and the defaults.
    FcConfigSubstitute(nullptr, p, FcMatchPattern);
    FcDefaultSubstitute(p);
    FcResult r;
    FcPattern *m = FcFontMatch(nullptr, p, &r);
    FcChar8 *file = nullptr;
    FcPatternGetString(m, FC_FILE, 0, &file);
    // The string from FcPatternGetString belongs to the matched pattern, so it is copied before
    // that pattern is destroyed.
    std::string s(reinterpret_cast<char *>(file));
    FcPatternDestroy(m);
    FcPatternDestroy(p);
    return s;
}

} // namespace

TEST(PdfFonts, LatinAndCyrillicTextIsEmbeddedAndReadsBack)
{
    TPdfDocument doc;
    doc.EmbedTrueTypeFonts = true;
    doc.AddPage();
    // Latin and Cyrillic share one string, so a single ShowText call has to switch between a
    // simple face and a Unicode one. The parentheses delimit strings in PDF and must survive
    // escaping.
    Text(doc, "Times New Roman", u"Hello (world) \u041F\u0440\u0438\u0432\u0435\u0442 caf\u00E9", 700);
    Text(doc, "Arial", u"Bold \u0416", 650, 1);
    std::string file = Save(doc, "fonts.pdf");

    TToolResult check = RunTool("qpdf --check " + Quote(file));
    EXPECT_EQ(check.Code, 0) << check.Out;
    TToolResult text = RunTool("pdftotext -layout " + Quote(file) + " -");
    // pdftotext answers in UTF-8, so the Cyrillic word is expected as two bytes per letter: U+041F
    // comes back as D0 9F.
    EXPECT_NE(text.Out.find("Hello (world) \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 caf\xC3\xA9"), std::string::npos)
        << text.Out;
    EXPECT_NE(text.Out.find("Bold \xD0\x96"), std::string::npos) << text.Out;
    // every face embedded; the Unicode faces have ToUnicode maps
    TToolResult fonts = RunTool("pdffonts " + Quote(file));
    // Rows follow the column order of pdffonts: 0 name, 1 type, 2 encoding, 3 embedded, 4 subset,
    // 5 has a ToUnicode map.
    int rows = 0, cid = 0;
    for (auto &r : FontRows(fonts.Out)) {
        ++rows;
        EXPECT_EQ(r[3], "yes") << r[0];
        // embedded subsets are tagged "ABCDEF+"
        EXPECT_EQ(r[4], "yes") << r[0];
        // The size test comes first because it guards both the index 6 and the range of six
        // letters. Asking for more than 7 characters also demands a name after the plus sign.
        EXPECT_TRUE(r[0].size() > 7 && r[0][6] == '+' &&
                    std::all_of(r[0].begin(), r[0].begin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; }))
            << r[0];
        if (r[1] == "CID TrueType") {
            ++cid;
            EXPECT_EQ(r[2], "Identity-H");
            EXPECT_EQ(r[5], "yes") << r[0];
        }
    }
    // Two families were used and each needs two faces, a simple one for its Latin text and a CID
    // one for its Cyrillic: 2 x 2 = 4 rows, 2 of them CID.
    EXPECT_EQ(rows, 4) << fonts.Out;
    EXPECT_EQ(cid, 2);
    // The document asked for Times New Roman and Arial. The names found are those of the
    // substitutes, with the style appended after a comma.
    EXPECT_NE(fonts.Out.find("LiberationSerif"), std::string::npos);
    EXPECT_NE(fonts.Out.find("LiberationSans,Bold"), std::string::npos);
    // The nullpage device interprets the whole page and draws nothing, and -q silences the banner,
    // so whatever is still printed is a complaint about the file.
    EXPECT_EQ(RunTool("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=nullpage " + Quote(file)).Out, "");
}

TEST(PdfFonts, WidthsAreTheFontsAdvances)
{
    TPdfDocument doc;
    doc.AddPage();
    // Two letters that are far apart make the width array cover unused codes as well.
    Text(doc, "Times New Roman", u"AV", 700);
    std::string file = Save(doc, "widths.pdf");
    QJsonObject objs = QpdfObjects(file);
    QJsonObject font;
    for (auto it = objs.begin(); it != objs.end(); ++it) {
        // Objects that are not dictionaries turn into empty JSON objects here, so their subtype
        // compares as an empty string and they are passed over.
        QJsonObject v = it.value().toObject().value("value").toObject();
        if (v.value("/Subtype").toString() == "/TrueType")
            font = v;
    }
    ASSERT_FALSE(font.isEmpty());
    EXPECT_EQ(font.value("/FirstChar").toInt(), 'A');
    EXPECT_EQ(font.value("/LastChar").toInt(), 'V');
    QJsonArray widths = font.value("/Widths").toArray();
    // One entry for each code from 65 to 86, used or not, which makes 22.
    ASSERT_EQ(widths.size(), 'V' - 'A' + 1);
    FT_Library lib;
    FT_Init_FreeType(&lib);
    FT_Face face;
    ASSERT_EQ(FT_New_Face(lib, FontFile("Liberation Serif").c_str(), 0, &face), 0);
    for (char c : {'A', 'V'}) {
        // Without scaling, FreeType reports the advance in the font's own units, so no pixel size
        // has to be set and no hinting changes the value.
        FT_Load_Char(face, FT_ULong(c), FT_LOAD_NO_SCALE);
        // PDF widths are thousandths of the em. With 2048 units per em, an advance of 1479 gives
        // 1479 * 1000 / 2048 = 722.17, stored as 722.
        long expected = std::lround(face->glyph->advance.x * 1000.0 / face->units_per_EM);
        EXPECT_EQ(widths.at(c - 'A').toInt(), expected) << c;
    }
    EXPECT_EQ(widths.at(1).toInt(), 0); // 'B' unused
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    // no embedding asked for, no Unicode face needed
    EXPECT_EQ(RunTool("pdffonts " + Quote(file)).Out.find("CID"), std::string::npos);
    // The embedded and subset columns stand side by side, so this pattern would appear if a face
    // were both.
    EXPECT_EQ(RunTool("pdffonts " + Quote(file)).Out.find(" yes yes "), std::string::npos);
}

TEST(PdfFonts, IgnoreListAndManyWideCharacters)
{
    TPdfDocument doc;
    doc.EmbedTrueTypeFonts = true;
    // a listed substitute family, and a listed name the caller asked for (its face is a substitute)
    doc.EmbedIgnoreList().SetText("Liberation Sans\r\nCourier New\r\n");
    doc.AddPage();
    // Collects 96 Cyrillic, 24 Greek and 30 Latin Extended-A characters, 150 in all; the block
    // sizes checked below depend on this sum. U+03A2 is left out because it is an unassigned code.
    std::u16string many;
    for (char16_t c = 0x0400; c < 0x0400 + 96; ++c) // Cyrillic
        many += c;
    for (char16_t c = 0x0391; c < 0x0391 + 25; ++c) // Greek
        if (c != 0x03A2)
            many += c;
    for (char16_t c = 0x0100; c < 0x0100 + 30; ++c) // Latin Extended-A
        many += c;
    // Six lines of 25 characters. The index also serves as the vertical offset, so the lines stand
    // at 700, 675 and so on down to 575.
    for (size_t i = 0; i < many.size(); i += 25)
        Text(doc, "Times New Roman", std::u16string_view(many).substr(i, 25), 700 - double(i));
    Text(doc, "Arial", u"plain", 300);
    Text(doc, "Courier New", u"mono", 250);
    std::string file = Save(doc, "many.pdf");
    // the ToUnicode map: the whole code space, blocks of at most 99 entries
    std::string qdf = RunTool("qpdf --qdf --object-streams=disable " + Quote(file) + " -").Out;
    // The qdf form has its streams expanded, so the operators of the map can be searched as plain
    // text.
    EXPECT_NE(qdf.find("<0000> <FFFF>"), std::string::npos);
    // The 150 wide characters share one map, split into a full block of 99 and a rest of 51.
    EXPECT_NE(qdf.find("99 beginbfchar"), std::string::npos);
    EXPECT_NE(qdf.find("51 beginbfchar"), std::string::npos);
    TToolResult text = RunTool("pdftotext " + Quote(file) + " -");
    // Line breaks are folded into spaces and then all spaces are removed, which joins the six
    // lines again. This works because the source string holds no space itself.
    QString back = QString::fromUtf8(text.Out.c_str()).simplified().remove(' ');
    EXPECT_TRUE(back.contains(QString::fromStdU16String(many))) << text.Out;
    TToolResult fonts = RunTool("pdffonts " + Quote(file));
    for (auto &r : FontRows(fonts.Out)) {
        // Arial is drawn with Liberation Sans and Courier New with Liberation Mono, so these two
        // faces answer for the two entries of the ignore list. The Times New Roman faces are not
        // listed and must stay embedded.
        if (r[0] == "LiberationSans" || r[0] == "LiberationMono")
            EXPECT_EQ(r[3], "no") << "ignored family embedded: " << r[0];
        else
            EXPECT_EQ(r[3], "yes") << r[0];
    }
}

TEST(PdfFonts, MissingGlyphComesFromTheFallbackFamily)
{
    TPdfDocument doc;
    // The rest of the test relies on a fallback family having been found, so it stops here if
    // there is none.
    ASSERT_GE(doc.FontFallBackIndex, 0);
    doc.EmbedTrueTypeFonts = true;
    doc.AddPage();
    Text(doc, "Times New Roman", u"ok \u2713 done", 700); // the check mark is not in the serif face
    std::string file = Save(doc, "fallback.pdf");
    EXPECT_EQ(RunTool("qpdf --check " + Quote(file)).Code, 0);
    // The three parts must come back as one phrase although the middle one is set in another face,
    // so the text position has to carry on correctly across the switch.
    EXPECT_NE(RunTool("pdftotext " + Quote(file) + " -").Out.find("ok \xE2\x9C\x93 done"), std::string::npos);
    bool fallback = false;
    // A search inside the name is needed because an embedded subset has its tag in front of the
    // family.
    for (auto &r : FontRows(RunTool("pdffonts " + Quote(file)).Out))
        fallback |= r[0].find("DejaVuSans") != std::string::npos;
    EXPECT_TRUE(fallback);
}

TEST(PdfFonts, RecordedLogicalFontsChooseTheirFaces)
{
    TPdfDocument doc;
    doc.AddPage();
    TPdfCanvas &c = doc.Canvas();
    TPdfLogFont bold;
    bold.Height = -20;
    bold.Weight = 700;
    bold.PitchAndFamily = 1; // variable pitch
    bold.FaceName = u"Arial";
    // The cast gives null both for a missing font and for one that is not TrueType, so a single
    // assertion covers the two cases.
    auto *f1 = dynamic_cast<TPdfFontTrueType *>(c.SetFontFromLogFont(bold, 12));
    ASSERT_NE(f1, nullptr);
    EXPECT_EQ(f1->Style, 1);
    EXPECT_NE(f1->Name.find(",Bold"), std::string::npos) << f1->Name;
    // the font made for a logical font is found again by the logical font it was made from
    TPdfLogFont again = f1->LogFont;
    // Only the height differs from the stored logical font. It must not take part in the lookup,
    // since the size is passed separately.
    again.Height = -7;
    EXPECT_EQ(c.SetFontFromLogFont(again, 9), f1);
    // The size is kept on the page and not in the font, which is how one font object can serve 12
    // and 9 points.
    EXPECT_EQ(doc.Canvas().Page->FontSize, 9);
    // weight 600 counts as bold; italic and underline are style bits of their own
    TPdfLogFont semi = bold;
    semi.Weight = 600;
    semi.Italic = 1;
    semi.Underline = 1;
    auto *f2 = dynamic_cast<TPdfFontTrueType *>(c.SetFontFromLogFont(semi, 12));
    ASSERT_NE(f2, nullptr);
    // Bold is 1, italic 2 and underline 4, so the three together give 7.
    EXPECT_EQ(f2->Style, 1 | 2 | 4);
    // an unknown face of fixed pitch falls back to the fixed-width family
    TPdfLogFont mono;
    mono.FaceName = u"No Such Face 12345";
    mono.PitchAndFamily = 0; // fixed pitch, device sense
    auto *f3 = dynamic_cast<TPdfFontTrueType *>(c.SetFontFromLogFont(mono, 12));
    ASSERT_NE(f3, nullptr);
    auto *courier = dynamic_cast<TPdfFontTrueType *>(c.SetFont("Courier New", 0, false, -1, -1, 12));
    ASSERT_NE(courier, nullptr);
    // Compares the index of the face and not the font objects, because a font made from a logical
    // font may be a separate object that uses the same face.
    EXPECT_EQ(f3->TrueTypeFontsIndex, courier->TrueTypeFontsIndex);
}

TEST(PdfFonts, StandardFontsReplaceTheirFamilies)
{
    TPdfDocument doc;
    doc.CharSet = 0; // ANSI: the standard fonts may stand in
    doc.StandardFontsReplace = true;
    doc.AddPage();
    // Styles are the same bits as above, so 3 selects bold italic. Short names such as "times"
    // must reach the same base family as the full ones. All five base names differ, which is why
    // five fonts are expected in the file.
    struct {
        const char *Family;
        uint8_t Style;
        const char *Base;
        int Ascent, Descent, Blank;
    } cases[] = {
        {"Times New Roman", 0, "Times-Roman", 891, -216, 250},
        {"times", 3, "Times-BoldItalic", 891, -216, 250},
        {"Arial", 0, "Helvetica", 905, -212, 278},
        {"Helvetica", 2, "Helvetica-Oblique", 905, -212, 278},
        {"Courier New", 1, "Courier-Bold", 833, -300, 600},
    };
    TPdfCanvas &c = doc.Canvas();
    for (auto &k : cases) {
        TPdfFont *f = c.SetFont(k.Family, k.Style, false, -1, -1, 12);
        ASSERT_NE(f, nullptr) << k.Family;
        EXPECT_FALSE(f->IsTrueType());
        EXPECT_EQ(f->Name, k.Base);
        EXPECT_EQ(f->Ascent, k.Ascent) << k.Base;
        EXPECT_EQ(f->Descent, k.Descent) << k.Base;
        EXPECT_EQ(f->GetAnsiCharWidth(" ", 0), k.Blank) << k.Base;
        EXPECT_EQ(c.SetFont(k.Family, k.Style, false, -1, -1, 12), f); // made once
        c.BeginText();
        c.SetTextMatrix(1, 0, 0, 1, 50, 700);
        c.ShowText(u"Ab\u0416"); // outside WinAnsi: '?'
        c.EndText();
    }
    std::string file = Save(doc, "standard.pdf");
    ASSERT_EQ(RunTool("qpdf --check " + Quote(file)).Code, 0);
    auto rows = FontRows(RunTool("pdffonts " + Quote(file)).Out);
    ASSERT_EQ(rows.size(), 5u);
    for (auto &r : rows) {
        EXPECT_EQ(r[1], "Type"); // "Type 1": the standard fonts, never embedded
        // The space in "Type 1" splits the type into two fields and shifts the later columns by
        // one, so this column is counted from the end of the row.
        EXPECT_EQ(r[r.size() - 4], "no");
    }
    EXPECT_NE(RunTool("pdftotext " + Quote(file) + " -").Out.find("Ab?"), std::string::npos);
}
