/*
 * Turns a requested family name into an installed one and has fontconfig rank the faces that can
 * draw it. The alias table supplies both the name callers see and the families put into the query
 * of ForEachMatchingFace. FindTrueTypeFace is a visitor on that same walk, so it follows the same
 * order. Patterns and their strings belong to fontconfig, so results are copied into std::string
 * before the font set is freed.
 */
#include "platform/FontFiles.h"

#include "platform/FontMatch.h"

#include <algorithm>
#include <memory>

namespace {

// Returns a view into the caller's characters, so it lives no longer than they do; a name of
// blanks alone becomes an empty view.
std::string_view Trim(std::string_view s)
{
    auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Bytes outside A-Z must match exactly, so UTF-8 names compare the same in any locale. The size
// test comes first because std::equal takes b's length on trust.
bool SameIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

const FcChar8 *Fc(const char *s)
{
    return reinterpret_cast<const FcChar8 *>(s);
}

} // namespace

const std::vector<TFontAlias> &FontFamilyAliases()
{
    static const std::vector<TFontAlias> aliases = {
        {"Times New Roman", "Liberation Serif"}, {"Arial", "Liberation Sans"},
        {"MS Sans Serif", "Liberation Sans"},    {"Tahoma", "Liberation Sans"},
        {"Courier New", "Liberation Mono"},      {"Cambria", "Caladea", "Liberation Serif"},
    };
    return aliases;
}

namespace {

// The result points into the static table and stays valid; "  arial " finds the Arial entry, an
// unknown name gives null.
const TFontAlias *AliasOf(std::string_view name)
{
    name = Trim(name);
    for (const TFontAlias &a : FontFamilyAliases())
        if (SameIgnoringAsciiCase(name, a.Name))
            return &a;
    return nullptr;
}

// Null both for a name without an alias and for an alias without a cover family.
const char *CoverFamily(std::string_view name)
{
    const TFontAlias *a = AliasOf(name);
    return a ? a->Cover : nullptr;
}

} // namespace

std::string ResolveFontFamily(std::string_view name)
{
    const TFontAlias *a = AliasOf(name);
    return a ? std::string(a->Family) : std::string(Trim(name));
}

void ForEachMatchingFace(std::string_view name, bool bold, bool italic, const std::function<bool(FcPattern *)> &visit)
{
    FcInit();
    const std::string family = ResolveFontFamily(name);
    FcPattern *pat = FcPatternCreate();
    FcPatternAddString(pat, FC_FAMILY, Fc(family.c_str()));
    // Family values rank in the order added: Cambria asks for Caladea, then Liberation Serif,
    // ahead of the families the configuration appends below.
    if (const char *cover = CoverFamily(name))
        FcPatternAddString(pat, FC_FAMILY, Fc(cover));
    FcPatternAddInteger(pat, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pat, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    // FcFontSort expects a pattern completed by both substitutions, the configuration's rules
    // first and the defaults after them.
    FcConfigSubstitute(nullptr, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult result = FcResultNoMatch;
    // FcTrue trims the list: a face that adds no characters to those ranked before it is left out.
    FcFontSet *fonts = FcFontSort(nullptr, pat, FcTrue, nullptr, &result);
    FcPatternDestroy(pat);
    if (!fonts)
        return;
    for (int i = 0; i < fonts->nfont; ++i) {
        FcPattern *f = fonts->fonts[i];
        // These initial values stand when a pattern lacks the property, so such a face is visited.
        FcBool scalable = FcTrue;
        FcPatternGetBool(f, FC_SCALABLE, 0, &scalable);
        int index = 0;
        FcPatternGetInteger(f, FC_INDEX, 0, &index);
        if (!scalable || index != 0)
            continue;
        if (!visit(f))
            break;
    }
    // This frees every pattern visited; a visitor must copy what it keeps.
    FcFontSetDestroy(fonts);
}

std::vector<std::string> InstalledTrueTypeFamilies()
{
    std::vector<std::string> names;
    FcInit();
    // Freed also when the names' list cannot grow.
    std::unique_ptr<FcPattern, void (*)(FcPattern *)> pat(FcPatternCreate(), FcPatternDestroy);
    std::unique_ptr<FcObjectSet, void (*)(FcObjectSet *)> os(FcObjectSetBuild(FC_FAMILY, FC_FONTFORMAT, nullptr),
                                                             FcObjectSetDestroy);
    std::unique_ptr<FcFontSet, void (*)(FcFontSet *)> found(FcFontList(nullptr, pat.get(), os.get()), FcFontSetDestroy);
    if (FcFontSet *set = found.get()) {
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
    }
    // std::unique removes only adjacent repeats, so the regular and bold faces of one family
    // collapse to one name only after sorting.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

std::optional<TFontFileRef> FindTrueTypeFace(const std::string &family, bool bold, bool italic)
{
    std::optional<TFontFileRef> found;
    ForEachMatchingFace(family, bold, italic, [&](FcPattern *f) {
        FcChar8 *format = nullptr, *file = nullptr;
        // Returning true moves on to the next ranked face; false below ends the walk at the first
        // match.
        if (FcPatternGetString(f, FC_FONTFORMAT, 0, &format) != FcResultMatch ||
            std::string_view(reinterpret_cast<char *>(format)) != "TrueType" ||
            FcPatternGetString(f, FC_FILE, 0, &file) != FcResultMatch || !file)
            return true;
        found = TFontFileRef{reinterpret_cast<char *>(file), 0};
        return false;
    });
    return found;
}
