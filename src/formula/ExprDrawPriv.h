// Helpers shared by the node implementation files.
#pragma once

#include "formula/ExprDraw.h"

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace exprdraw {

// Dumps a sibling list (nodes separated by spaces; "-" for none).
void DumpList(std::string &out, const TExprClass *list);
// Appends "Name(list1; list2; ...)".
void DumpSlots(std::string &out, const std::string &name, std::initializer_list<const TExprClass *> lists);
// Appends text in double quotes, with a doubled quote for a quote inside.
void DumpQuoted(std::string &out, const std::string &text);
std::string Hex(uint32_t v);
// Concatenation (avoids "literal" + std::string, which GCC 12 warns about wrongly).
std::string Cat(std::initializer_list<std::string_view> parts);

// Fills and outlines a closed Bezier path (start point + 3 points per segment) with the
// node's pen and brush already selected.
void FillBezierPath(TCanvas &c, const std::vector<TPoint> &pts, bool close);

// Adds r to the ink box acc (any: whether acc holds something yet).
void UniteInk(TRect &acc, bool &any, const TRect &r);
// Ink box of text written with its top-left at (x, y) in the canvas font; false without ink.
bool TextInk(TCanvas &c, std::u32string_view text, int x, int y, TRect &r);

// Unicode of a 1251 byte.
char32_t CharCode(unsigned char b);

// Outline of a curly bracket of height H with its box at (x0, Y); shared by TExprCase.
std::vector<TPoint> CurlyOutline(int x0, int Y, int H, int WX, int WY);

} // namespace exprdraw
