/*
 * Converts text between Windows-1251 bytes, UTF-16, UTF-8 and QString, and cuts text into lines or
 * joins them again. Conversions out of 1251 map each byte through Cp1251ToUnicode. Conversions
 * into 1251 first assemble whole code points, then pass them through AnsiOrQuestion, so
 * replacement and loss counting work the same for UTF-8 and UTF-16 input. Line breaks are handled
 * separately on 1251 bytes, except in ToQString, which does both in one pass.
 */
#include "platform/AnsiString.h"

#include <algorithm>
#include <array>

namespace {

// Upper half of Windows-1251 (0x80..0xFF). 0x98 is unassigned and kept as U+0098.
constexpr std::array<char16_t, 128> kHigh = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};

// The '?' is written whether or not the caller passed a counter; lost is added to and not reset,
// so one counter can run over several conversions.
char AnsiOrQuestion(char32_t cp, size_t *lost)
{
    int b = UnicodeToCp1251(cp);
    if (b < 0 && lost)
        ++*lost;
    return b < 0 ? '?' : char(b);
}

} // namespace

void Utf8Append(std::string &out, char32_t cp)
{
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        // The lead byte carries the top bits and each following byte six more: U+0416 gives 0xC0 |
        // 0x10 = 0xD0, then 0x80 | 0x16 = 0x96.
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

char16_t Cp1251ToUnicode(unsigned char b)
{
    return b < 0x80 ? char16_t(b) : kHigh[b - 0x80];
}

int UnicodeToCp1251(char32_t cp)
{
    if (cp < 0x80)
        return int(cp);
    // The table is small; a reverse lookup over 128 entries is cheap and has no set-up.
    static const auto reverse = [] {
        // Filled on the first call and kept. Entries stay in byte order, so the first pairs U+0402
        // with 0x80.
        std::array<std::pair<char16_t, unsigned char>, 128> r{};
        for (int i = 0; i < 128; ++i)
            r[i] = {kHigh[i], static_cast<unsigned char>(0x80 + i)};
        return r;
    }();
    // Table entries are 16 bits wide, so nothing above U+FFFF can match and the scan is skipped.
    if (cp > 0xFFFF)
        return -1;
    for (const auto &[u, b] : reverse)
        if (u == cp)
            return b;
    return -1;
}

std::u16string AnsiToUtf16(std::string_view s)
{
    std::u16string out;
    out.reserve(s.size());
    for (unsigned char c : s)
        out += Cp1251ToUnicode(c);
    return out;
}

AnsiString Utf16ToAnsi(std::u16string_view s, size_t *lost)
{
    AnsiString out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        char32_t cp = s[i];
        // A high surrogate followed by a low one is a single character: D83D DE00 gives 0x10000 +
        // 0xF400 + 0x200 = U+1F600, hence one '?' and one loss, not two. An unpaired surrogate
        // goes on as it is, finds no table entry and also becomes '?'.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        }
        out += AnsiOrQuestion(cp, lost);
    }
    return out;
}

std::string AnsiToUtf8(std::string_view s)
{
    std::string out;
    // Two bytes each is an estimate that suits Cyrillic; characters such as U+20AC take three, and
    // the string then grows by itself.
    out.reserve(s.size() * 2);
    for (unsigned char c : s)
        Utf8Append(out, Cp1251ToUnicode(c));
    return out;
}

