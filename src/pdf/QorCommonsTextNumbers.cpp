/*
 * Converts integers, four-decimal currency amounts and doubles to text and back, and also reads
 * booleans and trims blanks. The integer writers fill a buffer from its end towards its start, so
 * a caller passes the end and continues from the returned pointer; 64-bit values are reduced until
 * the 32-bit writer can finish them. Doubles are either split into decimal digits and an exponent,
 * then laid out, or cut down from a long fixed text when no exponent is wanted. The number parsers
 * cut their input at the first zero byte, and the integer ones share a single scanner and apply
 * their own limits to what it returns. The only shared state is a table of small number texts,
 * built on first use and then just read.
 */
#include "pdf/QorCommonsText.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

namespace qor {

namespace {

// "00" .. "99"
constexpr std::array<char, 200> kTwoDigits = [] {
    // The pair for n starts at index 2 * n: 42 is at 84 and 85. Callers must keep n below 100.
    std::array<char, 200> t{};
    for (int i = 0; i < 100; ++i) {
        t[size_t(2 * i)] = char('0' + i / 10);
        t[size_t(2 * i + 1)] = char('0' + i % 10);
    }
    return t;
}();

// The static is initialised once, on the first call, even when several threads arrive together.
// Later calls return the same array, so references into it stay valid while the program runs.
const std::array<RawUTF8, 1000> &SmallNumbers()
{
    static const std::array<RawUTF8, 1000> t = [] {
        std::array<RawUTF8, 1000> r;
        for (unsigned i = 0; i < 1000; ++i) {
            // Three digits are the longest text here, so four bytes suffice, and no terminator is
            // written.
            char buf[4];
            auto res = std::to_chars(buf, buf + 4, i);
            r[i].assign(buf, res.ptr);
        }
        return r;
    }();
    return t;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

} // namespace

// ---------------------------------------------------------------------------------------------
// Integers to text

char *UInt32ToTextBackwards(uint32_t v, char *end)
{
    // Writes two digits per step from the right: 12345 stores "45", then "23", then the single
    // '1'. The caller needs up to 10 free bytes before end, and no terminator is added.
    char *p = end;
    while (v >= 100) {
        const uint32_t q = v / 100;
        const uint32_t r = v - q * 100;
        p -= 2;
        std::memcpy(p, &kTwoDigits[r * 2], 2);
        v = q;
    }
    // The last one or two digits are treated apart so that no leading zero appears; a value of 0
    // still yields one '0'.
    if (v >= 10) {
        p -= 2;
        std::memcpy(p, &kTwoDigits[v * 2], 2);
    } else {
        *--p = char('0' + v);
    }
    return p;
}

char *Int32ToTextBackwards(int32_t v, char *end)
{
    // Negating in unsigned arithmetic also works for the smallest value: -2147483648 becomes
    // 2147483648, which a signed negation could not hold. The sign needs an eleventh byte before
    // end.
    const uint32_t a = v < 0 ? uint32_t(0) - uint32_t(v) : uint32_t(v);
    char *p = UInt32ToTextBackwards(a, end);
    if (v < 0)
        *--p = '-';
    return p;
}

char *UInt64ToTextBackwards(uint64_t v, char *end)
{
    char *p = end;
    // Peels off two digits at a time until the rest fits in 32 bits. That rest is still far above
    // 0, so the full pairs, leading zero included, are correct here. The largest value takes 20
    // bytes.
    while (v > 0xFFFFFFFFu) {
        const uint64_t q = v / 100;
        const auto r = uint32_t(v - q * 100);
        p -= 2;
        std::memcpy(p, &kTwoDigits[r * 2], 2);
        v = q;
    }
    return UInt32ToTextBackwards(uint32_t(v), p);
}

char *Int64ToTextBackwards(int64_t v, char *end)
{
    const uint64_t a = v < 0 ? uint64_t(0) - uint64_t(v) : uint64_t(v);
    char *p = UInt64ToTextBackwards(a, end);
    if (v < 0)
        *--p = '-';
    return p;
}

const RawUTF8 &SmallUInt32Utf8(unsigned v)
{
    // A value outside the table yields the text "0" and not its own digits, so callers with larger
    // numbers must use the converting functions.
    return SmallNumbers()[v < 1000 ? v : 0];
}

namespace {

template <class T>
RawUTF8 IntegerToUtf8(T v)
{
    using U = std::make_unsigned_t<T>;
    if (U(v) < 1000) // negatives are large as unsigned: always converted
        return SmallNumbers()[size_t(U(v))];
    // The longest case is 20 characters, either a 20-digit unsigned value or a sign and 19 digits,
    // so 24 bytes are enough.
    char buf[24];
    char *p;
    if constexpr (std::is_signed_v<T>)
        p = Int64ToTextBackwards(int64_t(v), buf + sizeof buf);
    else
        p = UInt64ToTextBackwards(uint64_t(v), buf + sizeof buf);
    return RawUTF8(p, buf + sizeof buf);
}

} // namespace

RawUTF8 Int32ToUtf8(int32_t v) { return IntegerToUtf8(v); }
RawUTF8 UInt32ToUtf8(uint32_t v) { return IntegerToUtf8(v); }
RawUTF8 Int64ToUtf8(int64_t v) { return IntegerToUtf8(v); }
RawUTF8 UInt64ToUtf8(uint64_t v) { return IntegerToUtf8(v); }

void Int32ToUtf8Sized(int32_t v, RawUTF8 &result)
{
    // The digits are counted beforehand because the text is written straight into the result. For
    // -120 the count is 3, the size 4; digits fill the last three bytes and the sign goes to index
    // 0. The count must match what the writer produces, or bytes would be left over or overrun.
    const uint32_t a = v < 0 ? uint32_t(0) - uint32_t(v) : uint32_t(v);
    size_t digits = 1;
    for (uint32_t t = a; t >= 10; t /= 10)
        ++digits;
    result.resize(digits + (v < 0 ? 1 : 0)); // reuses the caller's storage
    UInt32ToTextBackwards(a, result.data() + result.size());
    if (v < 0)
        result[0] = '-';
}

void FourDigitsToText(unsigned v, char *dest)
{
    // The modulo keeps both table indexes below 100. Leading zeros are kept, so 7 gives "0007".
    v %= 10000;
    std::memcpy(dest, &kTwoDigits[(v / 100) * 2], 2);
    std::memcpy(dest + 2, &kTwoDigits[(v % 100) * 2], 2);
}

// The integer holds the amount times 10000. Returns the length and writes no terminator; the
// longest text is 21 bytes: sign, 15 digits, point and four decimals.
size_t CurrencyToBuffer(int64_t v, char *dest)
{
    if (v == 0) {
        dest[0] = '0';
        return 1;
    }
    const uint64_t a = v < 0 ? uint64_t(0) - uint64_t(v) : uint64_t(v);
    char buf[32];
    char *end = buf + sizeof buf;
    // Four decimals, then the integer part.
    char dec[4];
    FourDigitsToText(unsigned(a % 10000), dec);
    char *p = end;
    int keep = 4;
    // Shows no decimals, two or four, never one or three: 10000 gives "1", 15000 gives "1.50" and
    // 12345 gives "1.2345".
    if (std::memcmp(dec, "0000", 4) == 0)
        keep = 0;
    else if (dec[2] == '0' && dec[3] == '0')
        keep = 2;
    if (keep) {
        p -= keep;
        std::memcpy(p, dec, size_t(keep));
        *--p = '.';
    }
    p = UInt64ToTextBackwards(a / 10000, p);
    if (v < 0)
        *--p = '-';
    const size_t n = size_t(end - p);
    std::memcpy(dest, p, n);
    return n;
}

RawUTF8 CurrencyToUtf8(int64_t v)
{
    char buf[32];
    return RawUTF8(buf, CurrencyToBuffer(v, buf));
}

// ---------------------------------------------------------------------------------------------
// Floats to text

namespace {

// Decimal digits (no leading zeros, trailing zeros removed) and exponent of |v| rounded to
// `precision` significant digits: v = 0.d1d2d3... * 10^exp10.
struct TDecimal {
    // ToDecimal limits the precision to 17, so the array has room to spare. There is no
    // terminator; count is the length.
    char digits[40];
    int count = 0;
    // 1234.5 has the digits 12345 and exponent 4, while 0.005 has the digit 5 and exponent -2.
    int exp10 = 0; // position of the decimal point relative to the first digit
};

// Lets to_chars round in scientific form and then takes its text apart. Any carry is therefore
// already in the exponent: 9.99 at precision 1 arrives as 1e+01. The value must be finite, since
// the text is searched for an 'e'; the sign is dropped and left to the caller.
TDecimal ToDecimal(double v, int precision)
{
    TDecimal d;
    if (precision < 1)
        precision = 1;
    if (precision > 17)
        precision = 17;
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific, precision - 1);
    // buf: d[.ddd]e[+-]xx
    char *p = buf;
    char *e = static_cast<char *>(std::memchr(buf, 'e', size_t(res.ptr - buf)));
    for (; p < e; ++p)
        if (IsDigit(*p))
            d.digits[d.count++] = *p;
    int ex = 0;
    // from_chars accepts a '-' but not a '+', so a plus sign has to be stepped over first.
    std::from_chars(e + 1 + (e[1] == '+' ? 1 : 0), res.ptr, ex);
    // Keeps at least one digit, so the callers can read digits[0] without a test.
    while (d.count > 1 && d.digits[d.count - 1] == '0')
        --d.count;
    // Scientific form puts the point after the first digit, this type puts it before, hence the
    // extra 1.
    d.exp10 = ex + 1;
    return d;
}

std::string FixedFromDecimal(const TDecimal &d, bool negative)
{
    std::string s;
    if (negative)
        s += '-';
    // The exponent decides where the point goes. Digit 5 with exponent -2 gives "0.005", digits 12
    // with exponent 3 are padded to "120", and digits 15 with exponent 1 are split into "1.5".
    if (d.exp10 <= 0) {
        s += "0.";
        s.append(size_t(-d.exp10), '0');
        s.append(d.digits, size_t(d.count));
    } else if (d.exp10 >= d.count) {
        s.append(d.digits, size_t(d.count));
        s.append(size_t(d.exp10 - d.count), '0');
    } else {
        s.append(d.digits, size_t(d.exp10));
        s += '.';
        s.append(d.digits + d.exp10, size_t(d.count - d.exp10));
    }
    return s;
}

std::string SpecialText(double v)
{
    if (std::isnan(v))
        return "NAN";
    return v < 0 ? "-INF" : "INF";
}

} // namespace

std::string ExtendedToShort(double v, int precision)
{
    if (!std::isfinite(v))
        return SpecialText(v);
    // Also turns negative zero into a plain "0".
    if (v == 0)
        return "0";
    const TDecimal d = ToDecimal(v, precision);
    const bool negative = v < 0;
    // Fixed while the integer digits fit in the precision and the value is at least 1E-5.
    if (d.exp10 <= (precision < 1 ? 1 : precision) && d.exp10 >= -4)
        return FixedFromDecimal(d, negative);
    std::string s;
    if (negative)
        s += '-';
    s += d.digits[0];
    if (d.count > 1) {
        s += '.';
        s.append(d.digits + 1, size_t(d.count - 1));
    }
    s += 'E';
    // The layout has one digit before the point, so the exponent is one less than exp10: 1E15 at
    // precision 15 has exp10 16 and is written "1E15".
    s += std::to_string(d.exp10 - 1);
    return s;
}

std::string DoubleToShort(double v)
{
    return ExtendedToShort(v, 15);
}

RawUTF8 ExtendedToUtf8(double v, int precision)
{
    // NaN becomes "0" here, unlike in ExtendedToShort, while an infinity still gives "INF" or
    // "-INF".
    if (v == 0 || std::isnan(v))
        return "0";
    return ExtendedToShort(v, precision);
}

RawUTF8 DoubleToUtf8(double v)
{
    return ExtendedToUtf8(v, 15);
}

std::string ExtendedToShortFixed(double v, int precision)
{
    if (!std::isfinite(v))
        return SpecialText(v);
    if (precision < 1)
        precision = 1;
    // This upper limit also bounds the buffer below: a double has at most 309 integer digits, so
    // with sign, point and 30 decimals the text stays under 400 bytes.
    if (precision > 30)
        precision = 30;
    // Fixed conversion with `precision` decimals (correctly rounded), then cut to `precision`
    // significant digits.
    char buf[400];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, precision);
    std::string s(buf, res.ptr);
    const size_t dot = s.find('.');
    const size_t signLen = s[0] == '-' ? 1 : 0;
    // When the integer part alone fills the precision, the decimals are dropped but no integer
    // digit is: 1234567 at precision 3 stays "1234567".
    if (dot != std::string::npos && dot - signLen >= size_t(precision)) {
        s.resize(dot); // integer part alone, no rounding
    } else if (dot != std::string::npos) {
        // Significant digits start at the first non-zero digit.
        size_t first = signLen;
        // Leading zeros do not count as significant, so 0.00123 has three significant digits
        // starting at the '1'. The loop stops at the end of the text if the value was rounded to
        // zero.
        while (first < s.size() && (s[first] == '0' || s[first] == '.'))
            ++first;
        int sig = 0;
        size_t cut = s.size();
        for (size_t i = first; i < s.size(); ++i) {
            if (s[i] == '.')
                continue;
            // The integer part is shorter than the precision in this branch, so the cut falls
            // behind the point and leaves the integer digits in place.
            if (++sig > precision) {
                cut = i;
                break;
            }
        }
        if (cut < s.size()) {
            const bool up = s[cut] >= '6';
            s.resize(cut);
            if (up) {
                size_t i = s.size();
                bool carry = true;
                // Adds one to the last kept digit and moves left while nines turn into zeros,
                // stepping over the point and stopping at the sign.
                while (carry && i > signLen) {
                    --i;
                    if (s[i] == '.')
                        continue;
                    if (s[i] == '9') {
                        s[i] = '0';
                    } else {
                        ++s[i];
                        carry = false;
                    }
                }
                // The carry ran out of digits: 99.97 at precision 3 goes from "99.9" to "00.0",
                // and the inserted '1' makes it "100.0". Dropping the last character and then the
                // bare point gives "100".
                if (carry) {
                    s.insert(signLen, 1, '1');
                    s.pop_back(); // the text keeps its length
                }
            }
        }
        // The test for a point protects the zeros of an integer: without it "100" would be trimmed
        // to "1".
        if (s.find('.') != std::string::npos) {
            while (s.back() == '0')
                s.pop_back();
            if (s.back() == '.')
                s.pop_back();
        }
    }
    // A tiny negative value rounds to "-0.000" and is trimmed to "-0"; the sign is removed so that
    // zero has one spelling.
    if (s == "-0")
        s = "0";
    return s;
}

