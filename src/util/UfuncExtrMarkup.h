// Markup-tag routines: styled-text runs, formula tags, colour names, link and attribute checks
// and the small rewriting routines of the "[sp]", "[sz]", "[br]" and "[sh]" tags.
//
// Tags are recognised by exact, case-sensitive text; a tag's argument runs from its "(" to the
// matching ")" (FindClosingBracket). Run codes are one-digit texts: 0 plain, 1 italic, 2 bold,
// 3 underline, 4 italic underline, 5 italic bold, 6 bold underline, 7 bold italic underline,
// 9 formula.
#pragma once

#include "platform/Canvas.h"
#include "util/UfuncExtr.h"
#include "util/UfuncExtrContext.h"

#include <optional>
#include <vector>

// Splits a paragraph into runs of one style each, appending each run's text and code. Style tags
// add up ("[b]" inside "[i]" gives bold italic) and each closer ends its own style. Without
// any style the whole plain text is appended with code "0". True when styles were applied or
// blank bracket pairs removed.
bool MapCharStyles(std::string_view text, TStrings &runTexts, TStrings &runCodes);
// The length of the tag at i that styled text leaves out of its runs, undrawn ("[p]", "[pp]",
// "[/p]", "[br]"); 0 when none stands there. A bracket written before a tag ("[[p]") is a literal
// bracket beside a working tag, as for the style tags: the tag still goes.
size_t UndrawnTagAt(std::string_view text, size_t i);

// One formula of a line: where it stands as written, from its glued letters before "[s]" to
// those after "[/s]", and its text in the builder's form ("ab[s]x[/s]" -> "String(ab)&x").
struct TFormulaSpan {
    size_t Begin = 0, End = 0;
    AnsiString Text;
};
// The formulas of the line in order; nullopt when its "[s]"/"[/s]" tags do not pair up in order.
std::optional<std::vector<TFormulaSpan>> FormulaSpans(const AnsiString &line);
// Rewrites each formula of the line into the builder's form, glued letters included
// ("ab[s]x[/s]" -> "[s]String(ab)&x[/s]"). Unbalanced or misordered "[s]"/"[/s]" tags show an
// error box and replace the line by an error paragraph.
void CheckFormulaTags(AnsiString &line);
// Makes the text a quoted string of the formula language.
void StripFormulaQuotes(AnsiString &text);

// The 16 colour names and "none" (clNone); any other name (capitals included) gives clNone.
TColor ColorByName(std::string_view name);
// Sets the colour name in force and the default formula colour.
void SetCurrentColor(const AnsiString &name, TGeneratorContext &context = GeneratorContext());
// Style names outside the lists give psSolid and bsSolid.
TPenStyle PenStyleByName(std::string_view name);
TBrushStyle BrushStyleByName(std::string_view name);

// Distributes "[cl](name)" tags over the words of a line: the words are split at the tags,
// the tags removed, and colours gets one colour name per word ("none" for the default).
// attributes is kept parallel to words. True when a tag was found.
bool SplitColorTags(TStrings &words, TStrings &attributes, TStrings &colours,
                    const TGeneratorContext &context = GeneratorContext());

// Removes "[cl](...)" tags and, unless keepStyles, the six style tags.
AnsiString StripStyleTags(std::string_view text, bool keepStyles);
// Wraps every run of the text in the tags of its style; unstyled runs get the style given
// ("i", "b", "u", "iu", "ib", "bu"); runs of spaces become "[sp](n)".
AnsiString ApplyStyleToWords(std::string_view text, std::string_view style);

// 1 valid, 0 invalid.
int CheckLinkTag(std::string_view text);
int CheckListAttributes(std::string_view attributes);
int CheckImageAttributes(std::string_view attributes);

// The table tag line of a .tbl file: "[t](" path ")", the path in double quotes when it holds a
// blank, which would end it otherwise.
AnsiString TableTagLine(std::string_view path);

// Argument of the first "[sz](" tag when it is an integer, else empty.
AnsiString GetSizeTag(std::string_view text);
// "[sh](a|b)": first = a, second = a + b (parts that are not digits count as absent).
void ParseShadowTag(std::string_view text, int &first, int &second);
AnsiString BrTagsToCrLf(std::string_view text);
// Every line followed by "[br]"; no list gives an empty text.
AnsiString JoinWithBrTags(const TStrings *lines);
AnsiString JoinWithBrTags(const TStrings &lines);
// Each "[sp](n)" becomes n copies of the fill (an argument that is not a number counts as 0;
// n is limited to MaxSpTagCount); a tag without its ")" stays as written.
AnsiString ExpandSpTags(std::string_view text, std::string_view fill);
AnsiString ExpandLeadingSpTag(std::string_view text, std::string_view fill);
constexpr int MaxSpTagCount = 1000;
// Runs of the space text become "[sp](n)"; a single one a plain space (or "[sp](1)" with
// singleAsTag); a run at the very end is dropped.
AnsiString SpacesToSpTags(std::string_view text, std::string_view spaceText, bool singleAsTag);
// Whether the tag (from "[" to "]") takes no argument: a "(" right after it is text.
bool TakesNoArgument(std::string_view tag);
// The spaces after the line's opening tag (and its argument) become one "[sp](n)".
AnsiString LeadingSpacesToSpTag(std::string_view line);
// True when the position lies between the last "[s]" before it and the next "[/s]".
bool IsInsideFormula(std::string_view text, int position);