AnsiString Utf8ToAnsi(std::string_view s, size_t *lost)
{
    AnsiString out;
    out.reserve(s.size());
    size_t i = 0;
    const size_t n = s.size();
    while (i < n) {
        unsigned char c = s[i];
        // The high bits of the lead byte give the sequence length; 0 marks a byte that cannot
        // start one, such as a stray continuation byte.
        int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (len == 0 || i + len > n) {
            // U+FFFD has no 1251 byte, so this yields '?' and counts one loss. Only one byte is
            // passed over: E2 82 at the end of the text gives two '?'.
            out += AnsiOrQuestion(0xFFFD, lost);
            ++i;
            continue;
        }
        // Keeps the payload bits of the lead byte; the loop below shifts in six more per byte. D0
        // 96 gives 0x10, then 0x416, which is 1251 byte 0xC6.
        char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
        bool ok = true;
        for (int k = 1; k < len; ++k) {
            unsigned char cc = s[i + k];
            if ((cc & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (cc & 0x3F);
        }
        if (!ok) {
            out += AnsiOrQuestion(0xFFFD, lost);
            // Steps over the lead byte alone, so that the byte that broke the sequence is read
            // afresh: D0 41 becomes "?A".
            ++i;
            continue;
        }
        out += AnsiOrQuestion(cp, lost);
        i += len;
    }
    return out;
}

QString ToQStringRaw(std::string_view s)
{
    std::u16string u = AnsiToUtf16(s);
    return QString::fromUtf16(u.data(), qsizetype(u.size()));
}

AnsiString FromQStringRaw(const QString &s)
{
    // The view borrows the string's UTF-16 buffer, which s keeps alive during the call; the
    // explicit length keeps embedded zeros.
    return Utf16ToAnsi(std::u16string_view(reinterpret_cast<const char16_t *>(s.utf16()), size_t(s.size())));
}

QString ToQString(std::string_view s)
{
    QString out;
    out.reserve(qsizetype(s.size()));
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned char c = s[i];
        if (c == '\r') {
            out += QChar('\n');
            // Takes the LF of a CR LF together with its CR, so the pair gives one break; a lone LF
            // passes through the other branch unchanged.
            if (i + 1 < s.size() && s[i + 1] == '\n')
                ++i;
        } else {
            out += QChar(Cp1251ToUnicode(c));
        }
    }
    return out;
}

// Breaks are rewritten after the conversion; a CR LF already in the text counts as one break and
// is not doubled.
AnsiString FromQString(const QString &s) { return CrLfLineBreaks(FromQStringRaw(s)); }

// A character that 1251 lacks comes back as '?' and differs from the original, while a real '?'
// compares equal.
bool Fits1251(const QString &s) { return ToQStringRaw(FromQStringRaw(s)) == s; }

namespace {

// Breaks are matched from the left, CR LF before lone CR: "a\r\r\nb" has two breaks, the first a
// lone CR.
AnsiString UniformLineBreaks(std::string_view raw, std::string_view lineBreak)
{
    AnsiString out;
    out.reserve(raw.size() + raw.size() / 16);
    for (size_t i = 0; i < raw.size(); ++i) {
        char c = raw[i];
        if (c == '\r') {
            out += lineBreak;
            if (i + 1 < raw.size() && raw[i + 1] == '\n')
                ++i;
        } else if (c == '\n') {
            out += lineBreak;
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace

AnsiString CrLfLineBreaks(std::string_view raw) { return UniformLineBreaks(raw, "\r\n"); }
AnsiString LfLineBreaks(std::string_view raw) { return UniformLineBreaks(raw, "\n"); }

bool TLineReader::Next()
{
    // Line, Break and Number keep the values of the last line once this returns false.
    if (Pos_ >= Text_.size())
        return false;
    // With no break left the search gives npos, which is clamped to the text's end because substr
    // and compare throw on a start beyond it.
    const size_t end = std::min(Text_.find_first_of("\r\n", Pos_), Text_.size());
    Line_ = Text_.substr(Pos_, end - Pos_);
    // At the end of the text this is empty, which is what Unended reports.
    Break_ = Text_.substr(end, Text_.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    // In "a\r\nb" the first line ends at 1 and the next starts at 3; after "b" the position is 5,
    // past the size of 4, so the next call returns false.
    Pos_ = end + std::max<size_t>(Break_.size(), 1);
    ++Number_;
    return true;
}

std::string_view TLineReader::Peek() const
{
    // Searches from the start of the text regardless of the reading position, so the reader does
    // not move.
    return Text_.substr(0, std::min(Text_.find_first_of("\r\n"), Text_.size()));
}

std::vector<AnsiString> SplitLines(std::string_view text)
{
    std::vector<AnsiString> lines;
    // Each line is copied out of its view, so the result does not depend on the text staying
    // alive.
    for (TLineReader reader(text); reader.Next();)
        lines.emplace_back(reader.Line());
    return lines;
}

// Does not restore what SplitLines was given: "a\nb" comes back as "a\r\nb\r\n", with the last
// line ended too.
AnsiString JoinLines(const std::vector<AnsiString> &lines)
{
    size_t total = 0;
    for (const auto &l : lines)
        total += l.size() + 2;
    AnsiString out;
    out.reserve(total);
    for (const auto &l : lines) {
        out += l;
        out += "\r\n";
    }
    return out;
}

// No loss counter is passed, so a character that 1251 lacks turns into '?' unreported.
AnsiString Ansi(std::string_view utf8)
{
    return Utf8ToAnsi(utf8);
}