std::string DoubleToShortFixed(double v)
{
    return ExtendedToShortFixed(v, 15);
}

// JSON has no literal for NaN or infinity. NaN is written as 0, and an infinity as a string with
// its quotes included, so the result can be placed in a document as it is.
std::string ExtendedToJsonShort(double v, int precision, bool noExponent)
{
    if (v == 0 || std::isnan(v))
        return "0";
    if (std::isinf(v))
        return v < 0 ? "\"-Infinity\"" : "\"Infinity\"";
    return noExponent ? ExtendedToShortFixed(v, precision) : ExtendedToShort(v, precision);
}

std::string DoubleToJsonShort(double v, bool noExponent)
{
    return ExtendedToJsonShort(v, 15, noExponent);
}

// ---------------------------------------------------------------------------------------------
// Text to numbers

namespace {

// The text up to its first zero byte.
std::string_view Terminated(std::string_view s)
{
    const size_t z = s.find('\0');
    return z == std::string_view::npos ? s : s.substr(0, z);
}

struct TIntScan {
    // Set from the sign alone; value holds the magnitude, and the caller applies the sign.
    bool negative = false;
    bool anyDigit = false;
    bool overflow = false;
    size_t firstDigit = 0; // index of the first digit
    size_t stop = 0;       // index after the last digit read (or of the overflowing digit)
    uint64_t value = 0;
};

// Which signs the scanner may consume. A sign that is not allowed stays in place, so no digit is
// found and the callers return 0.
enum class TSigns { Both, PlusOnly, None };

// Skips bytes 1..32, an optional sign (as allowed), blanks, then reads digits while the value
// stays at or below maxValue.
TIntScan ScanInteger(std::string_view s, TSigns signs, uint64_t maxValue)
{
    // Reports what it read without judging it: trailing text is no error here, and each caller
    // decides through stop. Blanks between sign and digits are accepted, so "- 5" reads as -5.
    TIntScan r;
    size_t i = 0;
    while (i < s.size() && static_cast<unsigned char>(s[i]) >= 1 && static_cast<unsigned char>(s[i]) <= 32)
        ++i;
    if (i < s.size() && ((s[i] == '+' && signs != TSigns::None) || (signs == TSigns::Both && s[i] == '-'))) {
        r.negative = s[i] == '-';
        ++i;
        while (i < s.size() && static_cast<unsigned char>(s[i]) >= 1 && static_cast<unsigned char>(s[i]) <= 32)
            ++i;
    }
    r.firstDigit = i;
    while (i < s.size() && IsDigit(s[i])) {
        const unsigned dgt = unsigned(s[i] - '0');
        // Tests before multiplying, so the value cannot wrap even for the 64-bit limit. With a
        // limit of 2147483648 and 214748364 read so far, a digit 8 passes, as (limit - 8) / 10 is
        // 214748364, while a 9 gives 214748363 and overflows.
        if (r.value > (maxValue - dgt) / 10) {
            r.overflow = true;
            break;
        }
        r.value = r.value * 10 + dgt;
        r.anyDigit = true;
        ++i;
    }
    r.stop = i;
    return r;
}

} // namespace

