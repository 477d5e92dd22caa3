// Comparison, search, case and hexadecimal/Base64 routines.
#include "pdf/QorCommonsText.h"

#include <array>
#include <cstring>

namespace qor {

namespace {

// Built at compile time, so a lookup costs one array read. Subtracting 32 maps 'a' (97) to 'A'
// (65); bytes outside a-z map to themselves, so accented Windows-1252 letters are left alone here.
constexpr std::array<unsigned char, 256> kUpperAscii = [] {
    std::array<unsigned char, 256> t{};
    for (int i = 0; i < 256; ++i)
        t[size_t(i)] = (i >= 'a' && i <= 'z') ? static_cast<unsigned char>(i - 32) : static_cast<unsigned char>(i);
    return t;
}();

// Starts from the ASCII table and overrides the accented Windows-1252 letters with their plain
// base letter, so 0xE9 and 0xC9 both become 'E'. The ranges stop short of 0xD7 and 0xF7, the
// multiplication and division signs, which have to keep their own value.
constexpr std::array<unsigned char, 256> kUpperWinAnsi = [] {
    std::array<unsigned char, 256> t = kUpperAscii;
    auto set = [&t](int from, int to, char c) {
        for (int i = from; i <= to; ++i)
            t[size_t(i)] = static_cast<unsigned char>(c);
    };
    set(0x8A, 0x8A, 'S'); set(0x9A, 0x9A, 'S');
    set(0x8E, 0x8E, 'Z'); set(0x9E, 0x9E, 'Z');
    // The oe ligature has no single base letter, so the small form folds to its capital instead of
    // to an ASCII letter. The same goes for 0xE6 and 0xFE below.
    t[0x9C] = 0x8C;
    set(0x9F, 0x9F, 'Y'); set(0xFF, 0xFF, 'Y');
    set(0xC0, 0xC5, 'A'); set(0xE0, 0xE5, 'A');
    set(0xC7, 0xC7, 'C'); set(0xE7, 0xE7, 'C');
    set(0xC8, 0xCB, 'E'); set(0xE8, 0xEB, 'E');
    set(0xCC, 0xCF, 'I'); set(0xEC, 0xEF, 'I');
    set(0xD0, 0xD0, 'D'); set(0xF0, 0xF0, 'D');
    set(0xD1, 0xD1, 'N'); set(0xF1, 0xF1, 'N');
    set(0xD2, 0xD6, 'O'); set(0xD8, 0xD8, 'O'); set(0xF2, 0xF6, 'O'); set(0xF8, 0xF8, 'O');
    set(0xD9, 0xDC, 'U'); set(0xF9, 0xFC, 'U');
    set(0xDD, 0xDD, 'Y'); set(0xFD, 0xFD, 'Y');
    t[0xE6] = 0xC6;
    t[0xFE] = 0xDE;
    return t;
}();

// Derived from the upper table, so accents are already gone before lowering: 0xC9 becomes 'E'
// there and 'e' here. A change to the upper table changes this one too.
constexpr std::array<unsigned char, 256> kLowerWinAnsi = [] {
    std::array<unsigned char, 256> t = kUpperWinAnsi;
    for (auto &c : t)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<unsigned char>(c + 32);
    return t;
}();

// 255 marks a byte that is no hex digit. Since valid values stop at 15, a single "greater than 15"
// test rejects such bytes.
constexpr std::array<uint8_t, 256> kHexValue = [] {
    std::array<uint8_t, 256> t{};
    for (auto &v : t)
        v = 255;
    for (int i = 0; i < 10; ++i)
        t[size_t('0' + i)] = uint8_t(i);
    for (int i = 0; i < 6; ++i) {
        t[size_t('A' + i)] = uint8_t(10 + i);
        t[size_t('a' + i)] = uint8_t(10 + i);
    }
    return t;
}();

constexpr char kHexUpper[] = "0123456789ABCDEF";
constexpr char kHexLower[] = "0123456789abcdef";
constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int8_t, 256> kBase64Value = [] {
    std::array<int8_t, 256> t{};
    for (auto &v : t)
        v = -1; // invalid
    // The loop stops at 64, so the terminating zero of kBase64 gets no entry and stays invalid.
    for (int i = 0; i < 64; ++i)
        t[static_cast<unsigned char>(kBase64[i])] = int8_t(i);
    // Padding is negative like an invalid byte, so a "< 0" test catches both; code that must
    // accept padding has to deal with it before the lookup.
    t['='] = -2; // padding
    return t;
}();

// Byte at i, or 0 past the end (the end acts as the terminator).
unsigned char At(std::string_view s, size_t i)
{
    // Because the end reads as 0, a zero byte inside the view also ends a comparison built on this
    // helper, and what follows it is not looked at.
    return i < s.size() ? static_cast<unsigned char>(s[i]) : 0;
}
char16_t AtW(std::u16string_view s, size_t i)
{
    return i < s.size() ? s[i] : 0;
}

} // namespace

unsigned char UpperAscii(unsigned char c) { return kUpperAscii[c]; }
unsigned char UpperWinAnsi(unsigned char c) { return kUpperWinAnsi[c]; }
unsigned char LowerWinAnsi(unsigned char c) { return kLowerWinAnsi[c]; }

// ---------------------------------------------------------------------------------------------
// Comparison

int StrCompareBytes(std::string_view a, std::string_view b)
{
    // The loop needs no length test: once one text ends, its 0 differs from the other byte or both
    // are 0. A prefix sorts first, as "ab" against "abc" gives 0 - 99 = -99.
    for (size_t i = 0;; ++i) {
        const int ca = At(a, i), cb = At(b, i);
        if (ca != cb || ca == 0)
            return ca - cb;
    }
}

int StrCompareUnits(std::u16string_view a, std::u16string_view b)
{
    // Orders by UTF-16 code unit, not by code point, so a surrogate pair (0xD800 to 0xDFFF) sorts
    // before units from 0xE000 up.
    for (size_t i = 0;; ++i) {
        const int ca = AtW(a, i), cb = AtW(b, i);
        if (ca != cb || ca == 0)
            return ca - cb;
    }
}

int StrCompareW(std::u16string_view a, std::u16string_view b)
{
    // Only units up to 255 go through the table, which keeps the index in range. The table is the
    // ASCII one, so accented letters still compare by their exact value.
    for (size_t i = 0;; ++i) {
        int ca = AtW(a, i), cb = AtW(b, i);
        if (ca <= 255)
            ca = kUpperAscii[size_t(ca)];
        if (cb <= 255)
            cb = kUpperAscii[size_t(cb)];
        if (ca != cb || ca == 0)
            return ca - cb;
    }
}

int StrCompare(std::string_view a, std::string_view b)
{
    // Equality is decided on upper-case values, but the sign of the result comes from lower-case
    // ones. That matters for the characters between 'Z' and 'a': '_' (95) sorts before 'A' here,
    // as 95 - 97 = -2, whereas StrCompareW yields 95 - 65 = 30.
    for (size_t i = 0;; ++i) {
        const unsigned char ca = At(a, i), cb = At(b, i);
        if (kUpperAscii[ca] != kUpperAscii[cb]) {
            auto low = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : int(c); };
            return low(ca) - low(cb);
        }
        if (ca == 0)
            return 0;
    }
}

