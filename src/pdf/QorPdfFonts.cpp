// Fonts: standard Type1 fonts, TrueType fonts in a WinAnsi face and a Unicode (Type0) face,
// their widths from the font tables (FreeType), and embedding with subsetting (HarfBuzz).
#include "pdf/QorPdf.h"
#include "pdf/QorPdfPrivate.h"
#include "pdf/QorZip.h"

#include "platform/AnsiString.h"
#include "platform/FontFactory.h"
#include "platform/FontFiles.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_ADVANCES_H
#include <hb.h>
#if __has_include(<hb-subset.h>)
#include <hb-subset.h>
// Set only where the HarfBuzz subsetting header exists. Without it FontFileData skips its subset
// branch and falls back to the whole font, so subsetMade stays false and the font name gets no
// subset tag.
#define QORPDF_HAS_SUBSET 1
#endif

#include <algorithm>
#include <charconv>
#include <cctype>
#include <cmath>
#include <mutex>

using namespace qorpdf;

namespace {

// Created on first use; the initialisation of a function-local static is thread-safe. The library
// is never released, so faces held in static caches can still call FT_Done_Face while the program
// is shutting down.
FT_Library FreeType()
{
    static FT_Library lib = [] {
        FT_Library l = nullptr;
        FT_Init_FreeType(&l);
        return l;
    }();
    return lib;
}

std::string Lower(std::string_view s)
{
    std::string r(s);
    // The cast to uint8_t matters: std::tolower is undefined for negative values, which plain char
    // gives for bytes above 127 on many platforms. Folding works byte by byte.
    for (char &c : r)
        c = char(std::tolower(uint8_t(c)));
    return r;
}

bool IsAscii(std::string_view s)
{
    return std::all_of(s.begin(), s.end(), [](char c) { return uint8_t(c) < 128; });
}

} // namespace

std::vector<std::string> qorpdf::EnumerateFontFamilies()
{
    return InstalledTrueTypeFamilies();
}

// ---------------------------------------------------------------------------------------------
// Faces

struct TPdfFontTrueType::TFace {
    // Null when no font file was found or FreeType couldn't open it. The TFace object itself still
    // exists then, so code has to test this member and not just the pointer to the TFace.
    FT_Face Face = nullptr;
    std::string File;
    int Index = 0;
    int UnitsPerEm = 1000;
    // True when the file holds several faces. Such a file can't be embedded as it is, so
    // FontFileData rebuilds the one face from its tables.
    bool Collection = false;
    // Set when the face has no Unicode character map but does have a Microsoft symbol map. GlyphOf
    // then also tries the codes from U+F000 up.
    bool Symbol = false;
    // Glyph id to character, filled on first need by GetGlyphCharIndex and kept for the life of
    // the face. ReverseBuilt marks it as done, so a face that yields no entries isn't walked
    // again.
    std::map<uint16_t, char32_t> Reverse;
    bool ReverseBuilt = false;
    ~TFace()
    {
        if (Face)
            FT_Done_Face(Face);
    }
    // Converts font units to the thousandths of an em that PDF widths use, rounding to nearest.
    // With 2048 units per em, 1024 becomes 500 and 1854 becomes 905.
    int Scale(long units) const { return int(std::lround(double(units) * 1000.0 / UnitsPerEm)); }
    // Glyph 0 is the missing-glyph slot, so callers read 0 as "this face doesn't have the
    // character".
    uint16_t Glyph(char32_t c) const { return Face ? uint16_t(FT_Get_Char_Index(Face, c)) : 0; }
    int Advance(uint16_t gid) const
    {
        FT_Fixed adv = 0;
        // FT_LOAD_NO_SCALE returns the advance in font units, which is what Scale expects and
        // needs no pixel size set on the face. A nonzero result is an error and yields width 0.
        if (!Face || FT_Get_Advance(Face, gid, FT_LOAD_NO_SCALE, &adv))
            return 0;
        return Scale(adv);
    }
};