int32_t TextToInt32(std::string_view text)
{
    // The scan limit is the magnitude of the smallest negative value, one above the largest
    // positive one, so positive results need the second check. Text after the digits is ignored:
    // "12abc" gives 12.
    const TIntScan r = ScanInteger(Terminated(text), TSigns::Both, 2147483648u);
    if (!r.anyDigit || r.overflow || (!r.negative && r.value > 2147483647u))
        return 0;
    // Negates in 64 bits because 2147483648 does not fit in an int32_t.
    return r.negative ? int32_t(-int64_t(r.value)) : int32_t(r.value);
}

int32_t TextToInt32Checked(std::string_view text, bool &error)
{
    text = Terminated(text);
    error = true;
    const TIntScan r = ScanInteger(text, TSigns::Both, 2147483648u);
    if (!r.anyDigit || r.overflow || (!r.negative && r.value > 2147483647u))
        return 0;
    // Trailing text sets the error but the number is still returned: "12abc" gives 12 with error
    // true. Trailing blanks count as trailing text as well.
    error = r.stop != text.size();
    return r.negative ? int32_t(-int64_t(r.value)) : int32_t(r.value);
}

uint32_t TextToCardinal(std::string_view text)
{
    // No sign is accepted here, so even "+5" gives 0.
    const TIntScan r = ScanInteger(Terminated(text), TSigns::None, 0xFFFFFFFFu);
    if (!r.anyDigit || r.overflow)
        return 0;
    return uint32_t(r.value);
}

