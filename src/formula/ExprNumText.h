// Number text of the formula nodes, always with "." as the decimal separator.
#pragma once

#include "platform/AnsiString.h"

// General form with 15 significant digits: fixed notation while at most 15 digits stand left of
// the point and |v| >= 0.00001, else "1.5E20" / "1E-6" (no "+" in the exponent).
AnsiString FloatToTextGeneral(double v);
// Exponent form: "-d.ddd" with precision significant digits (zeros kept), "E", the exponent's
// sign and at least digits exponent digits: FloatToTextExponent(1500, 4, 1) == "1.500E+3".
AnsiString FloatToTextExponent(double v, int precision, int digits);
// Fixed form: rounded to precision significant digits, then written with digits decimals;
// exponent form when more than precision digits stand left of the point.
AnsiString FloatToTextFixed(double v, int precision, int digits);
// Text read back as a number and written in the general form ("1.500" -> "1.5").
AnsiString ReconvertFloatText(const AnsiString &text);
