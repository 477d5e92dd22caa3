/*
 * Finds font files through fontconfig and measures text with them in whole pixels, scaling from
 * each font's design units so that widths do not depend on hinting. TFontFactory::Get resolves a
 * request to a set of faces, one primary and its fallbacks, and returns a TScaledFont kept for
 * that set and pixel size. The scaled font takes each character from the primary or else from the
 * first fallback that has it, and remembers the answer. Face files are shared by all sizes, so a
 * TScaledFont holds plain pointers into the factory's caches and is valid only as long as they
 * are. The caches fill on demand without any locking here.
 */
#include "platform/FontFactory.h"

#include <QCoreApplication>

#include "platform/FontFiles.h"
#include "platform/FontMatch.h"
#include "platform/Numbers.h"

#include <fontconfig/fontconfig.h>

#include <QByteArray>
#include <QFile>
#include <algorithm>
#include <climits>
#include <map>
#include <stdexcept>

namespace {

// Reads a signed big-endian value: bytes FF 38 give -200. A read past the end gives 0, so a
// missing or short table looks like a zero field, which Load replaces by a default where zero
// would be unusable.
int BigI16(const QByteArray &t, int off)
{
    if (off + 2 > t.size())
        return 0;
    return int16_t(uint16_t(uint8_t(t[off]) << 8 | uint8_t(t[off + 1])));
}

int BigU16(const QByteArray &t, int off)
{
    if (off + 2 > t.size())
        return 0;
    return uint16_t(uint8_t(t[off]) << 8 | uint8_t(t[off + 1]));
}

// Returns 0, the missing-glyph index, when the font has no glyph for the character. Callers rely
// on that to go on to the next face.
uint32_t GlyphIndex(const QRawFont &raw, char32_t ch)
{
    QChar chars[2];
    int n = 1;
    // Qt takes UTF-16, so a character beyond the basic plane goes in as a surrogate pair: U+1F600
    // becomes D83D DE00. The glyph of the pair is read from the first slot.
    if (ch > 0xFFFF) {
        chars[0] = QChar(QChar::highSurrogate(ch));
        chars[1] = QChar(QChar::lowSurrogate(ch));
        n = 2;
    } else {
        chars[0] = QChar(char16_t(ch));
    }
    quint32 glyphs[2] = {0, 0};
    int count = 2;
    if (!raw.glyphIndexesForChars(chars, n, glyphs, &count) || count < 1)
        return 0;
    return glyphs[0];
}

} // namespace

// A font file found by fontconfig; its outlines are loaded on first use, at a pixel size equal
// to its units per em so that metrics read from it are design units.
struct TFaceFile {
    QString Path;
    QString Family;
    // An owned reference taken in Impl::File and released by the destructor. It lets HasChar
    // answer without reading the font file.
    FcCharSet *Charset = nullptr;
    // Loaded means that loading was attempted, Usable that it succeeded. The fields below hold
    // real values only when Usable is true.
    bool Loaded = false, Usable = false;
    QRawFont Design; // metrics, at Upem pixels
    QRawFont Render; // drawing; scaled copies of it are made per size
    int Upem = 2048;
    // WinDescent counts downwards as a positive number, while HheaDescent is negative below the
    // baseline. Formulas that mix the two must keep the signs apart.
    int WinAscent = 0, WinDescent = 0, LineGap = 0, HheaAscent = 0, HheaDescent = 0;
    int AvgCharWidth = 0, MaxCharWidth = 0;
    int UnderlinePosition = 0, UnderlineThickness = 0, StrikeOutPosition = 0, StrikeOutSize = 0;

    ~TFaceFile()
    {
        if (Charset)
            FcCharSetDestroy(Charset);
    }

    bool HasChar(char32_t ch) const { return Charset && FcCharSetHasChar(Charset, FcChar32(ch)); }

