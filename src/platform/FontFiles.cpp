#include "platform/FontFiles.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <string_view>

std::vector<std::string> InstalledTrueTypeFamilies()
{
    std::vector<std::string> names;
    FcPattern *pat = FcPatternCreate();
    FcObjectSet *os = FcObjectSetBuild(FC_FAMILY, FC_FONTFORMAT, nullptr);
    if (FcFontSet *set = FcFontList(nullptr, pat, os)) {
        for (int i = 0; i < set->nfont; ++i) {
            FcChar8 *fam = nullptr, *fmt = nullptr;
            if (FcPatternGetString(set->fonts[i], FC_FONTFORMAT, 0, &fmt) != FcResultMatch ||
                std::string_view(reinterpret_cast<char *>(fmt)) != "TrueType")
                continue;
            if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &fam) != FcResultMatch)
                continue;
            std::string name(reinterpret_cast<char *>(fam));
            if (!name.empty() && name[0] != '@')
                names.push_back(name);
        }
        FcFontSetDestroy(set);
    }
    FcObjectSetDestroy(os);
    FcPatternDestroy(pat);
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

std::optional<TFontFileRef> FindTrueTypeFace(const std::string &family, bool bold, bool italic)
{
    std::optional<TFontFileRef> found;
    FcPattern *pat = FcPatternCreate();
    FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8 *>(family.c_str()));
    FcPatternAddInteger(pat, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pat, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddString(pat, FC_FONTFORMAT, reinterpret_cast<const FcChar8 *>("TrueType"));
    FcConfigSubstitute(nullptr, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult res;
    if (FcPattern *m = FcFontMatch(nullptr, pat, &res)) {
        FcChar8 *file = nullptr;
        int index = 0;
        if (FcPatternGetString(m, FC_FILE, 0, &file) == FcResultMatch) {
            FcPatternGetInteger(m, FC_INDEX, 0, &index);
            found = TFontFileRef{reinterpret_cast<char *>(file), index & 0xFFFF};
        }
        FcPatternDestroy(m);
    }
    FcPatternDestroy(pat);
    return found;
}
