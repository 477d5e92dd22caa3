// Font files of the installed families, for code that reads font data itself (the PDF writer
// embeds and measures faces with FreeType). The only place besides the font factory that asks
// fontconfig.
#pragma once

#include <optional>
#include <string>
#include <vector>

// One face of a font file: its path and its index inside a collection.
struct TFontFileRef {
    std::string File;
    int Index = 0;
};

// Families that have TrueType-format faces, as UTF-8 names, sorted, without repeats and without
// vertical ("@") names.
std::vector<std::string> InstalledTrueTypeFamilies();

// The TrueType face fontconfig matches for the family (UTF-8) and style; nothing when no file
// matches.
std::optional<TFontFileRef> FindTrueTypeFace(const std::string &family, bool bold, bool italic);