    bool Load()
    {
        if (Loaded)
            return Usable;
        // Set before the attempt, so a file that cannot be opened or parsed is not read again at
        // each lookup.
        Loaded = true;
        QFile file(Path);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        const QByteArray data = file.readAll();
        QRawFont raw(data, 12, QFont::PreferNoHinting);
        if (!raw.isValid())
            return false;
        // Glyphs are drawn with vertical hinting only: crisper at screen sizes, while the
        // horizontal shapes, and so the advances and black boxes, stay those of the design.
        Render = QRawFont(data, 12, QFont::PreferVerticalHinting);
        if (!Render.isValid())
            Render = raw;
        const QByteArray head = raw.fontTable("head");
        const QByteArray os2 = raw.fontTable("OS/2");
        const QByteArray hhea = raw.fontTable("hhea");
        const QByteArray post = raw.fontTable("post");
        Upem = BigU16(head, 18);
        // Every scaling divides by Upem, so an out-of-range value must not stay: Qt's own figure
        // is tried next, then 1000.
        if (Upem < 16 || Upem > 16384)
            Upem = int(Round(raw.unitsPerEm()));
        if (Upem < 16)
            Upem = 1000;
        // Must come before the ascent and descent are taken from Design below: at one pixel per
        // design unit they come out in design units, not in those of the 12-pixel font.
        raw.setPixelSize(Upem);
        Design = raw;
        HheaAscent = BigI16(hhea, 4);
        HheaDescent = BigI16(hhea, 6);
        LineGap = BigI16(hhea, 8);
        // The last field read ends at byte 78. A shorter table is skipped as a whole, and the
        // zeros left in the fields lead to the defaults below.
        if (os2.size() >= 78) {
            AvgCharWidth = BigI16(os2, 2);
            StrikeOutSize = BigI16(os2, 26);
            StrikeOutPosition = BigI16(os2, 28);
            WinAscent = BigU16(os2, 74);
            WinDescent = BigU16(os2, 76);
        }
        // The sum must end up positive, because EmPixels divides by it. Qt's figures are tried
        // first, then a plain split of the em: for 1000 units, 800 above the baseline and 200
        // below.
        if (WinAscent + WinDescent <= 0) {
            WinAscent = int(Round(Design.ascent()));
            WinDescent = int(Round(Design.descent()));
        }
        if (WinAscent + WinDescent <= 0) {
            WinAscent = Upem * 4 / 5;
            WinDescent = Upem / 5;
        }
        // With no usable hhea values the Win ones stand in, the descent negated to fit the sign
        // rule. The two heights are then equal, and the external leading comes from LineGap alone.
        if (HheaAscent == 0 && HheaDescent == 0) {
            HheaAscent = WinAscent;
            HheaDescent = -WinDescent;
        }
        // The width of the box that encloses all glyphs, xMax less xMin, rather than the largest
        // advance.
        MaxCharWidth = BigI16(head, 40) - BigI16(head, 36);
        if (AvgCharWidth <= 0)
            AvgCharWidth = Upem / 2;
        if (StrikeOutSize <= 0)
            StrikeOutSize = Upem / 20;
        if (StrikeOutPosition == 0)
            StrikeOutPosition = Upem / 4;
        UnderlinePosition = BigI16(post, 8);
        UnderlineThickness = BigI16(post, 10);
        if (UnderlineThickness <= 0)
            UnderlineThickness = Upem / 20;
        if (UnderlinePosition == 0)
            UnderlinePosition = -Upem / 10;
        Usable = true;
        return true;
    }
};

// ---------------------------------------------------------------------------------------------