// Walks both texts one code point at a time and folds those below 256 with the WinAnsi table, so
// accents are ignored there: U+00E9 equals 'e'. Code points from 256 up must match exactly. As one
// character may take one byte on one side and two on the other, the byte lengths of equal texts
// can differ.
int Utf8ICompare(std::string_view a, std::string_view b)
{
    const char *pa = a.data(), *ea = pa + a.size();
    const char *pb = b.data(), *eb = pb + b.size();
    // Advances p past one character and returns its folded value. The end is -1 and not 0, so it
    // stays apart from the character values; a zero byte counts as the end and is not stepped
    // over.
    auto next = [](const char *&p, const char *e) -> int {
        if (p >= e || *p == 0)
            return -1; // end
        const auto c = static_cast<unsigned char>(*p);
        if (c < 0x80) {
            ++p;
            return kUpperWinAnsi[c];
        }
        const char32_t cp = NextUtf8CodePoint(p, e);
        return cp < 256 ? kUpperWinAnsi[cp] : int(cp);
    };
    for (;;) {
        const int ca = next(pa, ea);
        const int cb = next(pb, eb);
        // End tests come before the subtraction, so -1 is not used as if it were a character. The
        // shorter text sorts first, and two texts ending together are equal.
        if (ca < 0)
            return cb < 0 ? 0 : -1;
        if (cb < 0)
            return ca;
        if (ca != cb)
            return ca - cb;
    }
}

