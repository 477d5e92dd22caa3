// Font files of the installed families, for code that reads font data itself (the PDF writer
// embeds and measures faces with FreeType), and the one family matcher that the font factory
// shares with it, so that a face is embedded from the file it was measured and drawn with.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One face of a font file: its path and its index inside a collection.
struct TFontFileRef {
    std::string File;
    int Index = 0;
};

// A family of the system, the installed metric-compatible family that stands for it and, when
// that family lacks scripts the original has, the family that draws them first.
struct TFontAlias {
    const char *Name;
    const char *Family;
    const char *Cover = nullptr;
};

// The alias table: Times New Roman -> Liberation Serif, Arial, MS Sans Serif, Tahoma ->
// Liberation Sans, Courier New -> Liberation Mono, Cambria -> Caladea (its Greek and Cyrillic
// from Liberation Serif, whose lower-case Greek keeps the forms of the original, where DejaVu
// Serif's pi is a small capital).
const std::vector<TFontAlias> &FontFamilyAliases();

// The family a name is drawn with (UTF-8): its alias, matched ignoring ASCII case and outer
// blanks; any other name trimmed of outer blanks.
std::string ResolveFontFamily(std::string_view name);

// Families that have TrueType-format faces, as UTF-8 names, sorted, without repeats and without
// vertical ("@") names.
std::vector<std::string> InstalledTrueTypeFamilies();

// The TrueType face for the family (UTF-8, aliased as above) and style: the first TrueType face
// of the faces the font factory chooses from, so normally the very face it draws with; nothing
// when no TrueType face matches.
std::optional<TFontFileRef> FindTrueTypeFace(const std::string &family, bool bold, bool italic);
