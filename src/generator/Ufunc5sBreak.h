// Paragraph tokenizing, line breaking and justification: the text of one paragraph becomes
// self-contained tagged lines of a column width on a given canvas.
#pragma once

#include "generator/Ufunc5s.h"
#include "platform/Canvas.h"

#include <cstdint>

// One token of the line breaker's table.
struct TBreakToken {
    AnsiString Text;   // the word without its outer tags
    int Width = 0;     // canvas pixels
    AnsiString Open;   // style opener or "[s]"
    AnsiString Close;  // style closer or "[/s]"
    int Style = 0;     // 0..6
    AnsiString Gap = " ";
    int SpaceWidth = 0; // a space of the token's font (0: the paragraph's)
    AnsiString Font;    // the font a font change sets the token in (empty: the paragraph's)
    int Size = 0;       // and its size, points, delta included
    // The styles in force where the token's text starts and where it ends, its own tags
    // applied (-1: not known, Style and the tag columns tell).
    int StyleIn = -1, StyleOut = -1;
    // A piece of a word cut at a line's edge that takes no hyphen (an address, a path, a command):
    // its later cuts take none either, whatever the piece itself looks like.
    bool NoHyphen = false;
};

// What breaking reads and writes of the pass: link lists, the font state that "[fn]" tags
// change, the hyphenation switches, the paragraph indent.
struct TBreakEnv {
    TGeneratorState &State;
    int ParagraphIndent = 0; // seAbzSize
    bool RegisterLinks = false; // raw source links: register their targets and index them
    bool Failed = false;     // a bad link tag stopped the tokenizer
    bool QuotedWhole = true; // a part between double quotes is one word (a line of an even count)
    // A word wider than the column is broken at the column's edge as often as it needs (the
    // layout's breaking; the drawing passes set again what it made). A link whose text holds a
    // blank, and a formula, are not: they stand alone and overhang.
    bool BreakLongWords = false;
    TStrings Overwide{}; // with BreakLongWords: the lines such a word makes wider than the column
};

// Fills the token table from the input lines (rewritten in place as the tokenizer prepares them).
std::vector<TBreakToken> TokenizeParagraph(TBreakEnv &env, TCanvas &canvas, const AnsiString &fontName, int size,
                                           TStrings &input, bool firstIndent, int &level, int spaceWidth,
                                           bool singleLine, bool &indentToken);

// Breaks the paragraph into lines of the width (canvas pixels); a negative width sets the whole
// text as one line widened to |width|. Lines are appended to output.
void BreakParagraph(TBreakEnv &env, TCanvas &canvas, const AnsiString &fontName, int size, TStrings &input,
                    TStrings &output, int width, bool firstIndent, int level);

// The characters of link tokens the breaker has parsed, searched or copied to cut them (every
// thread): the work of cutting long links, for holding it to their length.
uint64_t LinkCutWork();

// The hyphenation points of a word with tags masked: tag names and arguments get none.
AnsiString HyphenateWord(const AnsiString &word);

// Lines that styles run across, each drawn by itself (an open heading's): a style open at the end
// of a line is closed there and opened again at the start of the next text line. Font changes,
// joins and blank lines carry it on.
void CarryStylesAcrossLines(TStrings &lines, size_t first);