bool TextEquals(std::string_view a, std::string_view b)
{
    return Utf8ICompare(a, b) == 0;
}

// Both buffers must hold at least len bytes. With len 0 neither pointer is read and the result is
// true. Unlike StrCompare, a zero byte does not end the comparison.
bool SameTextAsciiLen(const void *a, const void *b, size_t len)
{
    const auto *pa = static_cast<const unsigned char *>(a);
    const auto *pb = static_cast<const unsigned char *>(b);
    // Letters fold; every other byte must match exactly ('@' is not '`').
    for (size_t i = 0; i < len; ++i)
        if (pa[i] != pb[i] && UpperAscii(pa[i]) != UpperAscii(pb[i]))
            return false;
    return true;
}

bool SameTextAscii(std::string_view a, std::string_view b)
{
    // The size test must come first: SameTextAsciiLen has one length for both buffers and would
    // otherwise read past the shorter one.
    return a.size() == b.size() && SameTextAsciiLen(a.data(), b.data(), a.size());
}

bool SameTextAsciiSized(std::string_view s, const void *buf, size_t len)
{
    return s.size() == len && SameTextAsciiLen(s.data(), buf, len);
}

bool SameTextAsciiShort(std::string_view shortString, const void *buf, size_t len)
{
    // A short string stores its length in one byte, so a text above 255 bytes cannot be one and is
    // unequal whatever its content.
    return shortString.size() <= 255 && SameTextAsciiSized(shortString, buf, len);
}

bool SameMemory(const void *a, const void *b, size_t len)
{
    // The zero-length test also covers null pointers, which memcmp must not be given even for a
    // length of 0.
    return len == 0 || std::memcmp(a, b, len) == 0;
}

// ---------------------------------------------------------------------------------------------
// Search

bool StartsWithUpper(std::string_view text, std::string_view upperPattern)
{
    // Only the text is folded, so the pattern must already be upper case; a lower-case letter in
    // it can never match. The pattern ends at its size or at a zero byte, and an empty one matches
    // whatever the text is.
    for (size_t i = 0; i < upperPattern.size() && upperPattern[i] != 0; ++i) {
        if (i >= text.size() || static_cast<unsigned char>(upperPattern[i]) != kUpperAscii[static_cast<unsigned char>(text[i])])
            return false;
    }
    return true;
}

int FindUpperPattern(std::string_view text, std::span<const std::string_view> upperPatterns)
{
    if (text.data() == nullptr)
        return -1;
    // Returns the first match, not the longest, so where one pattern is a prefix of another the
    // longer one must come earlier in the list.
    for (size_t i = 0; i < upperPatterns.size(); ++i)
        if (StartsWithUpper(text, upperPatterns[i]))
            return int(i);
    return -1;
}

// Positions are 1-based and 0 means not found. Searching "ab" in "xxab" from offset 1 finds index
// 2 and returns 3; from offset 4 the search starts at 'b' and returns 0.
size_t PosFromOffset(std::string_view sub, std::string_view text, size_t offset)
{
    if (sub.empty() || text.empty())
        return 0;
    // Offset 0 is taken as 1; without this, offset - 1 would wrap to the largest size_t.
    if (offset < 1)
        offset = 1;
    if (offset > text.size())
        return 0;
    const size_t p = text.find(sub, offset - 1);
    return p == std::string_view::npos ? 0 : p + 1;
}

int FindRawUtf8(const std::vector<RawUTF8> &values, std::string_view value, bool caseSensitive)
{
    for (size_t i = 0; i < values.size(); ++i) {
        const RawUTF8 &v = values[i];
        // Sizes are compared first, which skips most of the work and lets SameMemory use one
        // length for both sides.
        if (v.size() != value.size())
            continue;
        if (caseSensitive ? SameMemory(v.data(), value.data(), v.size()) : StrCompare(v, value) == 0)
            return int(i);
    }
    return -1;
}

// Returns whether the value was added. With onlyIfAbsent the whole list is scanned on each call,
// so the cost grows with its length; without it duplicates are accepted.
bool AddTextToArray(std::vector<RawUTF8> &values, std::string_view value, bool onlyIfAbsent, bool caseSensitive)
{
    if (onlyIfAbsent && FindRawUtf8(values, value, caseSensitive) >= 0)
        return false;
    values.emplace_back(value);
    return true;
}

