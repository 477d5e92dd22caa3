// Small text tests shared by the generator's units (private).
#pragma once

#include "platform/AnsiString.h"

#include <initializer_list>
#include <string_view>
#include <vector>

namespace gen {

inline bool Has(const AnsiString &s, std::string_view what) { return s.find(what) != AnsiString::npos; }
inline bool Starts(const AnsiString &s, std::string_view what) { return s.compare(0, what.size(), what) == 0; }
inline bool Ends(const AnsiString &s, std::string_view what)
{
    return s.size() >= what.size() && s.compare(s.size() - what.size(), what.size(), what) == 0;
}
inline bool StartsAny(const AnsiString &s, std::initializer_list<const char *> tags)
{
    for (const char *t : tags)
        if (Starts(s, t))
            return true;
    return false;
}

// A link short form "[r](index,"text")" whose "[r](" stands at pos: its index (-1 when not a
// number), text and the position after its ")". False when the bracket is not closed.
bool ParseLinkAt(const AnsiString &line, size_t pos, int &index, AnsiString &text, size_t &end);
// The next short link at or after from: its position, index, text and the index after it; false
// when there is none or it is not closed.
bool FindLink(const AnsiString &line, size_t from, size_t &pos, int &index, AnsiString &text, size_t &end);

// The text a page reference "pglink" to the target shows: the page of its bookmark ("bmark:"
// name) in the records name%y%page, numbered from startNum when numOnePage, else "no".
AnsiString PageRefText(const AnsiString &target, const std::vector<AnsiString> &bookmarkRecs, bool numOnePage,
                       int startNum);
// The line with every short link whose text is "pglink" given its page number as text.
AnsiString ResolvePageRefs(AnsiString line, const std::vector<AnsiString> &targets,
                           const std::vector<AnsiString> &bookmarkRecs, bool numOnePage, int startNum);

// The six parallel link lists of a document or of one render.
struct TLinkLists {
    std::vector<AnsiString> &Targets, &Lefts, &Rights, &Tops, &Bottoms, &Recs;
};
// Gives each link tag "[r](target,"text")" of the line a new slot (the target, empty entries)
// and writes it in its short form "[r](slot,"text")". A tag that is not closed or not valid stops
// it: false, with that tag in bad.
bool RegisterLinks(AnsiString &line, TLinkLists lists, AnsiString *bad = nullptr);

// A "[fn](name[,size])" tag applied to a font state.
struct TFontState {
    AnsiString &FontName;
    int &SizeDelta;
    int &SavedSizeDelta;
    const AnsiString &BaseFontName;
};
void ApplyFontTag(const AnsiString &line, TFontState state);

} // namespace gen
