/*
 * Turns numbers into text and back through to_chars and from_chars, which ignore the locale, and
 * rounds doubles and ratios to integers. The parsers report failure as an empty optional;
 * StrToIntDef builds on ParseInt, and FormatFixed falls back on FloatToStr.
 */
#include "platform/Numbers.h"

#include <charconv>
#include <cmath>
#include <limits>

int64_t Round(double x)
{
    return static_cast<int64_t>(std::nearbyint(x)); // default rounding mode: half to even
}

int64_t Trunc(double x)
{
    return static_cast<int64_t>(std::trunc(x));
}

int MulDiv(int a, int b, int c)
{
    if (c == 0)
        return -1;
    int64_t p = int64_t(a) * int64_t(b);
    int64_t q = p / c;
    // The remainder has the sign of p: -5 / 2 gives q = -2 and r = -1, and 2 >= 2 moves q to -3.
    // The direction comes from p and c, since q may be 0 and show no sign.
    int64_t r = p % c;
    // Round half away from zero: compare 2|r| with |c|.
    if (2 * (r < 0 ? -r : r) >= (c < 0 ? -int64_t(c) : int64_t(c)))
        q += ((p < 0) != (c < 0)) ? -1 : 1;
    if (q > std::numeric_limits<int>::max() || q < std::numeric_limits<int>::min())
        return -1;
    return int(q);
}

std::string IntToStr(int64_t v)
{
    char buf[32];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, res.ptr);
}

std::string FloatToStr(double v)
{
    char buf[64];
    // Left to itself, to_chars picks the shorter form and writes 100000 as "1e+05", so fixed form
    // is forced in this range.
    if (std::isfinite(v) && std::fabs(v) < 1e15 && (v == 0 || std::fabs(v) >= 1e-5)) {
        auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
        return std::string(buf, res.ptr);
    }
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, res.ptr);
}

std::string FormatFixed(double v, int decimals)
{
    char buf[512];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    // The text did not fit the buffer: 1.5 with 600 decimals comes out as "1.5".
    if (res.ec != std::errc())
        return FloatToStr(v);
    return std::string(buf, res.ptr);
}

namespace {
std::string_view TrimBlanks(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}
} // namespace

std::optional<int64_t> ParseInt(std::string_view s)
{
    s = TrimBlanks(s);
    // from_chars takes a '-' but not a '+'.
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    if (s.empty())
        return std::nullopt;
    int64_t v = 0;
    auto res = std::from_chars(s.data(), s.data() + s.size(), v);
    if (res.ec != std::errc() || res.ptr != s.data() + s.size())
        return std::nullopt;
    return v;
}

std::optional<double> ParseFloat(std::string_view s)
{
    s = TrimBlanks(s);
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    if (s.empty())
        return std::nullopt;
    double v = 0;
    auto res = std::from_chars(s.data(), s.data() + s.size(), v);
    if (res.ec != std::errc() || res.ptr != s.data() + s.size())
        return std::nullopt;
    return v;
}

int StrToIntDef(std::string_view s, int def)
{
    auto v = ParseInt(s);
    // "3000000000" parses in 64 bits but does not fit int, so it gives def.
    if (!v || *v > std::numeric_limits<int>::max() || *v < std::numeric_limits<int>::min())
        return def;
    return int(*v);
}
