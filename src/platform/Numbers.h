// Rounding and locale-free number text. Use these everywhere: never printf/strtod for text that
// lands in files (Qt sets the C locale from the environment) and never qRound.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Nearest integer, halves to even (0.5 -> 0, 1.5 -> 2, 2.5 -> 2, -2.5 -> -2).
int64_t Round(double x);
// Toward zero.
int64_t Trunc(double x);
// a * b / c in 64 bits, rounded half away from zero; c == 0 gives -1.
int MulDiv(int a, int b, int c);

// Decimal text of an integer.
std::string IntToStr(int64_t v);
// Shortest text that reads back to the same double, '.' as separator, no exponent for
// ordinary magnitudes ("1.5", "-0.25", "100").
std::string FloatToStr(double v);
// Fixed number of decimals ("%.*f" without the locale): FormatFixed(1.005, 2) == "1.00" or "1.01"
// exactly as the binary value rounds.
std::string FormatFixed(double v, int decimals);

// Whole text must be a number (leading/trailing blanks allowed); nullopt otherwise or on overflow.
std::optional<int64_t> ParseInt(std::string_view s);
std::optional<double> ParseFloat(std::string_view s);
// Delphi-style StrToIntDef.
int StrToIntDef(std::string_view s, int def);