size_t StrLen(const char *text)
{
    // strlen must not be given null, so a null pointer counts as an empty text.
    return text ? std::strlen(text) : 0;
}

size_t StrLenW(const char16_t *text)
{
    if (!text)
        return 0;
    return std::char_traits<char16_t>::length(text);
}

void SkipBlanks(std::string_view &s)
{
    size_t i = 0;
    // A zero byte is not a blank: it acts as a terminator elsewhere, and skipping it would move
    // the view past the end of the text.
    while (i < s.size() && static_cast<unsigned char>(s[i]) >= 1 && static_cast<unsigned char>(s[i]) <= 32)
        ++i;
    s.remove_prefix(i);
}

bool ExpectChar(std::string_view &s, char c)
{
    // The blanks stay consumed even when the expected character is missing, so after a false
    // result the view may already start further on.
    SkipBlanks(s);
    if (!s.empty() && s[0] == c) {
        s.remove_prefix(1);
        return true;
    }
    return false;
}

// On success the view starts at the closing quote, not after it, so the caller still has to step
// over that quote. On failure it starts where the scan stopped, except that a text without an
// opening quote is left as it was.
bool SkipJsonString(std::string_view &s)
{
    if (s.empty() || s[0] != '"')
        return false;
    size_t i = 1;
    while (i < s.size() && s[i] != 0) {
        if (s[i] == '\\') {
            i += 2;
            continue;
        }
        if (s[i] == '"') {
            s.remove_prefix(i);
            return true;
        }
        ++i;
    }
    // A backslash as the last byte moves i one past the size, and remove_prefix must not be given
    // more than the size.
    s.remove_prefix(std::min(i, s.size()));
    return false;
}

// The first character, whatever it is, serves as the quote, and a doubled quote inside stands for
// one. From 'it''s' x the output is it's and the view is left at the blank before x. Without a
// closing quote the output is emptied and the view is unchanged.
bool UnquoteText(std::string_view &s, std::string &out)
{
    out.clear();
    if (s.empty())
        return false;
    const char q = s[0];
    size_t i = 1;
    while (i < s.size() && s[i] != 0) {
        if (s[i] == q) {
            // The next character has to be checked before the quote is taken as the closing one,
            // or the text would end at the first half of a doubled quote.
            if (i + 1 < s.size() && s[i + 1] == q) {
                out += q;
                i += 2;
                continue;
            }
            s.remove_prefix(i + 1);
            return true;
        }
        out += s[i++];
    }
    out.clear();
    return false;
}

// ---------------------------------------------------------------------------------------------
// Case

std::string UpperCaseAscii(std::string_view text)
{
    std::string s(text);
    UpperCaseSelf(s);
    return s;
}

void UpperCaseSelf(std::string &text)
{
    // The cast to unsigned is needed because char may be signed, and a byte from 0x80 up would
    // then give a negative index.
    for (char &c : text)
        c = char(kUpperAscii[static_cast<unsigned char>(c)]);
}

void LowerCaseSelf(std::string &text)
{
    for (char &c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c + 32);
}

std::string UpperCopy255(std::string_view text)
{
    return UpperCaseAscii(text.substr(0, std::min<size_t>(text.size(), 248)));
}

// Writes at most 248 bytes, adds no terminating zero and returns the position after the last one,
// so the caller derives the length from the returned pointer.
char *UpperCopy255(char *dest, std::string_view text)
{
    const size_t n = std::min<size_t>(text.size(), 248);
    for (size_t i = 0; i < n; ++i)
        *dest++ = char(kUpperAscii[static_cast<unsigned char>(text[i])]);
    return dest;
}

char *UpperCopy255W(char *dest, std::u16string_view text)
{
    const size_t n = std::min<size_t>(text.size(), 250);
    // Testing the unit before the lookup keeps the index inside the table; units that fail the
    // test become '?', one output byte per unit.
    for (size_t i = 0; i < n; ++i)
        *dest++ = text[i] < 255 ? char(kUpperAscii[text[i]]) : '?';
    return dest;
}

std::string UpperCopy255W(std::u16string_view text)
{
    // The size equals the cap in the overload that fills it; raising that cap without enlarging
    // this buffer would write past its end.
    char buf[250];
    return std::string(buf, UpperCopy255W(buf, text));
}