int64_t TextToInt64(std::string_view text)
{
    const TIntScan r = ScanInteger(Terminated(text), TSigns::Both, uint64_t(1) << 63);
    if (!r.anyDigit || r.overflow || (!r.negative && r.value > uint64_t(INT64_MAX)))
        return 0;
    // Subtracting in unsigned arithmetic lets a magnitude of 2^63 become the smallest int64_t
    // without signed overflow.
    return r.negative ? int64_t(uint64_t(0) - r.value) : int64_t(r.value);
}

uint64_t TextToUInt64(std::string_view text)
{
    // A plus sign is allowed but a minus is not, so "-1" gives 0 and does not wrap to a huge
    // value.
    const TIntScan r = ScanInteger(Terminated(text), TSigns::PlusOnly, UINT64_MAX);
    if (!r.anyDigit || r.overflow)
        return 0;
    return r.value;
}

// errorPos is 0 on success, otherwise a 1-based position counted from the first digit, not from
// the start of the text: "  12x" gives 3. A text without digits gives 1.
int64_t TextToInt64Checked(std::string_view text, int &errorPos)
{
    text = Terminated(text);
    const TIntScan r = ScanInteger(text, TSigns::Both, uint64_t(1) << 63);
    errorPos = 1;
    if (!r.anyDigit)
        return 0;
    if (r.overflow || (!r.negative && r.value > uint64_t(INT64_MAX))) {
        // The scanner stops on the overflowing digit, hence the added 1. A positive 2^63 was read
        // completely and is rejected afterwards, so its 19 digits already point at the last one.
        errorPos = int(r.stop - r.firstDigit) + (r.overflow ? 1 : 0);
        return 0;
    }
    errorPos = r.stop == text.size() ? 0 : int(r.stop - r.firstDigit) + 1;
    return r.negative ? int64_t(uint64_t(0) - r.value) : int64_t(r.value);
}

