/*
 * Converts text between code pages, UTF-8 and UTF-16, with one converter class for each kind of
 * encoding. Engine hands out converters from a cache that makes each code page once and keeps it
 * until the program ends, so the pointers can be held. The string-returning methods call the
 * virtual buffer methods, which append to their destination. The general class uses the platform's
 * converter, the fixed-width one uses two tables built in its constructor, and the UTF classes
 * copy or re-encode.
 */
#include "pdf/QorCommonsCodePages.h"

#include "platform/AnsiString.h"
#include "platform/CodePages.h"

#include <mutex>
#include <vector>

namespace qor {

namespace {

// Windows-1252 0x80..0x9F; the five unassigned bytes map to themselves.
constexpr char16_t k1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

void AppendUnitsLE(std::u16string &dest, const std::string &bytes)
{
    // Takes the low byte first, so AC 20 becomes 0x20AC; an odd last byte is dropped.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        dest += char16_t(static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8);
}

void AppendUtf8(RawUTF8 &dest, char32_t cp)
{
    char tmp[4];
    dest.append(tmp, size_t(UnicodeCharToUtf8(cp, tmp)));
}

void WideToUtf8Append(RawUTF8 &dest, std::u16string_view src)
{
    dest += RawUnicodeToUtf8(src, ccfReplacementCharacterForUnmatchedSurrogate);
}

// 7-bit encodings whose bytes below 0x80 are not ASCII on their own (escape sequences, shifts).
bool IsStateful(uint32_t cp)
{
    return (cp >= 50220 && cp <= 50229) || cp == 65000;
}

} // namespace

uint32_t GetACP()
{
    // A constant, so the result does not depend on the machine's settings.
    return CP_SYSTEM;
}

bool IsFixedWidthCodePage(uint32_t codePage)
{
    // One byte is one character in these pages. The cache picks the table converter by this test,
    // and that converter's constructor refuses other pages.
    return (codePage >= 1250 && codePage <= 1258) || codePage == 819 || codePage == CP_RAWBYTESTRING;
}

int CodePageToCharset(uint32_t codePage)
{
    switch (codePage) {
    case 874: return 222;
    case 932: return 128;
    case 936: return 134;
    case 949: return 129;
    case 1250: return 238;
    case 1251: return 204;
    case 1253: return 161;
    case 1254: return 162;
    case 1255: return 177;
    case 1256: return 178;
    case 1257: return 186;
    case 1258: return 163;
    // Code pages not listed, 1252 among them, get charset 0.
    default: return 0;
    }
}

// ---------------------------------------------------------------------------------------------
// General converter

TQorAnsiConvert::TQorAnsiConvert(uint32_t codePage) : codePage_(codePage) {}
TQorAnsiConvert::~TQorAnsiConvert() = default;

void TQorAnsiConvert::AnsiToWideBuffer(std::u16string &dest, std::string_view source) const
{
    size_t i = 0;
    // Copies the leading ASCII run without the converter. Stateful encodings skip this, since a
    // byte below 0x80 can start an escape or shift there.
    while (!IsStateful(codePage_) && i < source.size() && static_cast<unsigned char>(source[i]) < 0x80)
        dest += char16_t(source[i++]);
    if (i == source.size())
        return;
    std::string out;
    // The replacement is one UTF-16LE question mark, 3F 00. Its length is given because a plain
    // literal would end at the zero byte.
    if (ConvertCodePage(CodePageName(codePage_), "UTF-16LE", source.substr(i), 1, std::string_view("?\0", 2), out)) {
        AppendUnitsLE(dest, out);
    } else {
        // When the platform cannot convert, ASCII bytes are kept and each other byte becomes a
        // question mark, so a character of two high bytes gives two.
        for (; i < source.size(); ++i) {
            const auto c = static_cast<unsigned char>(source[i]);
            dest += c < 0x80 ? char16_t(c) : u'?';
        }
    }
}

void TQorAnsiConvert::AnsiToUtf8Buffer(RawUTF8 &dest, std::string_view source) const
{
    size_t i = 0;
    while (!IsStateful(codePage_) && i < source.size() && static_cast<unsigned char>(source[i]) < 0x80)
        ++i;
    // The ASCII run is the same in UTF-8 and is copied as it is; only the rest takes the detour
    // through UTF-16.
    dest.append(source.substr(0, i));
    if (i == source.size())
        return;
    std::u16string w;
    AnsiToWideBuffer(w, source.substr(i));
    WideToUtf8Append(dest, w);
}

void TQorAnsiConvert::WideToAnsiBuffer(std::string &dest, std::u16string_view source) const
{
    size_t i = 0;
    while (!IsStateful(codePage_) && i < source.size() && source[i] < 0x80)
        dest += char(source[i++]);
    if (i == source.size())
        return;
    // Through UTF-32 so that one bad character is one 4-byte step.
    std::string u32;
    const char16_t *p = source.data() + i;
    const char16_t *end = source.data() + source.size();
    while (p < end) {
        char tmp[4];
        const char16_t *start = p;
        // Called to move p over one character; the UTF-8 bytes it makes are not used. The distance
        // moved tells a pair from a single unit.
        Utf16CharToUtf8(tmp, p, end);
        char32_t cp = *start;
        if (p - start == 2) {
            // Accepts the two surrogates in either order. D83D DE00 gives 0x10000 + (0x3D << 10) +
            // 0x200 = 0x1F600.
            const char16_t hi = start[0] < 0xDC00 ? start[0] : start[1];
            const char16_t lo = start[0] < 0xDC00 ? start[1] : start[0];
            cp = 0x10000 + ((char32_t(hi) - 0xD800) << 10) + (lo - 0xDC00);
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            // A lone surrogate is no valid UTF-32 character, so it is replaced before the
            // converter sees it.
            cp = '?';
        }
        // Written low byte first to match UTF-32LE on any machine.
        for (int k = 0; k < 4; ++k)
            u32 += char((cp >> (8 * k)) & 0xFF);
    }
    if (!ConvertCodePage("UTF-32LE", CodePageName(codePage_), u32, 4, "?", dest)) {
        for (size_t k = 0; k + 3 < u32.size(); k += 4) {
            const auto c = static_cast<unsigned char>(u32[k]);
            // All four bytes count: 41 00 00 00 is the letter A, while 41 01 00 00 is another
            // character and becomes a question mark.
            dest += (c < 0x80 && u32[k + 1] == 0 && u32[k + 2] == 0 && u32[k + 3] == 0) ? char(c) : '?';
        }
    }
}

void TQorAnsiConvert::Utf8ToAnsiBuffer(std::string &dest, std::string_view source) const
{
    // Invalid UTF-8 becomes '?' and decoding goes on.
    std::u16string w;
    // Enough for any input, as no UTF-8 sequence yields more UTF-16 units than it has bytes.
    w.reserve(source.size());
    const char *p = source.data();
    const char *end = p + source.size();
    while (p < end) {
        const auto c = static_cast<unsigned char>(*p);
        if (c < 0x80) {
            w += char16_t(c);
            ++p;
            continue;
        }
        const char *start = p;
        const char32_t cp = NextUtf8CodePoint(p, end);
        // Zero can only mean invalid input here, because a real zero byte took the ASCII branch.
        // Only one byte is skipped, so a valid character right after it is still found.
        if (cp == 0) {
            w += u'?';
            p = start + 1;
        } else if (cp > 0xFFFF) {
            // Splits the code point into a surrogate pair: 0x1F600 gives 0xD800 + 0x3D and 0xDC00
            // + 0x200. The low ten bits need no subtraction, since 0x10000 has none set.
            w += char16_t(0xD800 + ((cp - 0x10000) >> 10));
            w += char16_t(0xDC00 + (cp & 0x3FF));
        } else {
            w += char16_t(cp);
        }
    }
    WideToAnsiBuffer(dest, w);
}

std::u16string TQorAnsiConvert::AnsiToRawUnicode(std::string_view source) const
{
    std::u16string out;
    // The reserve here and in the next three methods is only a first guess at the size; the string
    // still grows if the result is longer.
    out.reserve(source.size());
    AnsiToWideBuffer(out, source);
    return out;
}

RawUTF8 TQorAnsiConvert::AnsiBufferToUtf8(std::string_view source) const
{
    RawUTF8 out;
    out.reserve(source.size());
    AnsiToUtf8Buffer(out, source);
    return out;
}

std::string TQorAnsiConvert::WideBufferToAnsi(std::u16string_view source) const
{
    std::string out;
    out.reserve(source.size());
    WideToAnsiBuffer(out, source);
    return out;
}

std::string TQorAnsiConvert::Utf8BufferToAnsi(std::string_view source) const
{
    std::string out;
    out.reserve(source.size());
    Utf8ToAnsiBuffer(out, source);
    return out;
}

// ---------------------------------------------------------------------------------------------
// Fixed-width converter

TQorAnsiFixedWidth::TQorAnsiFixedWidth(uint32_t codePage)
    : TQorAnsiConvert(codePage), toAnsi_(std::make_unique<std::array<unsigned char, 65536>>())
{
    if (!IsFixedWidthCodePage(codePage))
        throw EQorException(FormatUTF8("%.Create - Invalid code page %", ClassName(), codePage));
    // In these pages a byte equals its code point; for 1252 the range 0x80 to 0x9F is then
    // overwritten from the table above.
    if (codePage == 1252 || codePage == 819 || codePage == CP_RAWBYTESTRING) {
        for (int b = 0; b < 256; ++b)
            toWide_[size_t(b)] = char16_t(b);
        if (codePage == 1252)
            for (int b = 0; b < 32; ++b)
                toWide_[size_t(0x80 + b)] = k1252High[b];
    } else if (codePage == CP_SYSTEM) {
        // The platform's table: one and the same 1251 everywhere.
        for (int b = 0; b < 256; ++b)
            toWide_[size_t(b)] = Cp1251ToUnicode(static_cast<unsigned char>(b));
    } else {
        // Other Windows code pages: each byte through the platform's converter; bytes it does not
        // assign map to themselves.
        for (int b = 0; b < 256; ++b) {
            toWide_[size_t(b)] = char16_t(b);
            if (b < 0x80)
                continue;
            const char in = char(b);
            std::string out;
            if (!ConvertCodePage(CodePageName(codePage), "UTF-16LE", std::string_view(&in, 1), 1, "", out))
                throw EQorException(FormatUTF8("OS error for %.Create(%)", ClassName(), codePage));
            // Accepts the result only when it is exactly one UTF-16 unit; otherwise the identity
            // value set above stays.
            if (out.size() == 2)
                toWide_[size_t(b)] = char16_t(static_cast<unsigned char>(out[0]) | static_cast<unsigned char>(out[1]) << 8);
        }
    }
    auto &back = *toAnsi_;
    back[0] = 0;
    for (int u = 1; u < 127; ++u)
        back[size_t(u)] = static_cast<unsigned char>(u);
    // Every character starts as unmappable, so this fill must come before the loop that enters the
    // page's upper bytes.
    for (size_t u = 127; u < back.size(); ++u)
        back[u] = '?';
    for (int b = 127; b < 256; ++b) {
        // Inverts the forward table: in 1252 byte 0x80 stands for 0x20AC, so entry 0x20AC becomes
        // 0x80. If two bytes share a character, the higher byte wins.
        const char16_t u = toWide_[size_t(b)];
        // Keeps upper bytes from taking over the entries of the null character and the question
        // mark.
        if (u != 0 && u != u'?')
            back[u] = static_cast<unsigned char>(b);
    }
}

void TQorAnsiFixedWidth::AnsiToWideBuffer(std::u16string &dest, std::string_view source) const
{
    for (unsigned char c : source)
        dest += toWide_[c];
}

void TQorAnsiFixedWidth::AnsiToUtf8Buffer(RawUTF8 &dest, std::string_view source) const
{
    for (unsigned char c : source) {
        if (c < 0x80)
            dest += char(c);
        else
            AppendUtf8(dest, toWide_[c]);
    }
}

void TQorAnsiFixedWidth::WideToAnsiBuffer(std::string &dest, std::u16string_view source) const
{
    const char16_t *p = source.data();
    const char16_t *end = p + source.size();
    while (p < end) {
        const char16_t u = *p;
        if (u >= 0xD800 && u <= 0xDFFF) {
            // A pair (or a lone surrogate) is one character the code page lacks.
            char tmp[4];
            Utf16CharToUtf8(tmp, p, end);
            dest += '?';
            continue;
        }
        // The table has an entry for each 16-bit value, so the index needs no check.
        dest += char((*toAnsi_)[u]);
        ++p;
    }
}

void TQorAnsiFixedWidth::Utf8ToAnsiBuffer(std::string &dest, std::string_view source) const
{
    const char *p = source.data();
    const char *end = p + source.size();
    while (p < end) {
        const auto c = static_cast<unsigned char>(*p);
        if (c < 0x80) {
            dest += char(c);
            ++p;
            continue;
        }
        const char *start = p;
        const char32_t cp = NextUtf8CodePoint(p, end);
        if (cp == 0) {
            dest += '?'; // invalid byte: replaced, decoding goes on
            p = start + 1;
        } else {
            // The test must come before the lookup, as the table ends at 0xFFFF. E2 82 AC decodes
            // to 0x20AC and gives byte 0x80 in 1252.
            dest += cp > 0xFFFF ? '?' : char((*toAnsi_)[cp]);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// UTF-8 and UTF-16 as code pages

TQorAnsiUTF8::TQorAnsiUTF8(uint32_t codePage) : TQorAnsiConvert(codePage)
{
    if (codePage != CP_UTF8)
        throw EQorException(FormatUTF8("%.Create(%)", ClassName(), codePage));
}

void TQorAnsiUTF8::AnsiToWideBuffer(std::u16string &dest, std::string_view source) const
{
    dest += Utf8ToWideString(source);
}

void TQorAnsiUTF8::AnsiToUtf8Buffer(RawUTF8 &dest, std::string_view source) const
{
    // Source and destination are both UTF-8, so the bytes are copied without being checked.
    dest.append(source);
}

void TQorAnsiUTF8::WideToAnsiBuffer(std::string &dest, std::u16string_view source) const
{
    dest += RawUnicodeToUtf8(source, 0);
}

void TQorAnsiUTF8::Utf8ToAnsiBuffer(std::string &dest, std::string_view source) const
{
    dest.append(source);
}

TQorAnsiUTF16::TQorAnsiUTF16(uint32_t codePage) : TQorAnsiConvert(codePage)
{
    if (codePage != CP_UTF16)
        throw EQorException(FormatUTF8("%.Create(%)", ClassName(), codePage));
}

void TQorAnsiUTF16::AnsiToWideBuffer(std::u16string &dest, std::string_view source) const
{
    // The bytes of the source are UTF-16 units, low byte first; an incomplete last unit is
    // dropped.
    AppendUnitsLE(dest, std::string(source));
}

void TQorAnsiUTF16::AnsiToUtf8Buffer(RawUTF8 &dest, std::string_view source) const
{
    std::u16string w;
    AppendUnitsLE(w, std::string(source));
    dest += RawUnicodeToUtf8(w, 0);
}

void TQorAnsiUTF16::WideToAnsiBuffer(std::string &dest, std::u16string_view source) const
{
    for (char16_t u : source) {
        // Splits each unit by arithmetic, so the byte order is the same on any machine: 0x20AC is
        // written as AC 20.
        dest += char(u & 0xFF);
        dest += char(u >> 8);
    }
}

void TQorAnsiUTF16::Utf8ToAnsiBuffer(std::string &dest, std::string_view source) const
{
    WideToAnsiBuffer(dest, Utf8ToWideString(source));
}

// ---------------------------------------------------------------------------------------------
// Converter cache

namespace {

struct TConverterCache {
    std::mutex lock;
    // Entries are never removed, and a growing vector moves only the owning pointers, so
    // converters keep their addresses. The three plain pointers below refer to entries of this
    // list.
    std::vector<std::unique_ptr<TQorAnsiConvert>> list;
    TQorAnsiConvert *system = nullptr;
    TQorAnsiFixedWidth *winAnsi = nullptr;
    TQorAnsiUTF8 *utf8 = nullptr;

    TQorAnsiConvert *Find(uint32_t cp)
    {
        for (auto &c : list)
            if (c->CodePage() == cp)
                return c.get();
        return nullptr;
    }
    // Returns the existing converter or adds a new one. Engine calls it with the lock held; if a
    // converter's constructor throws, the list is unchanged.
    TQorAnsiConvert *Make(uint32_t cp)
    {
        if (TQorAnsiConvert *c = Find(cp))
            return c;
        std::unique_ptr<TQorAnsiConvert> c;
        if (cp == CP_UTF8)
            c = std::make_unique<TQorAnsiUTF8>(cp);
        else if (cp == CP_UTF16)
            c = std::make_unique<TQorAnsiUTF16>(cp);
        else if (IsFixedWidthCodePage(cp))
            c = std::make_unique<TQorAnsiFixedWidth>(cp);
        else
            c = std::make_unique<TQorAnsiConvert>(cp);
        list.push_back(std::move(c));
        return list.back().get();
    }
    TConverterCache()
    {
        // No lock is needed, since the initialization of the static cache runs in one thread. The
        // pointers do not change afterwards, so later reads go without the lock too.
        system = Make(GetACP());
        // The cast is valid only while Make picks the fixed-width class for CP_WINANSI.
        winAnsi = static_cast<TQorAnsiFixedWidth *>(Make(CP_WINANSI));
        utf8 = static_cast<TQorAnsiUTF8 *>(Make(CP_UTF8));
    }
};

TConverterCache &Cache()
{
    static TConverterCache cache;
    return cache;
}

} // namespace

TQorAnsiConvert *TQorAnsiConvert::Engine(uint32_t codePage)
{
    TConverterCache &c = Cache();
    // Zero means the system code page and needs no search or lock.
    if (codePage == 0)
        return c.system;
    // Held over both search and insertion, so two threads asking for the same new page get one
    // converter.
    std::lock_guard<std::mutex> guard(c.lock);
    return c.Make(codePage);
}

TQorAnsiConvert &CurrentAnsiConvert() { return *Cache().system; }
TQorAnsiFixedWidth &WinAnsiConvert() { return *Cache().winAnsi; }
TQorAnsiUTF8 &Utf8AnsiConvert() { return *Cache().utf8; }

} // namespace qor