// ---------------------------------------------------------------------------------------------
// Hexadecimal

namespace {

// Writes 2 * count characters without a terminator. With reversed set, the source is read from its
// last byte, which prints a little-endian integer in reading order: bytes 34 12 become "1234".
void HexInto(const void *bin, char *dest, size_t count, const char *digits, bool reversed)
{
    const auto *p = static_cast<const uint8_t *>(bin);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t b = p[reversed ? count - 1 - i : i];
        dest[2 * i] = digits[b >> 4];
        dest[2 * i + 1] = digits[b & 15];
    }
}

std::string HexOf(const void *bin, size_t count, const char *digits, bool reversed)
{
    std::string s(count * 2, '0');
    HexInto(bin, s.data(), count, digits, reversed);
    return s;
}

} // namespace

void BinToHex(const void *bin, char *dest, size_t count) { HexInto(bin, dest, count, kHexUpper, false); }
void BinToHexDisplay(const void *bin, char *dest, size_t count) { HexInto(bin, dest, count, kHexUpper, true); }
void BinToHexLower(const void *bin, char *dest, size_t count) { HexInto(bin, dest, count, kHexLower, false); }
const void *BinToHexDisplayLower(const void *bin, char *dest, size_t count)
{
    HexInto(bin, dest, count, kHexLower, true);
    // Returns the position after the source bytes, not after the text written, so consecutive
    // fields can be converted in a row.
    return static_cast<const uint8_t *>(bin) + count;
}
std::string BinToHexDisplayText(const void *bin, size_t count) { return HexOf(bin, count, kHexUpper, true); }
void CardinalToHexShort(uint32_t v, std::string &dest) { dest = HexOf(&v, 4, kHexUpper, true); }

std::string BinToHex(const void *bin, size_t count) { return HexOf(bin, count, kHexUpper, false); }
std::string BinToHexDisplay(const void *bin, size_t count) { return HexOf(bin, count, kHexUpper, true); }
std::string BinToHexText(const void *bin, size_t count) { return HexOf(bin, count, kHexLower, false); }
std::string BinToHexDisplayLower(const void *bin, size_t count) { return HexOf(bin, count, kHexLower, true); }
// Reads the integer's own bytes in reverse, which gives the most significant digit first on a
// little-endian machine: 0x1234 yields "00001234", zero-padded to eight digits.
std::string CardinalToHexUpper(uint32_t v) { return HexOf(&v, 4, kHexUpper, true); }
std::string CardinalToHexText(uint32_t v) { return HexOf(&v, 4, kHexLower, true); }

bool HexPairToByte(char hi, char lo, uint8_t &out)
{
    const uint8_t h = kHexValue[static_cast<unsigned char>(hi)];
    const uint8_t l = kHexValue[static_cast<unsigned char>(lo)];
    // Both digits are checked before the output is touched, so out keeps its old value on failure.
    if (h > 15 || l > 15)
        return false;
    out = uint8_t(h << 4 | l);
    return true;
}

namespace {

// Needs at least two characters per byte and ignores any beyond count * 2. A null text fails even
// for count 0. Bytes are stored as they are decoded, so a bad digit further on leaves the earlier
// ones written.
bool HexDecode(std::string_view hex, void *bin, size_t count, bool reversed)
{
    if (hex.data() == nullptr)
        return false;
    if (count == 0)
        return true;
    if (hex.size() < count * 2)
        return false;
    auto *out = static_cast<uint8_t *>(bin);
    for (size_t i = 0; i < count; ++i) {
        uint8_t b;
        if (!HexPairToByte(hex[2 * i], hex[2 * i + 1], b))
            return false;
        // A null destination is allowed and turns the call into a pure syntax check.
        if (out)
            out[reversed ? count - 1 - i : i] = b;
    }
    return true;
}

} // namespace

bool HexToBin(std::string_view hex, void *bin, size_t count) { return HexDecode(hex, bin, count, false); }
bool HexDisplayToBin(std::string_view hex, void *bin, size_t count) { return HexDecode(hex, bin, count, true); }

// ---------------------------------------------------------------------------------------------
// Base64