TScaledFont::TScaledFont(TFaceFile *primary, int pixelSize, std::vector<TFaceFile *> fallbackOrder)
    : PixelSize_(pixelSize), FallbackOrder_(std::move(fallbackOrder))
{
    QRawFont raw = primary->Render;
    raw.setPixelSize(pixelSize);
    Faces_.push_back({primary, raw});

    const TFaceFile &f = *primary;
    const int px = pixelSize, u = f.Upem;
    // Ascent and descent are scaled separately and then added, so the height is exactly their sum.
    // With 2048 units per em, WinAscent 1856 and WinDescent 448, 32 pixels give 29 + 7 = 36, and
    // an internal leading of 4.
    Metrics_.tmAscent = MulDiv(f.WinAscent, px, u);
    Metrics_.tmDescent = MulDiv(f.WinDescent, px, u);
    Metrics_.tmHeight = Metrics_.tmAscent + Metrics_.tmDescent;
    Metrics_.tmInternalLeading = std::max(0, Metrics_.tmHeight - px);
    // The line gap less whatever the Win height already adds over the hhea height, so that this
    // part is not counted twice. A negative result becomes 0.
    const int extra = f.LineGap - ((f.WinAscent + f.WinDescent) - (f.HheaAscent - f.HheaDescent));
    Metrics_.tmExternalLeading = std::max(0, MulDiv(extra, px, u));
    Metrics_.tmAveCharWidth = MulDiv(f.AvgCharWidth, px, u);
    Metrics_.tmMaxCharWidth = MulDiv(f.MaxCharWidth, px, u);

    UnderlineThickness_ = std::max(1, MulDiv(f.UnderlineThickness, px, u));
    // Font tables count upwards and the offset counts downwards from the baseline, hence the
    // minus. Half the thickness is taken off to go from the middle of the line to its top:
    // position -256 and thickness 128 in 2048 units at 32 pixels give 4 - 1 = 3.
    UnderlineOffset_ = MulDiv(-f.UnderlinePosition, px, u) - UnderlineThickness_ / 2;
    if (UnderlineOffset_ < 1)
        UnderlineOffset_ = 1;
    StrikeOutThickness_ = std::max(1, MulDiv(f.StrikeOutSize, px, u));
    StrikeOutOffset_ = -MulDiv(f.StrikeOutPosition, px, u);
}

TScaledFont::~TScaledFont() = default;

const QRawFont &TScaledFont::Face(int index) const { return Faces_.at(size_t(index)).Raw; }
QString TScaledFont::FaceFamily(int index) const { return Faces_.at(size_t(index)).File->Family; }
QString TScaledFont::FaceFile(int index) const { return Faces_.at(size_t(index)).File->Path; }

int TScaledFont::ScaleX(double designUnits, const TFaceFile *file) const
{
    return MulDiv(int(Round(designUnits)), PixelSize_, file->Upem);
}

// Gives the face's index, adding it at this pixel size on first use. Faces are only appended, so
// indexes stored in cached glyphs stay right. The file must be loaded before the call.
int TScaledFont::FaceIndex(TFaceFile *file)
{
    for (size_t i = 0; i < Faces_.size(); ++i)
        if (Faces_[i].File == file)
            return int(i);
    QRawFont raw = file->Render;
    raw.setPixelSize(PixelSize_);
    Faces_.push_back({file, raw});
    return int(Faces_.size() - 1);
}

// Looks the character up afresh; Glyph caches the result. Glyph 0 of the primary is the answer
// when nothing fits, so a result always has a face and an advance.
TGlyphRef TScaledFont::Resolve(char32_t ch)
{
    // Design is set at Upem pixels, so the advance arrives in design units and is scaled once:
    // 1024 units of 2048 at 32 pixels give 16.
    auto advanceOf = [&](TFaceFile *file, uint32_t glyph) {
        QPointF adv;
        file->Design.advancesForGlyphIndexes(&glyph, &adv, 1, QRawFont::UseDesignMetrics);
        return ScaleX(adv.x(), file);
    };
    TFaceFile *primary = Faces_[0].File;
    // Lone surrogates and values beyond Unicode are not characters, and must not reach GlyphIndex,
    // which would hand them to Qt as if they were.
    if (ch > 0x10FFFF || (ch >= 0xD800 && ch < 0xE000))
        return {0, 0, advanceOf(primary, 0)};
    if (uint32_t g = GlyphIndex(primary->Design, ch))
        return {0, g, advanceOf(primary, g)};
    // Control characters and non-characters take the missing-glyph box of the font itself.
    if (ch >= 0x20 && !(ch >= 0x7F && ch < 0xA0)) {
        for (TFaceFile *file : FallbackOrder_) {
            // The order of the tests matters: the charset is checked first, so a fallback file is
            // read from disk only when it claims to have the character.
            if (file == primary || !file->HasChar(ch) || !file->Load())
                continue;
            // The charset comes from fontconfig and the glyph from Qt. If Qt finds none after all,
            // the search goes on with the next file.
            if (uint32_t g = GlyphIndex(file->Design, ch))
                return {FaceIndex(file), g, advanceOf(file, g)};
        }
    }
    return {0, 0, advanceOf(primary, 0)};
}

