// Byte conversion between code pages through the system's converter (iconv).
//
// Code pages are named as the converter names them ("CP932", "KOI8-R", "UTF-16LE");
// CodePageName gives that name for a Windows code-page number. A conversion is done in one go:
// what the input holds that cannot be converted is skipped and a replacement text is written in
// its place, and a stateful encoding (ISO-2022-JP, UTF-7) is closed with its reset sequence.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Converter name of a Windows code-page number: the known exceptions ("KOI8-R" for 20866,
// "ISO-8859-5" for 28595, "ISO-2022-JP" for 50220 ...), otherwise "CP" + the number. The name
// need not be one the converter knows.
std::string CodePageName(uint32_t codePage);

// True when bytes in code page `from` can be converted to code page `to`.
bool CanConvertCodePage(const std::string &from, const std::string &to);

// Converts `in` from code page `from` to code page `to` and appends the result to `out`.
// An input sequence that is invalid or that `to` cannot hold is stepped over by `skip` bytes
// (at least one) and `replacement` is appended instead; an incomplete sequence at the end of the
// input is replaced once and ends the input. Returns false, with `out` unchanged, when the
// conversion between the two code pages is not available.
bool ConvertCodePage(const std::string &from, const std::string &to, std::string_view in, size_t skip,
                     std::string_view replacement, std::string &out);