size_t Base64EncodeMain(char *dest, const uint8_t *src, size_t len)
{
    // Handles complete groups of three bytes only and returns their number, which the caller needs
    // to find where the tail starts. For "Man" the 24 bits split into 19, 22, 5 and 46, giving
    // "TWFu".
    const size_t groups = len / 3;
    for (size_t g = 0; g < groups; ++g, src += 3, dest += 4) {
        const uint32_t v = uint32_t(src[0]) << 16 | uint32_t(src[1]) << 8 | src[2];
        dest[0] = kBase64[v >> 18];
        dest[1] = kBase64[(v >> 12) & 63];
        dest[2] = kBase64[(v >> 6) & 63];
        dest[3] = kBase64[v & 63];
    }
    return groups;
}

void Base64EncodeTail(char *dest, const uint8_t *src, size_t len)
{
    // One byte gives two characters and two '='; two bytes give three and one '='. Missing low
    // bits are filled with zeros: 'M' (0x4D) splits into 19 and 1 << 4 = 16, so "TQ==". With len 0
    // nothing is written.
    if (len == 1) {
        dest[0] = kBase64[src[0] >> 2];
        dest[1] = kBase64[(src[0] & 3) << 4];
        dest[2] = '=';
        dest[3] = '=';
    } else if (len == 2) {
        const uint32_t v = uint32_t(src[0]) << 8 | src[1];
        dest[0] = kBase64[v >> 10];
        dest[1] = kBase64[(v >> 4) & 63];
        dest[2] = kBase64[(v & 15) << 2];
        dest[3] = '=';
    }
}

std::string BinToBase64(const void *data, size_t len)
{
    // Rounds up to whole groups, so 4 bytes take 8 characters. The main and tail encoders together
    // fill exactly this size.
    std::string s(((len + 2) / 3) * 4, '\0');
    const auto *p = static_cast<const uint8_t *>(data);
    const size_t groups = Base64EncodeMain(s.data(), p, len);
    Base64EncodeTail(s.data() + groups * 4, p + groups * 3, len - groups * 3);
    return s;
}

size_t Base64DecodedLength(std::string_view text)
{
    const size_t len = text.size();
    if (len == 0 || len % 4 != 0)
        return 0;
    size_t n = len / 4 * 3;
    // Looking at the last two characters is enough to count padding: "TQ==" gives 3 - 2 = 1 and
    // "TWE=" gives 3 - 1 = 2. Invalid characters are negative too, so this length does not prove
    // the text valid.
    if (kBase64Value[static_cast<unsigned char>(text[len - 2])] < 0)
        n -= 2;
    else if (kBase64Value[static_cast<unsigned char>(text[len - 1])] < 0)
        n -= 1;
    return n;
}

// The result is cleared first and assigned only after the whole text has decoded, so a failure
// leaves it empty, not half filled. For the same reason the text must not be a view into the
// result.
bool Base64ToBin(std::string_view text, RawByteString &result)
{
    result.clear();
    const size_t outLen = Base64DecodedLength(text);
    // A length of 0 stands for an empty text, which is a success, or for one whose size is no
    // multiple of 4, which is a failure.
    if (outLen == 0)
        return text.empty();
    // Characters without the trailing padding.
    size_t chars = text.size();
    // Strips at most two '='; a padding character further in stays and is rejected by the table
    // lookup. The size is at least 4 here, so the subtraction cannot wrap.
    while (chars > 0 && chars > text.size() - 2 && text[chars - 1] == '=')
        --chars;
    std::string out;
    out.reserve(outLen);
    uint32_t acc = 0;
    int bits = 0;
    for (size_t i = 0; i < chars; ++i) {
        const int8_t v = kBase64Value[static_cast<unsigned char>(text[i])];
        if (v < 0)
            return false;
        // High bits shifted out of the accumulator were already written, as fewer than 8 bits are
        // pending after each step, so it needs no masking.
        acc = acc << 6 | uint32_t(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += char((acc >> bits) & 0xFF);
        }
    }
    if (out.size() != outLen)
        return false;
    result = std::move(out);
    return true;
}

bool Base64MagicToBin(std::string_view text, RawByteString &result)
{
    // Asking for four bytes means the three-byte marker must be followed by something; the marker
    // alone fails instead of decoding to an empty result.
    if (text.size() < 4 || text.substr(0, 3) != "\xEF\xBF\xB0") {
        result.clear();
        return false;
    }
    return Base64ToBin(text.substr(3), result);
}

} // namespace qor