// Reads spaces, a sign, digits with an optional point and an optional exponent. The error is 0 or
// the 1-based position in the text where reading stopped; "1.5x" returns 1.5 with error 4.
double TextToFloat(std::string_view text, int &error)
{
    text = Terminated(text);
    error = 1;
    size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    const size_t start = i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    const size_t numStart = i;
    size_t digits = 0;
    while (i < text.size() && IsDigit(text[i]))
        ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && IsDigit(text[i]))
            ++i, ++digits;
    }
    // Digits on either side of the point are enough, so ".5" and "5." pass while "." alone does
    // not.
    if (digits == 0) {
        error = int(i) + 1;
        return 0;
    }
    size_t numEnd = i;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-'))
            ++j;
        // An 'e' without digits after it makes the whole number fail with 0, unlike other trailing
        // text: "1e" gives error 3.
        if (j < text.size() && IsDigit(text[j])) {
            while (j < text.size() && IsDigit(text[j]))
                ++j;
            numEnd = j;
        } else {
            error = int(j) + 1;
            return 0;
        }
    }
    // The syntax is ours; the value comes from a correctly rounded conversion. from_chars takes
    // no '+' and needs a digit before a leading '.'.
    std::string num;
    if (text[start] == '-')
        num += '-';
    if (text[numStart] == '.')
        num += '0';
    num.append(text.substr(numStart, numEnd - numStart));
    double v = 0;
    const auto res = std::from_chars(num.data(), num.data() + num.size(), v);
    // from_chars leaves v unchanged in this case, so the value has to be chosen here: "1e400"
    // becomes an infinity and "-1e-400" a negative zero. Neither sets the error.
    if (res.ec == std::errc::result_out_of_range) {
        // Overflow gives an infinity, underflow zero (both with the sign).
        const bool neg = num[0] == '-';
        const bool big = num.find_first_of("eE") != std::string::npos &&
                         num[num.find_first_of("eE") + 1] != '-';
        v = big ? (neg ? -HUGE_VAL : HUGE_VAL) : (neg ? -0.0 : 0.0);
    }
    error = numEnd == text.size() ? 0 : int(numEnd) + 1;
    return v;
}