const TGlyphRef &TScaledFont::Glyph(char32_t ch)
{
    if (ch < Fast_.size()) {
        TGlyphRef &r = Fast_[ch];
        // A negative advance marks an entry of the table that has not been resolved yet.
        if (r.Advance < 0)
            r = Resolve(ch);
        return r;
    }
    auto it = Slow_.find(ch);
    if (it == Slow_.end())
        it = Slow_.emplace(ch, Resolve(ch)).first;
    return it->second;
}

int TScaledFont::Width(std::u32string_view text)
{
    // Summed in 64 bits and capped at INT_MAX, so a very long text cannot wrap to a negative
    // width. Advances are simply added, without kerning.
    int64_t w = 0;
    for (char32_t ch : text)
        w += Glyph(ch).Advance;
    return int(std::min<int64_t>(w, INT_MAX));
}

int TScaledFont::WidthAnsi(std::string_view text)
{
    int64_t w = 0;
    for (char c : text)
        w += Glyph(Cp1251ToUnicode(static_cast<unsigned char>(c))).Advance;
    return int(std::min<int64_t>(w, INT_MAX));
}

// Measures the glyph's black box in pixels. The edges are scaled first and the size is taken from
// them, so origin and size agree after rounding.
TGlyphMetrics TScaledFont::GlyphMetrics(char32_t ch)
{
    auto it = Boxes_.find(ch);
    if (it != Boxes_.end())
        return it->second;
    const TGlyphRef &g = Glyph(ch);
    const TFaceFile *file = Faces_[size_t(g.Face)].File;
    const QRectF box = file->Design.boundingRect(g.Glyph); // design units, y down
    TGlyphMetrics m;
    m.CellIncX = g.Advance;
    // An empty outline, such as a space, leaves the box fields at their defaults and has just an
    // advance. Any other glyph gets a box of at least one pixel each way, however small the font.
    if (box.width() > 0 && box.height() > 0) {
        int left = ScaleX(box.left(), file), right = ScaleX(box.right(), file);
        int top = ScaleX(box.top(), file), bottom = ScaleX(box.bottom(), file);
        if (right <= left)
            right = left + 1;
        if (bottom <= top)
            bottom = top + 1;
        m.OriginX = left;
        m.BlackBoxX = right - left;
        // Qt's y axis points down, so the top is negated to give the height above the baseline:
        // top -1408 of 2048 units at 32 pixels is -22, stored as 22.
        m.OriginY = -top;
        m.BlackBoxY = bottom - top;
    }
    Boxes_.emplace(ch, m);
    return m;
}

TABC TScaledFont::ABCWidths(char32_t ch)
{
    const TGlyphMetrics m = GlyphMetrics(ch);
    // The three parts add up to the advance: origin 2, box 11 and advance 16 leave 3 on the right.
    // That last part is negative when the glyph reaches beyond its cell.
    return {m.OriginX, m.BlackBoxX, m.CellIncX - m.OriginX - m.BlackBoxX};
}

// ---------------------------------------------------------------------------------------------