namespace {
// Never returns a null pointer: if the lookup or the opening fails, the result has a null Face and
// the default 1000 units per em. In style, bit 1 is bold and bit 2 italic; higher bits don't
// affect which file is chosen.
std::shared_ptr<TPdfFontTrueType::TFace> OpenFace(const std::string &family, uint8_t style)
{
    auto face = std::make_shared<TPdfFontTrueType::TFace>();
    if (std::optional<TFontFileRef> ref = FindTrueTypeFace(family, style & 1, style & 2)) {
        face->File = ref->File;
        face->Index = ref->Index;
    }
    if (!face->File.empty() && FT_New_Face(FreeType(), face->File.c_str(), face->Index, &face->Face) == 0) {
        // Scale divides by this value, so a face that reports 0 units per em gets 1000 instead.
        face->UnitsPerEm = face->Face->units_per_EM ? face->Face->units_per_EM : 1000;
        face->Collection = face->Face->num_faces > 1;
        // The Unicode map is preferred. The symbol map is selected only when there is none, and
        // FT_Get_Char_Index then works on whichever map was chosen last.
        bool unicode = FT_Select_Charmap(face->Face, FT_ENCODING_UNICODE) == 0;
        if (!unicode && FT_Select_Charmap(face->Face, FT_ENCODING_MS_SYMBOL) == 0)
            face->Symbol = true;
    } else
        face->Face = nullptr;
    return face;
}

// Widths of the standard fonts, taken from their metric-compatible faces.
std::shared_ptr<TPdfFontTrueType::TFace> StandardFace(int family, int style)
{
    static std::mutex mu;
    static std::map<int, std::shared_ptr<TPdfFontTrueType::TFace>> cache;
    std::lock_guard lock(mu);
    // Four styles per family make the key unique: family 1 with style 2 gives 6. A failed lookup
    // is cached too, as a TFace without a Face, so the font search isn't repeated for every new
    // font object.
    int key = family * 4 + style;
    auto &f = cache[key];
    if (!f) {
        static const char *fams[] = {"Liberation Serif", "Liberation Sans", "Liberation Mono"};
        f = OpenFace(fams[family], uint8_t(style));
    }
    return f;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// TPdfFont

TPdfFont::TPdfFont(TPdfXref &xref, std::string_view name) : Name(name)
{
    auto *d = xref.Adopt(new TPdfDictionary(&xref));
    SetData(d);
}

int TPdfFont::GetAnsiCharWidth(std::string_view, int) const { return 0; }

// The width table starts at character 32, so 'A' (65) is read from slot 33. An index outside the
// text, a control character or an empty table gives DefaultWidth.
int TPdfFontWinAnsi::GetAnsiCharWidth(std::string_view text, int index) const
{
    if (index < 0 || size_t(index) >= text.size())
        return DefaultWidth;
    uint8_t b = uint8_t(text[size_t(index)]);
    if (WinAnsiWidths.empty() || b < 32)
        return DefaultWidth;
    return WinAnsiWidths[b - 32];
}

// familyStyle is family * 4 + style, so 6 means family 1, style 2: Helvetica-Oblique. The
// constructor doesn't register the font; the caller passes it to RegisterFont, which gives it its
// resource name and takes ownership.
TPdfFontType1::TPdfFontType1(TPdfXref &xref, int familyStyle) : TPdfFontWinAnsi(xref, "")
{
    static const char *names[12] = {"Times-Roman", "Times-Bold", "Times-Italic", "Times-BoldItalic",
                                    "Helvetica", "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique",
                                    "Courier", "Courier-Bold", "Courier-Oblique", "Courier-BoldOblique"};
    // The clamp keeps the index within the twelve names; family and style are derived from the
    // clamped value further down.
    familyStyle = std::clamp(familyStyle, 0, 11);
    Name = names[familyStyle];
    Data->AddItemName("Type", "Font");
    Data->AddItemName("Subtype", "Type1");
    Data->AddItemName("Encoding", "WinAnsiEncoding");
    Data->AddItemInteger("FirstChar", 32);
    Data->AddItemInteger("LastChar", 255);
    Data->AddItemName("BaseFont", Name);
    int family = familyStyle / 4;
    // 224 slots cover characters 32 to 255. The value 600 is right for every Courier character and
    // remains as the estimate for the other families when no matching face is installed.
    WinAnsiWidths.assign(224, 600);
    if (family == 2) {
        DefaultWidth = 600;
        Ascent = 833;
        Descent = -300;
    } else {
        auto face = StandardFace(family, familyStyle % 4);
        // Without a face no Widths array is written, and the 600 defaults serve for measuring
        // only.
        if (face->Face) {
            Ascent = face->Scale(face->Face->ascender);
            Descent = face->Scale(face->Face->descender);
            auto *widths = new TPdfArray(nullptr);
            for (int c = 32; c < 256; ++c) {
                int w = face->Advance(face->Glyph(WinAnsiToUnicode(uint8_t(c))));
                WinAnsiWidths[size_t(c - 32)] = uint16_t(w);
                widths->AddItem(new TPdfNumber(w));
            }
            Data->AddItem("Widths", widths, true);
            DefaultWidth = WinAnsiWidths[0];
        }
    }
    FirstChar = 32;
    LastChar = 255;
}

// ---------------------------------------------------------------------------------------------
// TrueType

TPdfFontTrueType::TPdfFontTrueType(TPdfDocument *doc, TPdfFontTrueType *winAnsiFace, const std::string &family,
                                   uint8_t style, int familyIndex, uint8_t charSet)
    : TPdfFontWinAnsi(doc->Xref(), ""), Doc(doc)
{
    // Stored one higher than the index into the document's family list. GetRegisteredTrueTypeFont
    // adds 1 before comparing and CreateUnicodeFont subtracts 1 again, so all three have to change
    // together.
    TrueTypeFontsIndex = familyIndex + 1;
    Style = style;
    CharSetValue = charSet;
    FamilyName = family;
    LogFont.Height = -1000;
    // Only 400 or 700 is ever stored. A lookup by log font with another weight, say 600, therefore
    // finds nothing and SetFontFromLogFont goes on to SetFont, which treats it as bold.
    LogFont.Weight = style & 1 ? 700 : 400;
    LogFont.Italic = style & 2 ? 1 : 0;
    LogFont.Underline = style & 4 ? 1 : 0;
    LogFont.StrikeOut = style & 8 ? 1 : 0;
    LogFont.CharSet = charSet;
    LogFont.FaceName = qor::Utf8ToWideString(family);
    // A null winAnsiFace builds the primary WinAnsi face, which loads the font file, measures it
    // and creates the descriptor. Otherwise this becomes the Unicode partner of the given face and
    // takes all of that over from it.
    if (!winAnsiFace) {
        WinAnsiFont = this;
        // Must come before the widths and the descriptor, since GlyphOf, Advance and Scale all
        // read from this face.
        Face = OpenFace(family, style);
        // base font name
        std::string base;
        if (IsAscii(family))
            base = family;
        else if (Face->Face && FT_Get_Postscript_Name(Face->Face))
            base = FT_Get_Postscript_Name(Face->Face);
        std::string clean;
        // Only printable ASCII without the space is kept, so "Times New Roman" in bold ends up as
        // "TimesNewRoman,Bold".
        for (char c : base)
            if (uint8_t(c) >= 33 && uint8_t(c) <= 126)
                clean += c;
        // A non-ASCII family adds the checksum of its name as eight hex digits. This keeps
        // families apart when their PostScript names are missing or the same.
        if (!IsAscii(family)) {
            const uint32_t crc = qor::Crc32OfText(family);
            clean += qor::BinToHexDisplayLower(&crc, sizeof crc);
        }
        if ((style & 3) == 3)
            clean += ",BoldItalic";
        else if (style & 2)
            clean += ",Italic";
        else if (style & 1)
            clean += ",Bold";
        Name = clean;
        Data->AddItemName("Type", "Font");
        Data->AddItemName("BaseFont", Name);
        Data->AddItemName("Subtype", "TrueType");
        Data->AddItemName("Encoding", "WinAnsiEncoding");
        WinAnsiWidths.assign(224, 0);
        IsSymbolFont = Face->Symbol;
        FixedWidth = Face->Face && FT_IS_FIXED_WIDTH(Face->Face);
        for (int c = 32; c < 256; ++c)
            WinAnsiWidths[size_t(c - 32)] = uint16_t(Face->Advance(GlyphOf(WinAnsiToUnicode(uint8_t(c)))));
        DefaultWidth = WinAnsiWidths[0];
        // In a fixed-width face every slot takes the width of the space, including characters the
        // face has no glyph for. PrepareForSaving relies on this when it leaves out the per-glyph
        // widths of the Unicode face.
        if (FixedWidth)
            std::fill(WinAnsiWidths.begin(), WinAnsiWidths.end(), DefaultWidth);
        FontDescriptor = doc->Xref().Adopt(new TPdfDictionary(&doc->Xref()));
        // The descriptor isn't complete yet: PrepareForSaving may still change FontName and add
        // FontFile2, so it must not be written out before that.
        FontDescriptor->DeferredWrite = true;
        FontDescriptor->AddItemName("Type", "FontDescriptor");
        FontDescriptor->AddItemName("FontName", Name);
        int ascent = 0, descent = 0, italic = 0;
        std::array<int, 4> bbox{};
        if (Face->Face) {
            ascent = Face->Scale(Face->Face->ascender);
            descent = Face->Scale(Face->Face->descender);
            // The angle is a 16.16 fixed-point number, so -786432 becomes -12. Faces without a
            // post table keep 0.
            if (auto *post = static_cast<TT_Postscript *>(FT_Get_Sfnt_Table(Face->Face, FT_SFNT_POST)))
                italic = int(std::lround(double(post->italicAngle) / 65536.0));
            bbox = {Face->Scale(Face->Face->bbox.xMin), Face->Scale(Face->Face->bbox.yMin),
                    Face->Scale(Face->Face->bbox.xMax), Face->Scale(Face->Face->bbox.yMax)};
        }
        FontDescriptor->AddItemInteger("Ascent", ascent);
        FontDescriptor->AddItemInteger("CapHeight", 666);
        FontDescriptor->AddItemInteger("Descent", descent);
        FontDescriptor->AddItemInteger("ItalicAngle", italic);
        FontDescriptor->AddItemInteger("StemV", 87);
        // Marks the face as symbolic (4) or nonsymbolic (32). Either the requested character set
        // or the face's own character map can make it symbolic.
        FontDescriptor->AddItemInteger("Flags", charSet == SYMBOL_CHARSET || IsSymbolFont ? 4 : 32);
        FontDescriptor->AddItem("FontBBox", TPdfArray::CreateNumbers(nullptr, {bbox[0], bbox[1], bbox[2], bbox[3]}));
        Data->AddItem("FontDescriptor", FontDescriptor);
        Ascent = ascent;
        Descent = descent;
    } else {
        WinAnsiFont = winAnsiFace;
        // The two faces point at each other, and WinAnsiFont leads to the primary from either one.
        // The record of used wide characters lives only on the primary.
        winAnsiFace->UnicodeFont = this;
        UnicodeFont = this;
        IsUnicode = true;
        Face = winAnsiFace->Face;
        Name = winAnsiFace->Name;
        Data->AddItemName("Type", "Font");
        Data->AddItemName("BaseFont", Name);
        Data->AddItemName("Subtype", "Type0");
        Data->AddItemName("Encoding", "Identity-H");
        FixedWidth = winAnsiFace->FixedWidth;
        DefaultWidth = winAnsiFace->DefaultWidth;
        Ascent = winAnsiFace->Ascent;
        Descent = winAnsiFace->Descent;
        IsSymbolFont = winAnsiFace->IsSymbolFont;
        // Both faces share one descriptor, so the font file embedded by the WinAnsi face serves
        // the Unicode face as well.
        FontDescriptor = winAnsiFace->FontDescriptor;
        WinAnsiWidths = winAnsiFace->WinAnsiWidths;
    }
    // The document's font list owns the object from here on, so code that creates a
    // TPdfFontTrueType must not delete it. The primary is registered before its Unicode partner,
    // because the partner's constructor needs it.
    doc->RegisterFont(this);
}

TPdfFontTrueType::~TPdfFontTrueType() = default;

uint16_t TPdfFontTrueType::GlyphOf(char32_t c) const
{
    if (!Face)
        return 0;
    uint16_t g = Face->Glyph(c);
    if (!g && Face->Symbol && c <= 0xFFFF) { // the byte of the document's code page at U+F000
        std::string b;
        qor::TQorAnsiConvert::Engine(Doc ? uint32_t(Doc->CodePage) : 0)
            ->WideToAnsiBuffer(b, std::u16string(1, char16_t(c)));
        // A '?' can also be what the conversion gives for a character the code page lacks, so it
        // counts only when the character really is '?'. For example, byte 0xB7 is looked up as
        // U+F0B7.
        if (b.size() == 1 && (b[0] != '?' || c == U'?'))
            g = Face->Glyph(0xF000 + char32_t(uint8_t(b[0])));
    }
    return g;
}

// Can be called on either face and as often as needed: the partner is created once. The result of
// new isn't lost, since the constructor links it to the WinAnsi face and registers it with the
// document.
void TPdfFontTrueType::CreateUnicodeFont()
{
    if (!WinAnsiFont->UnicodeFont)
        new TPdfFontTrueType(Doc, WinAnsiFont, FamilyName, Style, TrueTypeFontsIndex - 1, CharSetValue);
}

// UsedWide stays sorted by character, and UsedWideGlyph holds the glyph and width at the same
// index. With 0x0410 and 0x0430 present, adding 0x0420 returns 1 and moves 0x0430 to 2, so a
// returned index is good only until the next insertion.
int TPdfFontTrueType::FindOrAddUsedWideChar(char16_t c)
{
    TPdfFontTrueType *w = WinAnsiFont;
    auto it = std::lower_bound(w->UsedWide.begin(), w->UsedWide.end(), uint16_t(c));
    // Taken before the insertion, which invalidates the iterator; the second vector needs the same
    // position.
    size_t i = size_t(it - w->UsedWide.begin());
    if (it != w->UsedWide.end() && *it == c)
        return int(i);
    TUsedWide u;
    // A character without a glyph is recorded too, with glyph 0 and width 0. PrepareForSaving
    // skips such entries when it writes the widths and the ToUnicode map.
    u.Glyph = GlyphOf(c);
    u.Width = u.Glyph ? uint16_t(FixedWidth ? DefaultWidth : Face->Advance(u.Glyph)) : 0;
    w->UsedWide.insert(it, uint16_t(c));
    w->UsedWideGlyph.insert(w->UsedWideGlyph.begin() + long(i), u);
    return int(i);
}

// Measuring has a side effect: a character outside WinAnsi, or any character of a symbol font, is
// recorded as used and so goes into the saved widths and the subset as well.
int TPdfFontTrueType::GetWideCharWidth(char16_t c)
{
    int b = UnicodeToWinAnsi(c);
    if (b >= 0 && !IsSymbolFont)
        return b < 32 || WinAnsiWidths.empty() ? DefaultWidth : WinAnsiWidths[size_t(b - 32)];
    return WinAnsiFont->UsedWideGlyph[size_t(FindOrAddUsedWideChar(c))].Width;
}

// Makes sure a glyph shown by its id has a character on record, so that its width, its text
// mapping and its outline are saved. Returns 0 if no character of the face leads to the glyph.
uint16_t TPdfFontTrueType::GetGlyphCharIndex(uint16_t glyph)
{
    TPdfFontTrueType *w = WinAnsiFont;
    for (auto &u : w->UsedWideGlyph)
        if (u.Glyph == glyph)
            return glyph;
    if (!Face || !Face->Face)
        return 0;
    if (!Face->ReverseBuilt) {
        FT_UInt gid;
        FT_ULong cc = FT_Get_First_Char(Face->Face, &gid);
        while (gid) {
            // FreeType walks the characters in ascending order and the first one found is kept, so
            // a glyph shared by several characters maps to the lowest. Codes from 0x10000 up are
            // skipped, since the used list holds 16-bit characters.
            if (cc < 0x10000 && !Face->Reverse.count(uint16_t(gid)))
                Face->Reverse[uint16_t(gid)] = char32_t(cc);
            cc = FT_Get_Next_Char(Face->Face, cc, &gid);
        }
        Face->ReverseBuilt = true;
    }
    auto it = Face->Reverse.find(glyph);
    if (it == Face->Reverse.end())
        return 0;
    int i = FindOrAddUsedWideChar(char16_t(it->second));
    return w->UsedWideGlyph[size_t(i)].Glyph;
}

namespace {
// The face as a standalone font file: a subset keeping the used characters with their glyph
// ids, or the whole face; a member of a collection is always taken out of it alone.
std::string FontFileData(TPdfFontTrueType::TFace &face, const std::vector<uint32_t> &unicodes,
                         const std::vector<uint32_t> &glyphs, bool subset, bool &subsetMade)
{
    subsetMade = false;
    hb_blob_t *blob = hb_blob_create_from_file_or_fail(face.File.c_str());
    if (!blob)
        return {};
    hb_face_t *hf = hb_face_create(blob, unsigned(face.Index));
    hb_blob_t *out = nullptr;
#ifdef QORPDF_HAS_SUBSET
    if (subset) {
        if (hb_subset_input_t *in = hb_subset_input_create_or_fail()) {
            hb_set_t *u = hb_subset_input_unicode_set(in);
            for (uint32_t c : unicodes)
                hb_set_add(u, c);
            hb_set_t *g = hb_subset_input_glyph_set(in);
            for (uint32_t gid : glyphs)
                hb_set_add(g, gid);
            // The page content stores glyph ids directly, so the subset must not renumber them;
            // otherwise text already written would show other glyphs.
            hb_subset_input_set_flags(in, HB_SUBSET_FLAGS_RETAIN_GIDS);
            if (hb_face_t *sub = hb_subset_or_fail(hf, in)) {
                out = hb_face_reference_blob(sub);
                subsetMade = true;
                hb_face_destroy(sub);
            }
            hb_subset_input_destroy(in);
        }
    }
#else
    (void)unicodes;
    (void)glyphs;
    (void)subset;
#endif
    // Reached when no subset was asked for, when subsetting isn't compiled in, or when HarfBuzz
    // couldn't make one.
    if (!out) {
        if (face.Collection) {
            hb_face_t *builder = hb_face_builder_create();
            hb_tag_t tags[64];
            unsigned count = 64, start = 0;
            unsigned total = hb_face_get_table_tags(hf, 0, &count, tags);
            (void)total;
            // Tags arrive in batches of up to 64, and count is both the room offered and the
            // number received. A face with 70 tables gives 64, then 6, then 0, which ends the
            // loop.
            while (count > 0) {
                for (unsigned i = 0; i < count; ++i) {
                    hb_blob_t *t = hb_face_reference_table(hf, tags[i]);
                    hb_face_builder_add_table(builder, tags[i], t);
                    hb_blob_destroy(t);
                }
                start += count;
                count = 64;
                hb_face_get_table_tags(hf, start, &count, tags);
            }
            out = hb_face_reference_blob(builder);
            hb_face_destroy(builder);
        } else
            out = hb_blob_reference(blob);
    }
    unsigned len = 0;
    const char *data = hb_blob_get_data(out, &len);
    // The bytes are copied here because they belong to the blob, which is released right after.
    std::string r(data ? data : "", data ? len : 0);
    hb_blob_destroy(out);
    hb_face_destroy(hf);
    hb_blob_destroy(blob);
    return r;
}
} // namespace

// Completes the dictionaries once the used characters are known. The Unicode face writes its
// descendant font, glyph widths and ToUnicode map; the WinAnsi face writes its width range and
// embeds the font file for both.
void TPdfFontTrueType::PrepareForSaving()
{
    TPdfFontTrueType *w = WinAnsiFont;
    if (IsUnicode) {
        auto cidOwned = std::make_unique<TPdfDictionary>(&Doc->Xref());
        TPdfDictionary *cid = cidOwned.get();
        cid->AddItemName("Type", "Font");
        cid->AddItemName("Subtype", "CIDFontType2");
        // Copies Name as it stands now. Subsetting in the WinAnsi face changes that name, so the
        // tag appears here only if the WinAnsi face was prepared first, which is also the order in
        // which the two are registered.
        cid->AddItemName("BaseFont", Name);
        if (Doc->PdfA1)
            cid->AddItemName("CIDToGIDMap", "Identity");
        auto info = std::make_unique<TPdfDictionary>(&Doc->Xref());
        info->AddItemInteger("Supplement", 0);
        info->AddItemText("Ordering", "Identity");
        info->AddItemText("Registry", "Adobe");
        cid->AddItem("CIDSystemInfo", info.release());
        cid->AddItemInteger("DW", w->DefaultWidth);
        // A fixed-width face needs only DW. Otherwise each used glyph gets its own entry: glyph 36
        // with width 722 is written as 36[722].
        if (!FixedWidth) {
            std::string arr = "[";
            for (auto &u : w->UsedWideGlyph)
                if (u.Glyph)
                    arr += std::to_string(u.Glyph) + "[" + std::to_string(u.Width) + "]";
            arr += "]";
            cid->AddItem("W", new TPdfRawText(arr));
        }
        cid->AddItem("FontDescriptor", w->FontDescriptor);
        Doc->Xref().Adopt(cidOwned.release());
        auto desc = std::make_unique<TPdfArray>(&Doc->Xref());
        desc->AddItem(cid);
        Data->AddItem("DescendantFonts", desc.release());
        // ToUnicode: the code space covers every two-byte code.
        auto *tu = new TPdfStream(Doc);
        std::string cmap = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n/CIDSystemInfo\n<<\n/Registry (" +
                           ShortCutName + "+0)\n/Ordering (UCS)\n/Supplement 0\n>> def\n/CMapName /" + ShortCutName +
                           "+0 def\n/CMapType 2 def\n1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
        // The map runs from glyph to character, because under Identity-H the codes in the page
        // content are glyph ids.
        std::vector<std::pair<uint16_t, uint16_t>> pairs;
        for (size_t i = 0; i < w->UsedWide.size(); ++i)
            if (w->UsedWideGlyph[i].Glyph)
                pairs.emplace_back(w->UsedWideGlyph[i].Glyph, w->UsedWide[i]);
        auto hex4 = [](uint16_t v) { return qor::BinToHexDisplay(&v, sizeof v); };
        // A bfchar block may hold at most 100 entries, so the pairs are split: 250 of them give
        // blocks of 99, 99 and 52.
        for (size_t i = 0; i < pairs.size(); i += 99) {
            size_t n = std::min<size_t>(99, pairs.size() - i);
            cmap += std::to_string(n) + " beginbfchar\n";
            for (size_t k = i; k < i + n; ++k)
            {
                cmap += '<';
                cmap += hex4(pairs[k].first);
                cmap += "> <";
                cmap += hex4(pairs[k].second);
                cmap += ">\n";
            }
            cmap += "endbfchar\n";
        }
        cmap += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend";
        tu->Writer->Add(cmap);
        Data->AddItem("ToUnicode", tu);
        return;
    }
    // WinAnsi face
    int first = -1, last = -1;
    // Finds the lowest and highest used character, so that Widths covers only that range. Using
    // just 'A' and 'C' gives 65 to 67, with 0 written for the unused 'B'.
    for (int c = 32; c < 256; ++c)
        if (UsedWinAnsi[size_t(c)]) {
            if (first < 0)
                first = c;
            last = c;
        }
    if (first < 0) // an unused face still needs its widths
        first = last = 32;
    FirstChar = first;
    LastChar = last;
    Data->AddItemInteger("FirstChar", first);
    Data->AddItemInteger("LastChar", last);
    std::string widths = "[";
    for (int c = first; c <= last; ++c) {
        // When first equals last the real width is written even if the character wasn't used; this
        // is the case of a face with no WinAnsi text, which falls back to the space.
        widths += UsedWinAnsi[size_t(c)] || first == last ? std::to_string(WinAnsiWidths[size_t(c - 32)]) : std::string("0");
        widths += ' ';
    }
    widths += "]";
    Data->AddItem("Widths", new TPdfRawText(widths));
    // Never embedded when the family is listed, or when every name it was asked by is.
    auto &ignore = Doc->EmbedIgnoreList();
    // One font can be reached under several names. If it was asked for under two and only one is
    // listed, it is still embedded, unless the family name itself is on the list.
    bool ignored = ignore.IndexOf(FamilyName) >= 0 ||
                   (!AskedNames.empty() && std::all_of(AskedNames.begin(), AskedNames.end(),
                                                       [&](const std::string &n) { return ignore.IndexOf(n) >= 0; }));
    // PDF/A output embeds the font whatever the embedding option and the ignore list say.
    if (!(Doc->PdfA1 || (Doc->EmbedTrueTypeFonts && !ignored)) || !Face || !Face->Face)
        return;
    std::vector<uint32_t> unicodes, glyphs;
    for (int c = 32; c < 256; ++c)
        if (UsedWinAnsi[size_t(c)])
            unicodes.push_back(WinAnsiToUnicode(uint8_t(c)));
    // Wide characters are requested by glyph id as well as by character. In a symbol font the
    // glyph may have been found through a U+F000 code, so the character alone wouldn't keep it in
    // the subset.
    for (size_t i = 0; i < UsedWide.size(); ++i) {
        unicodes.push_back(UsedWide[i]);
        glyphs.push_back(UsedWideGlyph[i].Glyph);
    }
    bool subsetMade = false;
    std::string data = FontFileData(*Face, unicodes, glyphs, !Doc->EmbedWholeTrueTypeFonts, subsetMade);
    if (data.empty())
        return;
    if (subsetMade) {
        // A subset is named with a tag of six capitals drawn from what it keeps.
        uint32_t h = qor::Crc32OfText(Name);
        for (uint32_t g : glyphs)
            h = h * 31u + g;
        for (uint32_t u : unicodes)
            h = h * 131u + u;
        std::string tag;
        // Takes the base-26 digits of the hash, lowest first: 27 gives BBAAAA. The same font with
        // the same used characters gets the same tag on every save.
        for (int i = 0; i < 6; ++i, h /= 26)
            tag += char('A' + h % 26);
        Name = tag + "+" + Name;
        Data->AddItemName("BaseFont", Name);
        FontDescriptor->AddItemName("FontName", Name);
        // The Unicode face refers to the same embedded file, so it has to carry the same tagged
        // name.
        if (UnicodeFont && UnicodeFont != this) {
            UnicodeFont->Name = Name;
            UnicodeFont->Data->AddItemName("BaseFont", Name);
        }
    }
    FontFile2 = new TPdfStream(Doc);
    FontFile2->Attributes->AddItemInteger("Length1", int(data.size()));
    FontFile2->Writer->Add(data);
    FontDescriptor->AddItem("FontFile2", FontFile2);
}

// ---------------------------------------------------------------------------------------------
// Document side

void TPdfDocument::RegisterFont(TPdfFont *font)
{
    char name[24] = "F";
    auto end = std::to_chars(name + 1, name + sizeof name, FontList.size()).ptr;
    // std::to_chars writes no terminating zero, so the length comes from the returned end pointer.
    font->ShortCutName = std::string(name, size_t(end - name));
    font->Data->AddItemName("Name", font->ShortCutName);
    FontList.emplace_back(font);
}

TPdfFont *TPdfDocument::GetRegisteredNotTrueTypeFont(std::string_view name) const
{
    for (auto &f : FontList)
        if (!f->IsTrueType() && f->Name == name)
            return f.get();
    return nullptr;
}

TPdfFontTrueType *TPdfDocument::GetRegisteredTrueTypeFont(int familyIndex, uint8_t style, uint8_t charSet) const
{
    for (auto &f : FontList)
        if (auto *t = dynamic_cast<TPdfFontTrueType *>(f.get()))
            if (!t->IsUnicode && t->TrueTypeFontsIndex == familyIndex + 1 && t->Style == style && t->CharSetValue == charSet)
                return t;
    return nullptr;
}

TPdfFontTrueType *TPdfDocument::GetRegisteredTrueTypeFont(const TPdfLogFont &lf) const
{
    for (auto &f : FontList)
        if (auto *t = dynamic_cast<TPdfFontTrueType *>(f.get())) {
            const TPdfLogFont &o = t->LogFont;
            if (!t->IsUnicode && o.Weight == lf.Weight && o.Italic == lf.Italic && o.Underline == lf.Underline &&
                o.StrikeOut == lf.StrikeOut && o.CharSet == lf.CharSet && o.FaceName == lf.FaceName)
                return t;
        }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Canvas text

TPdfFont *TPdfCanvas::SetFontFromLogFont(const TPdfLogFont &lf, double size)
{
    // The face name may carry a terminating zero and leftovers after it. It is cut there because
    // registered fonts store the bare family name; without a zero the whole name is kept.
    std::u16string face = lf.FaceName.substr(0, lf.FaceName.find(u'\0'));
    TPdfLogFont key = lf;
    key.FaceName = face;
    if (TPdfFontTrueType *font = GetDoc()->GetRegisteredTrueTypeFont(key)) {
        SetPDFFont(font, size);
        return font;
    }
    const uint8_t style =
        (lf.Weight >= 600 ? 1 : 0) | (lf.Italic ? 2 : 0) | (lf.Underline ? 4 : 0) | (lf.StrikeOut ? 8 : 0);
    return SetFont(Utf16ToAnsi(face), style, (lf.PitchAndFamily & 1) == 0, -1, lf.CharSet, size);
}

// Makes the font current on the page. A null font is ignored and leaves the current one in place,
// while a size outside 0 to 2000 throws before anything has changed.
void TPdfCanvas::SetPDFFont(TPdfFont *font, double size)
{
    if (!font)
        return;
    if (size < 0 || size > 2000)
        throw EPdfInvalidValue("SetFontSize");
    TPdfPage *page = GetPage();
    // Avoids writing the same font operator again, which lets ShowText call this before each run.
    if (page->Font == font && page->FontSize == size)
        return;
    // Adds the font to the page resources once, under the short name that the content stream
    // refers to.
    if (PageFontResources && !PageFontResources->ValueByName(font->ShortCutName))
        PageFontResources->AddItem(font->ShortCutName, font->Data);
    if (Contents)
        SetFontAndSize(font->ShortCutName, size);
    page->Font = font;
    page->FontSize = size;
}

// With a negative trueTypeIndex the font is looked up by name and made current. With an explicit
// index it is only found or created and returned, without touching the page; the fallback code
// depends on that. Returns null if no family can be found.
TPdfFont *TPdfCanvas::SetFont(std::string_view name, uint8_t style, bool fixedWidth, int trueTypeIndex, int charSet,
                              double size)
{
    TPdfDocument *doc = GetDoc();
    int index = trueTypeIndex;
    bool byName = trueTypeIndex < 0;
    if (byName) {
        std::string lname = Lower(name);
        if (doc->StandardFontsReplace && doc->CharSet == 0) {
            int family = lname == "times" || lname == "times new roman" ? 0
                         : lname == "helvetica" || lname == "arial"    ? 1
                         : lname == "courier" || lname == "courier new" ? 2
                                                                        : -1;
            if (family >= 0) {
                // Only bold and italic count for the standard fonts, so bold "Arial" gives 1 * 4 +
                // 1 = 5, Helvetica-Bold. The name list must stay in the same order as the one in
                // TPdfFontType1.
                int fs = family * 4 + (style & 3);
                TPdfFont *f = doc->GetRegisteredNotTrueTypeFont(
                    std::array<const char *, 12>{"Times-Roman", "Times-Bold", "Times-Italic", "Times-BoldItalic",
                                                 "Helvetica", "Helvetica-Bold", "Helvetica-Oblique",
                                                 "Helvetica-BoldOblique", "Courier", "Courier-Bold",
                                                 "Courier-Oblique", "Courier-BoldOblique"}[size_t(fs)]);
                if (!f) {
                    f = new TPdfFontType1(doc->Xref(), fs);
                    doc->RegisterFont(f);
                }
                SetPDFFont(f, size);
                return f;
            }
        }
        // Remembers the last resolved name, so repeated calls with the same font skip the search
        // through families and substitutes.
        if (name == LastFontName && LastFontIndex >= 0)
            index = LastFontIndex;
        else {
            auto find = [&](std::string_view n) {
                int i = doc->GetTrueTypeFontIndex(n);
                if (i < 0) // the platform's installed equivalent
                    i = doc->GetTrueTypeFontIndex(TFontFactory::ResolveFamily(n).toStdString());
                return i;
            };
            std::string utf8 = AnsiToUtf8(name);
            // Candidates are tried from closest to most general: the name or its installed
            // equivalent, Courier New for fixed pitch, a known family by prefix, the document's
            // fallback font, then Arial. For example, "Times Ten" falls under the TIMES prefix if
            // nothing closer exists.
            index = find(utf8);
            if (index < 0 && fixedWidth)
                index = find("Courier New");
            if (index < 0) {
                std::string up = lname;
                for (char &c : up)
                    c = char(std::toupper(uint8_t(c)));
                if (up.rfind("TIMES", 0) == 0)
                    index = find("Times New Roman");
                else if (up.rfind("HELVETICA", 0) == 0)
                    index = find("Arial");
                else if (up.rfind("COURIER", 0) == 0)
                    index = find("Courier New");
            }
            if (index < 0)
                index = doc->FontFallBackIndex;
            if (index < 0)
                index = find("Arial");
            if (index < 0)
                return nullptr;
            LastFontName = std::string(name);
            LastFontIndex = index;
        }
    }
    if (index < 0 || size_t(index) >= doc->FontFamilies.size())
        return nullptr;
    uint8_t cs = charSet < 0 ? doc->CharSet : uint8_t(charSet);
    TPdfFontTrueType *font = doc->GetRegisteredTrueTypeFont(index, style, cs);
    if (!font)
        font = new TPdfFontTrueType(doc, nullptr, doc->FontFamilies[size_t(index)], style, index, cs);
    // The requested names are kept because several can resolve to one font; PrepareForSaving
    // checks them against the list of fonts not to embed.
    if (byName && !name.empty()) {
        std::string asked = AnsiToUtf8(name);
        auto &names = font->WinAnsiFont->AskedNames;
        if (std::find(names.begin(), names.end(), asked) == names.end())
            names.push_back(asked);
    }
    if (byName)
        SetPDFFont(font, size);
    return font;
}

// Adds up widths in thousandths of an em and scales once at the end: two characters of 500 at size
// 12 give 12. Unlike GetWideCharWidth, it doesn't record the characters as used.
double TPdfCanvas::UnicodeTextWidth(std::u16string_view text)
{
    TPdfPage *page = GetPage();
    TPdfFont *f = page->Font;
    if (!f)
        return 0;
    double sum = 0;
    if (auto *tt = dynamic_cast<TPdfFontTrueType *>(f)) {
        TPdfFontTrueType *w = tt->WinAnsiFont;
        for (char16_t c : text) {
            int b = UnicodeToWinAnsi(c);
            if (b >= 32 && !w->IsSymbolFont) {
                sum += w->WinAnsiWidths[size_t(b - 32)];
                continue;
            }
            uint16_t g = w->GlyphOf(c);
            if (g)
                sum += w->FixedWidth ? w->DefaultWidth : w->Face->Advance(g);
            else if (Doc->UseFontFallBack && Doc->FontFallBackIndex >= 0) {
                // The explicit index means SetFont doesn't change the current font, so measuring
                // leaves the page as it was. It can still register the fallback font with the
                // document.
                auto *fb = static_cast<TPdfFontTrueType *>(
                    SetFont("", w->Style, false, Doc->FontFallBackIndex, w->CharSetValue, page->FontSize));
                uint16_t fg = fb ? fb->GlyphOf(c) : 0;
                sum += fg ? fb->Face->Advance(fg) : 600;
            } else
                sum += 600;
        }
    } else {
        for (char16_t c : text) {
            int b = UnicodeToWinAnsi(c);
            std::string one(1, char(b < 0 ? '?' : b));
            sum += f->GetAnsiCharWidth(one, 0);
        }
    }
    return sum * page->FontSize / 1000;
}

// Splits the text into runs: WinAnsi characters go out as literal strings in the WinAnsi face, all
// others as hex glyph ids in the Unicode face or that of the fallback font. The fonts are switched
// between runs, and each character is marked as used for saving.
void TPdfCanvas::ShowText(std::u16string_view text, bool nextLine)
{
    TPdfPage *page = GetPage();
    TPdfFont *f = page->Font;
    if (!f || !Contents || text.empty())
        return;
    double size = page->FontSize;
    bool firstRun = true;
    auto ending = [&]() {
        // Only the first run may use the operator that moves to the next line. Later runs continue
        // on that line with Tj, so this must be called exactly once per run written.
        const char *e = firstRun && nextLine ? " '\n" : " Tj\n";
        firstRun = false;
        return e;
    };
    auto literal = [&](const std::string &bytes) {
        W().Add('(');
        for (char b : bytes) {
            // Parentheses and backslashes delimit or escape inside a PDF literal string, so each
            // gets a backslash in front.
            if (b == '(' || b == ')' || b == '\\')
                W().Add('\\');
            W().Add(b);
        }
        W().Add(')').Add(std::string_view(ending()));
    };
    auto *tt = dynamic_cast<TPdfFontTrueType *>(f);
    if (!tt) {
        std::string bytes;
        for (char16_t c : text) {
            int b = UnicodeToWinAnsi(c);
            bytes += char(b < 0 ? '?' : b);
            if (auto *wa = dynamic_cast<TPdfFontWinAnsi *>(f); wa && b >= 0)
                wa->AddUsedWinAnsiChar(uint8_t(b));
        }
        literal(bytes);
        return;
    }
    TPdfFontTrueType *win = tt->WinAnsiFont;
    size_t i = 0;
    while (i < text.size()) {
        int b = UnicodeToWinAnsi(text[i]);
        if (b >= 0 && !win->IsSymbolFont) {
            std::string bytes;
            // The condition matches the check above, so at least one character is consumed. The
            // loop below tests the opposite case, which guarantees that the outer loop moves on.
            while (i < text.size() && (b = UnicodeToWinAnsi(text[i])) >= 0) {
                // A no-break space is written and marked as used as an ordinary space.
                if (b == 0xA0)
                    b = ' ';
                bytes += char(b);
                win->AddUsedWinAnsiChar(uint8_t(b));
                ++i;
            }
            // Must come before the string, since it may write a font operator that has to stand in
            // front of the text it applies to.
            SetPDFFont(win, size);
            literal(bytes);
            continue;
        }
        // glyph run(s) of the Unicode face, or of the fallback family's
        TPdfFontTrueType *runFont = nullptr;
        std::string hex;
        auto flush = [&]() {
            if (!runFont || hex.empty())
                return;
            SetPDFFont(runFont, size);
            W().Add('<').Add(hex).Add('>').Add(std::string_view(ending()));
            hex.clear();
        };
        while (i < text.size() && (UnicodeToWinAnsi(text[i]) < 0 || win->IsSymbolFont)) {
            char16_t c = text[i];
            // The Unicode face is created only when a character needs it, so text that fits
            // WinAnsi gets by with one font.
            win->CreateUnicodeFont();
            TPdfFontTrueType *target = win->UnicodeFont;
            uint16_t g = target->GlyphOf(c);
            if (g)
                win->FindOrAddUsedWideChar(c);
            else if (Doc->UseFontFallBack && Doc->FontFallBackIndex >= 0) {
                auto *fb = static_cast<TPdfFontTrueType *>(
                    SetFont("", win->Style, false, Doc->FontFallBackIndex, win->CharSetValue, size));
                // If the fallback is the current font itself, looking there again can't find the
                // glyph.
                if (fb && fb != win) {
                    fb->CreateUnicodeFont();
                    uint16_t fg = fb->GlyphOf(c);
                    if (fg) {
                        target = fb->UnicodeFont;
                        g = fg;
                        fb->FindOrAddUsedWideChar(c);
                    }
                }
            } else if (Doc->PdfA1)
                throw std::runtime_error("PDFA/1 expects font fallback to be enabled, and the required font is not "
                                         "available on this system");
            if (target != runFont) {
                // The collected glyph ids belong to the previous font, so they are written out
                // before runFont changes.
                flush();
                runFont = target;
            }
            const auto glyph = uint16_t(g);
            hex += qor::BinToHexDisplay(&glyph, sizeof glyph);
            ++i;
        }
        flush();
    }
}

// Shows glyphs by id with no text behind them, always in the Unicode face, whose Identity-H
// encoding takes glyph ids as codes. Does nothing unless the current font is TrueType and a
// content stream is open.
void TPdfCanvas::ShowGlyph(const uint16_t *glyphs, size_t count)
{
    TPdfPage *page = GetPage();
    auto *tt = dynamic_cast<TPdfFontTrueType *>(page->Font);
    if (!tt || !Contents || count == 0)
        return;
    TPdfFontTrueType *win = tt->WinAnsiFont;
    win->CreateUnicodeFont();
    TPdfFontTrueType *uni = win->UnicodeFont;
    // Selected before the opening bracket, because a font operator in the middle of the hex string
    // would corrupt the content.
    SetPDFFont(uni, page->FontSize);
    W().Add('<');
    for (size_t i = 0; i < count; ++i) {
        uni->GetGlyphCharIndex(glyphs[i]); // the character of the glyph goes to ToUnicode
        W().AddHex4(glyphs[i]);
    }
    W().Add("> Tj\n");
}
