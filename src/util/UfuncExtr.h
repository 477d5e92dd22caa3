// Text and field routines over Windows-1251 byte strings.
//
// Positions are 1-based and 0 means "not found". A blank is any character with a code up to 32;
// trimming removes blanks at both ends. Case folding is RusLowerCase applied to both sides. No
// routine keeps state and none changes its input, except those taking a non-const reference.
#pragma once

#include "platform/AnsiString.h"

#include <string_view>
#include <vector>

using TStrings = std::vector<AnsiString>;

// ---- searches ----

// First occurrence of the pattern in the text (case-folded with ignoreCase). A non-empty left or
// right context must stand directly before or after the occurrence for it to count; a context
// of the single character 0 counts as empty. When an occurrence's context does not match, the
// search goes on with searchOn set and gives 0 otherwise.
int PosInContext(std::string_view pattern, std::string_view text, std::string_view leftContext = {},
                 std::string_view rightContext = {}, bool ignoreCase = false, bool searchOn = true);
// First occurrence of the separator (case-folded) with an even number of quotes before it in the
// text; an odd count is lowered by one when a run of three quotes stands before the occurrence.
int PosOutsideQuotes(std::string_view separator, std::string_view text, std::string_view leftContext = {},
                     std::string_view rightContext = {});
// First occurrence beginning at or after start (position in the whole text). Folds case when
// caseSensitive is false.
int PosFrom(std::string_view pattern, std::string_view text, int start, bool caseSensitive);
// Last occurrence. A character 0 at either end of the pattern is dropped first; 0 for a blank
// text or a text shorter than the pattern.
int RPosFrom(std::string_view text, std::string_view pattern, bool caseSensitive);
// length - p + 1 for the last occurrence at p; 0 for an empty pattern or a blank text.
int LastPos(std::string_view text, std::string_view pattern, bool caseSensitive);
// Position of the closing bracket that closes the opening bracket standing at start; brackets
// inside quoted parts do not count, nesting does, letters match in either case. 0 when start
// does not hold the opening bracket or the bracket is never closed. With the same mark for both
// ("_") the next mark after start.
int FindClosingBracket(std::string_view text, std::string_view openBracket, std::string_view closeBracket, int start);

// ---- fields ----

// Number of fields: 0 for an empty text; separators (outside quotes with quoteAware) + 1. In
// word mode the text is taken word by word (runs of blanks and quoted parts respected).
int FieldCount(std::string_view text, std::string_view separator, bool wordMode = false, bool quoteAware = false);
// Field index (1-based, -1 the last) of the text split at the separator; empty when out of range.
// toEnd: from the field's start to the end of the text. quoteAware: separators inside quotes do
// not split. keepQuotedSpaces and compact act with a separator of one space: spaces inside
// quotes never separate, runs of spaces count as one and the ends are trimmed.
AnsiString GetField(std::string_view text, std::string_view separator, int index, bool toEnd = false,
                    bool quoteAware = false, bool keepQuotedSpaces = false, bool compact = false);
// Fields from..to joined by the separator; negative indexes count from the end (-1 the last).
AnsiString GetFieldRange(std::string_view text, std::string_view separator, int from, int to, bool quoteAware = false,
                         bool keepQuotedSpaces = false, bool compact = false);
// Trims the text and reduces each run of spaces between words to one; keepEnds puts the trimmed
// leading and trailing blanks back.
AnsiString CompactSeparators(std::string_view text, bool keepEnds = false);

// ---- case, line breaks, small predicates ----

// Full 1251 letter mapping (Cyrillic, Serbian and Ukrainian letters, Latin), any locale.
AnsiString RusLowerCase(std::string_view text);
AnsiString RusUpperCase(std::string_view text);
unsigned char RusLowerChar(unsigned char c);
unsigned char RusUpperChar(unsigned char c);

// Mode 0: CR -> "#13", LF -> "#10"; mode 1: CR -> "\0d", LF -> "\0a".
AnsiString EncodeLineBreaks(std::string_view text, int mode = 0);
// Only the pair "#13#10" becomes CR LF.
AnsiString DecodeLineBreaks(std::string_view text);
AnsiString StripTrailingCrLf(std::string_view text);
bool EndsWithCrLf(AnsiString &text, bool remove);
// Drops final CR LF pairs, one enclosing pair of quotes, then puts the CR LF pairs back.
void UnquoteKeepBreaks(AnsiString &text);
bool IsDigits(std::string_view text);
// Digits with an optional leading sign; a lone sign is accepted.
bool IsInteger(std::string_view text);
// Index of the first character that is not a space; the length for all spaces, 0 when empty.
int FirstNonSpace(std::string_view text);
AnsiString Trim(std::string_view text);
AnsiString TrimLeft(std::string_view text);
AnsiString TrimRight(std::string_view text);
bool IsBlank(std::string_view text);

// ---- number lists, paths, list labels ----

// Page-range text "3;7-9; 12-15" -> 3 7 8 9 12 13 14 15 (the list is emptied first). Items that
// are not digits or a range of digits are skipped; a lone number keeps its spelling ("03").
void ParseNumberList(std::string_view text, TStrings &list);
// Largest count of numbers one range item may add; bigger ranges are skipped.
constexpr int MaxNumberListRange = 100000;

AnsiString ShortenPath(std::string_view path, int maxLength);
// True when the file does not exist or the user agrees to replace it (the one question asked
// before a file the program writes replaces another).
bool ConfirmFileReplace(const AnsiString &file);
// One folder up: "C:\a\b\" -> "C:\a\", "C:\a\b" -> "C:\a".
AnsiString ExcludeTrailingSlashes(std::string_view path);
AnsiString ExcludeTrailingBackslash(std::string_view path);
// "D" -> "D:\"; other non-empty paths get a final backslash.
AnsiString NormalizeDirPath(std::string_view path);

AnsiString IntToRoman(int number);          // 1..3999, else empty
AnsiString IntToLatinLetters(int number);   // a..z, aa.. (bijective base 26), empty below 1
AnsiString IntToCyrLetters(int number);     // the same over а..я without ё й ш щ ъ ы ь
AnsiString RomanDigitText(int digit, char one, char five, char ten);
AnsiString LatinLetter(int n);              // 1..26, else empty
AnsiString CyrLetter(int n);                // 1..26, else empty
