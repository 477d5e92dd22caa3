// The one place where logical fonts (TFont) become real faces. Family names of the system are
// mapped to installed metric-compatible families, faces are found through fontconfig, and a
// character the face lacks is taken from the first fallback face that has it. Each character is
// measured in the face that draws it, with an integer advance: widths are the sum of those
// advances and drawing places every glyph at exactly that position. Kerning and shaping are off.
//
// Fonts are cached for the life of the process by (family, pixel size, bold, italic); use from
// the GUI thread only.
#pragma once

#include "platform/Canvas.h"

#include <QRawFont>
#include <QString>
#include <array>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

// One character as a scaled font resolves it.
struct TGlyphRef {
    int Face = 0;        // index into TScaledFont's faces; 0 = the font's own face
    uint32_t Glyph = 0;  // glyph index in that face; 0 = the missing-glyph box
    int Advance = -1;    // integer advance in pixels (-1 only while unresolved)
};

struct TFaceFile;

// A font at one pixel size: its own face, the fallback faces met so far, integer advances and
// metrics computed the way the system's platform reports them (ascent and descent from the
// face's Windows metrics, each rounded to pixels). Made and owned by TFontFactory.
class TScaledFont {
public:
    TScaledFont(TFaceFile *primary, int pixelSize, std::vector<TFaceFile *> fallbackOrder);
    ~TScaledFont();
    TScaledFont(const TScaledFont &) = delete;
    TScaledFont &operator=(const TScaledFont &) = delete;

    int PixelSize() const { return PixelSize_; }
    const TGlyphRef &Glyph(char32_t ch);
    // Sum of the integer advances.
    int Width(std::u32string_view text);
    int WidthAnsi(std::string_view text); // 1251 bytes

    const TTextMetric &Metrics() const { return Metrics_; }
    // Black box of the glyph relative to the pen on the baseline (OriginY upwards), edges
    // rounded to whole pixels; a glyph with ink is at least 1 x 1. No ink: an empty box.
    TGlyphMetrics GlyphMetrics(char32_t ch);
    // A = OriginX, B = BlackBoxX, C = advance - A - B.
    TABC ABCWidths(char32_t ch);

    int FaceCount() const { return int(Faces_.size()); }
    const QRawFont &Face(int index) const;
    QString FaceFamily(int index) const;
    QString FaceFile(int index) const;

    // Decorations, in pixels from the baseline downwards to the top of the stroke (strike-out
    // is above the baseline, so its offset is negative); thickness at least 1.
    int UnderlineOffset() const { return UnderlineOffset_; }
    int UnderlineThickness() const { return UnderlineThickness_; }
    int StrikeOutOffset() const { return StrikeOutOffset_; }
    int StrikeOutThickness() const { return StrikeOutThickness_; }

private:
    struct FaceSlot {
        TFaceFile *File;
        QRawFont Raw; // at PixelSize_
    };
    TGlyphRef Resolve(char32_t ch);
    int FaceIndex(TFaceFile *file);
    int ScaleX(double designUnits, const TFaceFile *file) const;

    int PixelSize_;
    std::vector<TFaceFile *> FallbackOrder_;
    std::vector<FaceSlot> Faces_;
    std::array<TGlyphRef, 0x500> Fast_{};
    std::unordered_map<char32_t, TGlyphRef> Slow_;
    std::unordered_map<char32_t, TGlyphMetrics> Boxes_;
    TTextMetric Metrics_;
    int UnderlineOffset_ = 0, UnderlineThickness_ = 1, StrikeOutOffset_ = 0, StrikeOutThickness_ = 1;
};

class TFontFactory {
public:
    static TFontFactory &Instance();
    ~TFontFactory();

    // Family of the system -> installed family: Times New Roman -> Liberation Serif, Arial,
    // MS Sans Serif, Tahoma -> Liberation Sans, Courier New -> Liberation Mono, Cambria ->
    // Caladea (case-insensitive); any other name is returned as it is.
    static QString ResolveFamily(std::string_view name);

    // Whether a face of the family (after the mapping above) is installed; with scalableOnly,
    // an outline face (a bitmap face does not count).
    bool IsFamilyInstalled(std::string_view name, bool scalableOnly = false);

    // Names of the installed scalable families (each face's first family name), sorted and
    // without repeats: the platform's font enumeration.
    std::vector<QString> InstalledFamilies();

    // Em height in pixels of a logical font: -Height when negative; from the cell height of its
    // face when positive; 12 points at PixelsPerInch when 0. Clamped to 1..8192.
    int EmPixels(const TFont &font);

    // The scaled font drawing the logical font (bold and italic select the face; underline and
    // strike-out are drawn by the canvas).
    TScaledFont &Get(const TFont &font);
    TScaledFont &Get(std::string_view name, int emPixels, TFontStyles style);

private:
    TFontFactory();
    struct Impl;
    std::unique_ptr<Impl> D;
};

// Shorthand for TFontFactory::Instance().IsFamilyInstalled(name).
bool IsFontInstalled(std::string_view name);
