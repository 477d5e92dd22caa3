// Helpers shared by the builder's files.
#pragma once

#include "formula/ExprMake.h"

namespace exprmake {

// Messages (UTF-8 here, 1251 when raised); the position follows directly.
inline constexpr const char *kMsgDigit = "Ожидается цифра в позиции ";
inline constexpr const char *kMsgSquare = "Ожидается \"]\" в позиции ";
inline constexpr const char *kMsgCurly = "Ожидается \"}\" в позиции ";
inline constexpr const char *kMsgRound = "Ожидается \")\" в позиции ";
inline constexpr const char *kMsgBar = "Ожидается \"|\" в позиции ";
inline constexpr const char *kMsgBadChar = "Недопустимый символ в позиции ";
inline constexpr const char *kMsgComma = "Ожидается \",\" в позиции ";
inline constexpr const char *kMsgOpenBracket = "Ожидается знак открывающей скобки в позиции ";
inline constexpr const char *kMsgCloseBracket = "Ожидается знак закрывающей скобки в позиции ";
inline constexpr const char *kMsgNumber = "Ожидается число в позиции ";
inline constexpr const char *kMsgUnterminated = "Незавершённая строка";
// Limits of this implementation: nesting too deep, a count or code out of range.
inline constexpr const char *kMsgTooDeep = "Слишком глубокая вложенность в позиции ";
inline constexpr const char *kMsgBadNumber = "Недопустимое число в позиции ";

bool IsLetter(unsigned char c);
bool IsDigit(unsigned char c);
AnsiString UpperLatin(const AnsiString &s);
int GreekCode(const AnsiString &name);
// A list of several nodes wrapped in one TExprChain; a single node as it is.
PExpr Single(PExpr n);

} // namespace exprmake