double TextToFloatChecked(std::string_view text)
{
    int err = 0;
    const double v = TextToFloat(text, err);
    // Any error gives 0, so a number followed by other text is dropped as a whole, trailing blanks
    // included.
    return err ? 0 : v;
}

// Returns the amount times 10000 without going through a double: "1.5" is read as 15 with one
// decimal and scaled by 1000 to 15000. Reading ends at the first character that does not fit.
// Overflow returns 0.
int64_t TextToCurrency(std::string_view text, bool *noDecimal)
{
    text = Terminated(text);
    if (noDecimal)
        *noDecimal = false;
    size_t i = 0;
    while (i < text.size() && static_cast<unsigned char>(text[i]) >= 1 && static_cast<unsigned char>(text[i]) <= 32)
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // The magnitude may reach 2^63 for a negative value (the smallest currency).
    const uint64_t maxMagnitude = negative ? uint64_t(1) << 63 : uint64_t(INT64_MAX);
    uint64_t v = 0;
    int decimals = -1; // -1: no '.' seen
    bool overflow = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '.' && decimals < 0) {
            decimals = 0;
            continue;
        }
        if (!IsDigit(c))
            break;
        // Decimals after the fourth are cut, not rounded: "1.23456" gives 12345.
        if (decimals >= 4)
            continue; // later decimals ignored
        if (v > (maxMagnitude - unsigned(c - '0')) / 10) {
            overflow = true;
            break;
        }
        v = v * 10 + unsigned(c - '0');
        if (decimals >= 0)
            ++decimals;
    }
    if (overflow)
        return 0;
    if (decimals < 0) {
        // Passing noDecimal changes the result for a text without a point: "12" then returns 12
        // unscaled with the flag set, while without it the result is 120000. The caller must check
        // the flag before using the value as currency.
        if (noDecimal) {
            *noDecimal = true;
            return negative ? int64_t(uint64_t(0) - v) : int64_t(v);
        }
        decimals = 0;
    }
    for (; decimals < 4; ++decimals) {
        // Scaling can overflow even when the digits alone did not, so it is checked before each
        // multiplication.
        if (v > maxMagnitude / 10)
            return 0;
        v *= 10;
    }
    return negative ? int64_t(uint64_t(0) - v) : int64_t(v);
}

bool TextToBoolean(std::string_view text)
{
    text = Terminated(text);
    if (text.empty())
        return false;
    // Only these lower-case spellings are recognised, and by their first four bytes. For other
    // texts the first byte decides, so "1" and "yes" are true and "0" is false.
    if (text.substr(0, 4) == "true")
        return true;
    if (text.substr(0, 4) == "fals")
        return false;
    return text[0] != '0';
}

RawUTF8 TrimText(std::string_view text)
{
    size_t b = 0;
    size_t e = text.size();
    // Zero bytes are trimmed too, unlike in the number scanners. For a blank text b reaches e and
    // the result is empty; the e > b test below then keeps e - 1 in range.
    while (b < e && static_cast<unsigned char>(text[b]) <= 32)
        ++b;
    while (e > b && static_cast<unsigned char>(text[e - 1]) <= 32)
        --e;
    return RawUTF8(text.substr(b, e - b));
}

} // namespace qor