struct TFontFactory::Impl {
    struct FaceSet {
        TFaceFile *Primary = nullptr;
        std::vector<TFaceFile *> Fallback;
    };
    std::map<QString, std::unique_ptr<TFaceFile>> Files;
    std::map<QString, FaceSet> Sets; // key: lower-case family + style digit
    std::map<std::pair<const FaceSet *, int>, std::unique_ptr<TScaledFont>> Scaled;

    // Requests as they were asked (name as written), so that measuring skips the family
    // resolution and fontconfig.
    struct Request {
        std::string Name;
        int Em;
        TFontStyles Style;
        bool operator==(const Request &) const = default;
    };
    struct RequestHash {
        size_t operator()(const Request &r) const
        {
            return std::hash<std::string_view>()(r.Name) ^ (size_t(r.Em) << 3) ^ r.Style;
        }
    };
    std::unordered_map<Request, TScaledFont *, RequestHash> Requests;

    // Gives one shared object per path. The first pattern seen for a path sets its family and
    // charset; later ones get the same object back.
    TFaceFile *File(FcPattern *pat)
    {
        FcChar8 *file = nullptr;
        if (FcPatternGetString(pat, FC_FILE, 0, &file) != FcResultMatch || !file)
            return nullptr;
        const QString path = QFile::decodeName(reinterpret_cast<const char *>(file));
        auto &slot = Files[path];
        if (!slot) {
            slot = std::make_unique<TFaceFile>();
            slot->Path = path;
            FcChar8 *family = nullptr;
            if (FcPatternGetString(pat, FC_FAMILY, 0, &family) == FcResultMatch && family)
                slot->Family = QString::fromUtf8(reinterpret_cast<const char *>(family));
            FcCharSet *cs = nullptr;
            // The pattern keeps its own charset, so a reference is taken here for the destructor
            // of TFaceFile to release.
            if (FcPatternGetCharSet(pat, FC_CHARSET, 0, &cs) == FcResultMatch && cs)
                slot->Charset = FcCharSetCopy(cs);
        }
        return slot.get();
    }

    FaceSet &Set(std::string_view name, TFontStyles style)
    {
        const QString family = ResolveFamily(name);
        const bool bold = style & fsBold, italic = style & fsItalic;
        // The digit is 0 for regular, 1 for bold, 2 for italic and 3 for both.
        const QString key = family.toLower() + QChar(u'0' + (bold ? 1 : 0) + (italic ? 2 : 0));
        auto it = Sets.find(key);
        if (it != Sets.end())
            return it->second;

        FaceSet set;
        ForEachMatchingFace(name, bold, italic, [&](FcPattern *f) {
            TFaceFile *file = File(f);
            if (!file)
                return true;
            // The first face that loads becomes the primary, and those that fail before it are
            // dropped. Later faces are kept in match order without loading, which Resolve does
            // when a character needs them.
            if (!set.Primary) {
                if (file->Load())
                    set.Primary = file;
            } else {
                set.Fallback.push_back(file);
            }
            return true;
        });
        // Thrown before anything is stored in Sets, so each set found there has a loaded primary.
        if (!set.Primary)
            throw std::runtime_error("no usable font for " + family.toStdString());
        return Sets.emplace(key, std::move(set)).first->second;
    }
};

TFontFactory::TFontFactory() : D(std::make_unique<Impl>()) { FcInit(); }
TFontFactory::~TFontFactory() = default;

TFontFactory &TFontFactory::Instance()
{
    // Never destroyed: its faces hold Qt font objects, which must not outlive Qt's own teardown
    // at exit. The caches are dropped when the application object goes, while Qt still works.
    static TFontFactory *factory = [] {
        auto *f = new TFontFactory;
        // Registered only if the application object exists at the first call. The routine puts in
        // an empty Impl rather than none, so later calls still find a valid one, but every
        // TScaledFont handed out before is gone.
        if (QCoreApplication::instance())
            qAddPostRoutine([] { Instance().D = std::make_unique<Impl>(); });
        return f;
    }();
    return *factory;
}

QString TFontFactory::ResolveFamily(std::string_view name)
{
    return QString::fromStdString(ResolveFontFamily(name));
}

