// Hyphenation of Russian and Latin words in Windows-1251 text: byte 31 marks each point where
// a word may be broken across lines. Purely local rules over four letter classes.
#pragma once

#include "platform/AnsiString.h"

constexpr char HyphMark = '\x1F';

enum THyphClass : unsigned char { hcOther = 1, hcVowel = 2, hcConsonant = 3, hcSpecial = 4 };

bool IsHyphConsonant(unsigned char c);
bool IsHyphVowel(unsigned char c);
bool IsHyphSpecial(unsigned char c);
THyphClass CharHyphClass(unsigned char c);

// The text with byte 31 after every syllable that may end a line.
AnsiString Hyphenate(const AnsiString &text);
