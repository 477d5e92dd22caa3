// Small text tests shared by the generator's units (private).
#pragma once

#include "platform/AnsiString.h"
#include "util/UfuncExtr.h"

#include <functional>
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

// Whether a text opens (its tags left out) with a mark that stands right after the word before it:
// a comma, a full stop, a closing bracket or quote...
bool OpensWithClosingMark(const AnsiString &text);
// Text set on the line after the text it joins (a font change between them): trimmed, with one
// blank in front unless it opens with a closing mark.
AnsiString JoinedText(const AnsiString &text);

// The line cut after each "[br]" that is not at its very end (each piece keeps its "[br]"); the
// last piece is the rest, empty only for an empty line.
TStrings SplitAfterBreaks(const AnsiString &line);
// The text between "[br]" tags, the tags dropped: one piece more than there are tags.
TStrings SplitAtBreaks(const AnsiString &text);
// The text a page reference "pglink" to the target shows: the page of its bookmark ("bmark:"
// name) in the records name%y%page, numbered from startNum when numOnePage, else "no".
AnsiString PageRefText(const AnsiString &target, const std::vector<AnsiString> &bookmarkRecs, bool numOnePage,
                       int startNum);
// The line with every short link whose text is "pglink" given its page number as text.
AnsiString ResolvePageRefs(AnsiString line, const std::vector<AnsiString> &targets,
                           const std::vector<AnsiString> &bookmarkRecs, bool numOnePage, int startNum);

// Run-in text after a heading's title without the blanks and "[sp](" tags in front of it: the
// widening the line breaker gave the gap after the title, which the fitter shares out again.
AnsiString RunInWithoutWidening(AnsiString rest);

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

// Ranges of the numbers that tags carry, so that whatever they size fits an A4 page at 600 dpi
// and no arithmetic on them overflows. In the layout pass a number outside is a tag-parameter
// error; the later passes, which see only what the layout accepted, clamp.
constexpr int MinSizeOffset = -100, MaxSizeOffset = 200; // points added to a font size
constexpr int MaxTagLength = 1200;  // screen pixels (a page's height at 96 dpi)
constexpr int MaxTagPercent = 1000; // percent of a picture's own size
constexpr int MaxTagCount = 1000;   // spaces and character cells

// True when text is an integer (optional sign and digits, any length) outside lo..hi. Text
// that is no integer is not judged here.
bool OutOfRange(std::string_view text, int lo, int hi);
// The integer of text clamped to lo..hi; fallback when text is no integer.
int ClampedInt(std::string_view text, int lo, int hi, int fallback);
// What the tags of a document meet as it is read from the top: the document's font and size,
// and the font and size delta that its "[fn]" and "[sz]" tags have put in force so far.
struct TTagNumbers {
    AnsiString BaseFont;
    int BaseSize = 10;  // points
    int TextWidth = 0;  // printer pixels
    std::function<int(const AnsiString &font, int size)> SpaceWidth; // printer pixels of a blank
    AnsiString Font{};  // in force (the document font at the start)
    int Delta = 0, SavedDelta = 0;
};
// The first tag of the line whose number is out of range: a size offset of "[sz]" or "[fn]"
// outside its bounds or taking the document size to 0 points or below, a count of "[sp]", or an
// indent "[sh](a|b)" that leaves no text width at the blank width in force. Empty when every
// number fits. The line's "[fn]" and "[sz]" tags are then in force for the lines that follow.
AnsiString TagNumberOutOfRange(const AnsiString &line, TTagNumbers &state);

} // namespace gen