bool TFontFactory::IsFamilyInstalled(std::string_view name, bool scalableOnly)
{
    const QByteArray family = ResolveFamily(name).toUtf8();
    if (family.isEmpty())
        return false;
    FcPattern *pat = FcPatternCreate();
    FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8 *>(family.constData()));
    if (scalableOnly)
        FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
    // FcFontList lists the fonts that match the pattern and does not substitute a near one as a
    // font match does, so an empty list means that the resolved family is absent.
    FcObjectSet *os = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet *fs = FcFontList(nullptr, pat, os);
    const bool found = fs && fs->nfont > 0;
    if (fs)
        FcFontSetDestroy(fs);
    FcObjectSetDestroy(os);
    FcPatternDestroy(pat);
    return found;
}

std::vector<QString> TFontFactory::InstalledFamilies()
{
    std::vector<QString> families;
    FcPattern *pat = FcPatternCreate();
    FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
    FcObjectSet *os = FcObjectSetBuild(FC_FAMILY, nullptr);
    if (FcFontSet *fs = FcFontList(nullptr, pat, os)) {
        for (int i = 0; i < fs->nfont; ++i) {
            FcChar8 *family = nullptr;
            if (FcPatternGetString(fs->fonts[i], FC_FAMILY, 0, &family) == FcResultMatch && family)
                families.push_back(QString::fromUtf8(reinterpret_cast<const char *>(family)));
        }
        FcFontSetDestroy(fs);
    }
    FcObjectSetDestroy(os);
    FcPatternDestroy(pat);
    // A family is listed once for each of its styles, and std::unique removes only neighbours, so
    // the sort must come first.
    std::sort(families.begin(), families.end());
    families.erase(std::unique(families.begin(), families.end()), families.end());
    return families;
}

// A negative height is the em size itself, a positive one the height of the whole cell, and zero
// means 12 points, which is 16 pixels at 96 per inch.
int TFontFactory::EmPixels(const TFont &font)
{
    int em;
    if (font.Height < 0) {
        // INT_MIN has no positive counterpart in an int, so it goes straight to the upper limit.
        em = font.Height == INT_MIN ? 8192 : -font.Height;
    } else if (font.Height > 0) {
        const TFaceFile *f = D->Set(font.Name, font.Style).Primary;
        // The reverse of the height computed in TScaledFont: 2048 units per em, a cell of 2304
        // units and height 36 give an em of 32. This needs the font loaded, so Set may throw here.
        em = MulDiv(f->Upem, font.Height, f->WinAscent + f->WinDescent);
    } else {
        em = MulDiv(12, font.PixelsPerInch > 0 ? font.PixelsPerInch : 96, 72);
    }
    return std::clamp(em, 1, 8192);
}

TScaledFont &TFontFactory::Get(std::string_view name, int emPixels, TFontStyles style)
{
    // Other style bits do not change the face, so they are dropped before the lookup and such
    // requests share one entry.
    style &= fsBold | fsItalic;
    emPixels = std::clamp(emPixels, 1, 8192);
    Impl::Request request{std::string(name), emPixels, style};
    auto it = D->Requests.find(request);
    if (it != D->Requests.end())
        return *it->second;
    Impl::FaceSet &set = D->Set(name, style);
    // Different spellings that resolve to the same family meet here and share one TScaledFont,
    // with its glyph caches. Requests then remembers this spelling, so the next call skips
    // fontconfig.
    auto &slot = D->Scaled[{&set, emPixels}];
    if (!slot)
        slot = std::make_unique<TScaledFont>(set.Primary, emPixels, set.Fallback);
    D->Requests.emplace(std::move(request), slot.get());
    return *slot;
}

TScaledFont &TFontFactory::Get(const TFont &font)
{
    return Get(font.Name, EmPixels(font), font.Style);
}

bool IsFontInstalled(std::string_view name)
{
    return TFontFactory::Instance().IsFamilyInstalled(name);
}
