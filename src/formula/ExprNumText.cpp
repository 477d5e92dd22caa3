/*
 * Converts doubles to text and back with std::to_chars and std::from_chars, so the result does not
 * depend on the locale. The general and exponent forms are assembled from the digits and decimal
 * exponent that SignificantDigits extracts. The fixed form uses them only to choose its notation
 * and falls back to the exponent form for large values. Infinities and NaN go through the general
 * form.
 */
#include "formula/ExprNumText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace {

// |v| rounded to p significant digits: the digits (exactly p) and the decimal exponent of the
// first digit.
void SignificantDigits(double v, int p, std::string &digits, int &exp10)
{
    char buf[128];
    // One digit stands before the point, so p - 1 decimals give p digits: 1500 with p = 4 prints
    // 1.500e+03, which yields "1500" and exponent 3.
    auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific, p - 1);
    std::string s(buf, r.ptr);
    size_t e = s.find('e');
    digits.clear();
    for (size_t i = 0; i < e; ++i)
        if (s[i] != '.')
            digits += s[i];
    exp10 = 0;
    // from_chars does not accept "+", so it is stepped over.
    std::from_chars(s.data() + e + 1 + (s[e + 1] == '+'), s.data() + s.size(), exp10);
}

// minDigits does not count the sign: 3 with two digits and plus set gives "+03".
std::string ExponentText(int exp10, int minDigits, bool plus)
{
    std::string t = std::to_string(std::abs(exp10));
    while (int(t.size()) < minDigits)
        t.insert(t.begin(), '0');
    if (exp10 < 0)
        t.insert(t.begin(), '-');
    else if (plus)
        t.insert(t.begin(), '+');
    return t;
}

int Clamp(int v, int lo, int hi)
{
    return std::min(std::max(v, lo), hi);
}

} // namespace

AnsiString FloatToTextGeneral(double v)
{
    if (std::isnan(v))
        return "NAN";
    if (std::isinf(v))
        return v < 0 ? "-INF" : "INF";
    if (v == 0)
        return "0";
    std::string digits;
    int e;
    SignificantDigits(v, 15, digits, e);
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    std::string out = v < 0 ? "-" : "";
    // For 1500 the digits "15" with e = 3 are padded to "1500"; for 0.0025 the digits "25" with e
    // = -3 get two zeros after "0.".
    if (e < 15 && std::fabs(v) >= 0.00001) {
        if (e >= 0) {
            std::string ip = digits.substr(0, std::min<size_t>(digits.size(), e + 1));
            while (int(ip.size()) < e + 1)
                ip += '0';
            out += ip;
            if (int(digits.size()) > e + 1)
                out.append(1, '.').append(digits, e + 1);
        } else {
            out.append("0.").append(size_t(-e - 1), '0').append(digits);
        }
        return out;
    }
    out += digits.substr(0, 1);
    if (digits.size() > 1)
        out.append(1, '.').append(digits, 1);
    return out.append(1, 'E').append(ExponentText(e, 0, false));
}

AnsiString FloatToTextExponent(double v, int precision, int digits)
{
    if (!std::isfinite(v))
        return FloatToTextGeneral(v);
    precision = Clamp(precision, 1, 17);
    digits = Clamp(digits, 0, 4);
    std::string d;
    int e = 0;
    if (v == 0)
        d.assign(precision, '0');
    else
        SignificantDigits(v, precision, d, e);
    std::string out = v < 0 ? "-" : "";
    out += d.substr(0, 1);
    if (d.size() > 1)
        out.append(1, '.').append(d, 1);
    return out.append(1, 'E').append(ExponentText(e, digits, true));
}

// Rounds twice, first to precision, then to digits decimals: 1234.567 with 5 and 2 becomes 1234.6,
// then "1234.60".
AnsiString FloatToTextFixed(double v, int precision, int digits)
{
    if (!std::isfinite(v))
        return FloatToTextGeneral(v);
    precision = Clamp(precision, 1, 17);
    digits = Clamp(digits, 0, 18);
    double r = v;
    if (v != 0) {
        std::string d;
        int e;
        SignificantDigits(v, precision, d, e);
        // e + 1 digits stand before the point; 123456 with precision 4 has six, so the result is
        // "1.235E+05".
        if (e + 1 > precision)
            return FloatToTextExponent(v, precision, 2);
        char buf[64];
        auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific, precision - 1);
        std::from_chars(buf, res.ptr, r);
        if (v < 0)
            r = -r;
    }
    char buf[512];
    auto res = std::to_chars(buf, buf + sizeof buf, r, std::chars_format::fixed, digits);
    std::string out(buf, res.ptr);
    if (out.size() > 1 && out[0] == '-' && out.find_first_not_of("-0.") == std::string::npos)
        out.erase(0, 1); // no "-0.00"
    return out;
}

AnsiString ReconvertFloatText(const AnsiString &text)
{
    double v = 0;
    const char *b = text.data(), *e = text.data() + text.size();
    if (b != e && *b == '+')
        ++b;
    auto r = std::from_chars(b, e, v);
    // Text that is no number, or is out of range for a double, comes back unchanged.
    if (r.ec != std::errc())
        return text;
    return FloatToTextGeneral(v);
}
