/*
 * Converts text between UTF-8, UTF-16 and the ANSI code pages, and fills "%" templates with typed
 * arguments. The Unicode routines rest on two decoders, NextUtf8CodePoint and NextUtf16, which
 * return 0 for bad input and leave it to the caller to stop or substitute. Conversions that return
 * strings usually work in a worst-case TTempBuf and then copy out the real length. For formatting,
 * FormatUTF8Args walks the template and each TFormatArg appends its own text. Arguments mostly
 * hold views or pointers, so the values behind them must outlive the call.
 */
#include "pdf/QorCommonsText.h"

#include "pdf/QorCommonsCodePages.h"
#include "pdf/QorCommonsVariant.h"

#include <cstring>

namespace qor {

TQorExceptionLogHandler QorExceptionLogHandler = nullptr;

bool EQorException::CustomLog() const
{
    return QorExceptionLogHandler ? QorExceptionLogHandler(*this) : false;
}

// ---------------------------------------------------------------------------------------------
// Temporary buffers

TTempBuf::~TTempBuf()
{
    TempBufDone(*this);
}

char *TempBufInit(TTempBuf &b, int size)
{
    // Releasing first lets one buffer serve several requests without leaking an earlier heap
    // block.
    TempBufDone(b);
    b.len = size;
    // A request of 4080 still fits inline, since 4080 + 16 = 4096; 4081 takes a heap block of 4097
    // bytes.
    if (size <= 0)
        b.buf = nullptr;
    else if (size <= TTempBuf::kInline - TTempBuf::kSpare)
        b.buf = b.tmp;
    else
        b.buf = new char[size_t(size) + TTempBuf::kSpare];
    return b.buf;
}

char *TempBufInitCopy(TTempBuf &b, const void *source, int size)
{
    char *p = TempBufInit(b, size);
    if (p && source) {
        std::memcpy(p, source, size_t(size));
        // These four bytes lie past the requested size, within the kSpare reserve. With a null
        // source the storage is left unset.
        std::memset(p + size, 0, 4);
    }
    return p;
}

char *TempBufInitText(TTempBuf &b, const char *text)
{
    return TempBufInitCopy(b, text, text ? int(std::strlen(text)) : 0);
}

void TempBufDone(TTempBuf &b)
{
    // Only a heap block is deleted, as tmp is part of the struct. Resetting buf below makes a
    // second call, such as the one from the destructor, harmless.
    if (b.buf && b.buf != b.tmp)
        delete[] b.buf;
    b.buf = nullptr;
    b.len = 0;
}

void TempBufDoneToText(TTempBuf &b, const char *end, RawUTF8 &result)
{
    // end must point into the storage, so the text is copied before the buffer is released.
    if (end && b.buf)
        result.assign(static_cast<const char *>(b.buf), end);
    else
        result.clear();
    TempBufDone(b);
}

// ---------------------------------------------------------------------------------------------
// UTF-8 / UTF-16

namespace {
// Longest text whose conversion buffer (3 bytes per input unit) a TTempBuf can size.
constexpr size_t kMaxTempText = (0x7FFFFFFF - 64) / 3;
} // namespace

int UnicodeCharToUtf8(char32_t cp, char *dest)
{
    // Substituting before the length is chosen makes a bad value take the three-byte branch.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        cp = kReplacementChar;
    if (cp < 0x80) {
        dest[0] = char(cp);
        return 1;
    }
    if (cp < 0x800) {
        dest[0] = char(0xC0 | (cp >> 6));
        dest[1] = char(0x80 | (cp & 0x3F));
        return 2;
    }
    // U+20AC becomes E2 82 AC: the top 4 bits give 2, the middle 6 bits 02 and the low 6 bits 2C.
    if (cp < 0x10000) {
        dest[0] = char(0xE0 | (cp >> 12));
        dest[1] = char(0x80 | ((cp >> 6) & 0x3F));
        dest[2] = char(0x80 | (cp & 0x3F));
        return 3;
    }
    dest[0] = char(0xF0 | (cp >> 18));
    dest[1] = char(0x80 | ((cp >> 12) & 0x3F));
    dest[2] = char(0x80 | ((cp >> 6) & 0x3F));
    dest[3] = char(0x80 | (cp & 0x3F));
    return 4;
}

char32_t NextUtf8CodePoint(const char *&p, const char *end)
{
    // Smallest code point allowed for each number of continuation bytes. It exposes over-long
    // forms: C0 80 decodes to 0, below the minimum of 0x80.
    static constexpr char32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
    if (p >= end)
        return 0;
    const auto lead = static_cast<unsigned char>(*p++);
    int n;
    if (lead < 0x80)
        return lead;
    if (lead >= 0xC0 && lead <= 0xDF)
        n = 1;
    else if (lead >= 0xE0 && lead <= 0xEF)
        n = 2;
    else if (lead >= 0xF0 && lead <= 0xF7)
        n = 3;
    else
        return 0; // continuation byte as lead, 5/6-byte forms, 0xFE/0xFF
    // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for one, two or three
    // continuation bytes.
    char32_t cp = lead & (0x3F >> n);
    for (int i = 0; i < n; ++i) {
        if (p >= end)
            return 0;
        const auto c = static_cast<unsigned char>(*p);
        // The offending byte is not consumed, because it may start the next character.
        if ((c & 0xC0) != 0x80)
            return 0;
        ++p;
        cp = (cp << 6) | (c & 0x3F);
    }
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return cp;
}

size_t Utf8ToWideChar(char16_t *dest, std::string_view src, bool noTrailingZero)
{
    if (!dest)
        return 0;
    char16_t *d = dest;
    const char *p = src.data();
    const char *end = p + src.size();
    while (p < end) {
        const auto c = static_cast<unsigned char>(*p);
        // Besides being quick, this branch is needed for a zero byte, which the decoder would
        // return as 0, the same value as for an invalid sequence.
        if (c < 0x80) {
            *d++ = c;
            ++p;
            continue;
        }
        const char32_t cp = NextUtf8CodePoint(p, end);
        if (cp == 0)
            break; // invalid sequence: keep what was decoded
        // U+1F600 becomes D83D DE00. The low half can be masked from cp directly because 0x10000
        // has no bits in the low ten.
        if (cp > 0xFFFF) {
            *d++ = char16_t(0xD800 + ((cp - 0x10000) >> 10));
            *d++ = char16_t(0xDC00 + (cp & 0x3FF));
        } else {
            *d++ = char16_t(cp);
        }
    }
    if (!noTrailingZero)
        *d = 0;
    return size_t(d - dest) * 2;
}

std::u16string Utf8ToWideString(std::string_view src)
{
    if (src.empty())
        return {};
    // Beyond this length the buffer size could overflow the int that TempBufInit takes, so the
    // text is decoded straight into the string. One unit per source byte is always enough, as even
    // a four-byte sequence yields two units.
    if (src.size() > kMaxTempText) {
        std::u16string out(src.size() + 1, u'\0');
        out.resize(Utf8ToWideChar(out.data(), src, true) / 2);
        return out;
    }
    // Decoded into a temporary buffer, then allocated once at the final size.
    TTempBuf tmp;
    auto *w = reinterpret_cast<char16_t *>(TempBufInit(tmp, int((src.size() + 1) * 2)));
    const size_t bytes = Utf8ToWideChar(w, src, true);
    return std::u16string(w, bytes / 2);
}

RawByteString Utf8ToRawUnicode(std::string_view src)
{
    const std::u16string w = Utf8ToWideString(src);
    RawByteString out(w.size() * 2, '\0');
    for (size_t i = 0; i < w.size(); ++i) {
        // The low byte is written first whatever the byte order of the machine.
        out[2 * i] = char(w[i] & 0xFF);
        out[2 * i + 1] = char(w[i] >> 8);
    }
    return out;
}

RawByteString Utf8ToRawUnicode(std::string_view src, size_t *byteCount)
{
    RawByteString out = Utf8ToRawUnicode(src);
    if (byteCount)
        *byteCount = out.size();
    return out;
}

size_t Utf8ToRawUnicodeLen(std::string_view src, RawByteString &result)
{
    // src must not view result, which is overwritten here before src is read. Decoding gives at
    // most two bytes per source byte, so the copy below fits and the rest stays zero.
    result.assign(src.size() * 2 + 2, '\0');
    const RawByteString bytes = Utf8ToRawUnicode(src);
    std::memcpy(result.data(), bytes.data(), bytes.size());
    return bytes.size();
}

RawByteString Utf8ToUtf16Bytes(std::string_view src)
{
    RawByteString out = Utf8ToRawUnicode(src);
    // Together with the terminator that std::string keeps after its content, this forms a full
    // 16-bit zero for readers of data().
    out += '\0';
    return out;
}

namespace {

// Code point of the unit at p (combining a pair in either order), or 0 for a lone surrogate.
char32_t NextUtf16(const char16_t *&p, const char16_t *end)
{
    // Requires p < end. A lone surrogate consumes one unit and leaves the following one unread.
    const char16_t u = *p++;
    if (u < 0xD800 || u > 0xDFFF)
        return u;
    if (p < end) {
        const char16_t v = *p;
        if (u <= 0xDBFF && v >= 0xDC00 && v <= 0xDFFF) {
            ++p;
            return 0x10000 + ((char32_t(u) - 0xD800) << 10) + (v - 0xDC00);
        }
        // A low surrogate followed by a high one is accepted as a swapped pair and gives the same
        // code point as the usual order.
        if (u >= 0xDC00 && v >= 0xD800 && v <= 0xDBFF) {
            ++p;
            return 0x10000 + ((char32_t(v) - 0xD800) << 10) + (u - 0xDC00);
        }
    }
    return 0;
}

} // namespace

size_t Utf16ToUtf8Buffer(char *dest, size_t destCapacity, std::u16string_view src, unsigned flags)
{
    if (!dest)
        return 0;
    char *d = dest;
    char *const dend = dest + destCapacity;
    const char16_t *p = src.data();
    const char16_t *end = p + src.size();
    while (p < end) {
        const char16_t *start = p;
        char32_t cp = NextUtf16(p, end);
        // U+0000 also decodes to 0, so the original unit tells a real zero from a lone surrogate.
        if (cp == 0 && *start != 0) {
            if (!(flags & ccfReplacementCharacterForUnmatchedSurrogate)) {
                p = start;
                break;
            }
            cp = kReplacementChar;
        }
        char tmp[4];
        const int n = UnicodeCharToUtf8(cp, tmp);
        // The whole character must fit, so output is never cut inside a sequence: with 4 bytes of
        // room, two U+20AC yield 3 bytes.
        if (dend - d < n)
            break;
        std::memcpy(d, tmp, size_t(n));
        d += n;
    }
    if (!(flags & ccfNoTrailingZero) && d < dend)
        *d = 0;
    return size_t(d - dest);
}

RawUTF8 RawUnicodeToUtf8(std::u16string_view src, unsigned flags)
{
    if (src.empty())
        return {};
    // Three bytes per unit is the worst case, since a surrogate pair needs only four for its two
    // units. The limit keeps that product within an int for TempBufInit.
    if (src.size() > kMaxTempText) {
        RawUTF8 out(src.size() * 3 + 1, '\0');
        out.resize(Utf16ToUtf8Buffer(out.data(), out.size(), src, flags | ccfNoTrailingZero));
        return out;
    }
    // Encoded into a temporary buffer, then allocated once at the final size.
    TTempBuf tmp;
    const int cap = int(src.size() * 3 + 1);
    char *d = TempBufInit(tmp, cap);
    const size_t n = Utf16ToUtf8Buffer(d, size_t(cap), src, flags | ccfNoTrailingZero);
    return RawUTF8(d, n);
}

void RawUnicodeToUtf8Flags(std::u16string_view src, unsigned flags, RawUTF8 &result)
{
    result = RawUnicodeToUtf8(src, flags);
}

int Utf16CharToUtf8(char *dest, const char16_t *&src, const char16_t *end)
{
    if (src >= end)
        return 0;
    const char16_t *start = src;
    char32_t cp = NextUtf16(src, end);
    // Unlike Utf16ToUtf8Buffer without the replacement flag, this never stops at a lone surrogate,
    // so a caller's loop keeps advancing.
    if (cp == 0 && *start != 0)
        cp = kReplacementChar;
    return UnicodeCharToUtf8(cp, dest);
}

// ---------------------------------------------------------------------------------------------
// Code-page shortcuts

RawUTF8 CurrentAnsiToUtf8(std::string_view ansi)
{
    return CurrentAnsiConvert().AnsiTextToUtf8(ansi);
}

std::string Utf8ToString(std::string_view utf8)
{
    return CurrentAnsiConvert().Utf8TextToAnsi(utf8);
}

std::string Utf8ToWinAnsi(std::string_view utf8)
{
    return WinAnsiConvert().Utf8TextToAnsi(utf8);
}

int WideCharToWinAnsi(char16_t unit)
{
    const TQorAnsiFixedWidth &w = WinAnsiConvert();
    // A unit below 256 is its own byte unless the code page gives that byte another meaning: byte
    // 0x80 is U+20AC in 1252, so unit 0x80 returns -1.
    if (unit < 256)
        return w.AnsiToWide(static_cast<unsigned char>(unit)) >= 256 ? -1 : int(unit);
    const unsigned char b = w.WideToAnsi(unit);
    // '?' can only mean "no mapping" here, because a real question mark is below 256 and was
    // answered above.
    return b == '?' ? -1 : int(b);
}

bool IsWinAnsiUtf8(std::string_view utf8)
{
    const TQorAnsiFixedWidth &w = WinAnsiConvert();
    const char *p = utf8.data();
    const char *end = p + utf8.size();
    while (p < end) {
        const auto c = static_cast<unsigned char>(*p);
        if (c < 0x80) {
            ++p;
            continue;
        }
        // Leads from F0 up start code points above U+FFFF or invalid forms, so decoding them is
        // pointless.
        if (c >= 0xF0)
            return false;
        const char32_t cp = NextUtf8CodePoint(p, end);
        // Only code points up to 255 whose byte also maps below 256 pass: U+00E9 is accepted,
        // while U+20AC fails on cp > 255.
        if (cp == 0 || cp > 255 || w.AnsiToWide(static_cast<unsigned char>(cp)) > 255)
            return false;
    }
    return true;
}

bool IsAnsiCompatible(std::string_view text)
{
    for (unsigned char c : text)
        if (c >= 0x80)
            return false;
    return true;
}

// ---------------------------------------------------------------------------------------------
// FormatUTF8

TFormatArg::TFormatArg(const TFormatArg &o)
    : kind_(o.kind_), i_(o.i_), u_(o.u_), unsigned_(o.unsigned_), d_(o.d_), s_(o.s_), w_(o.w_),
      wc_(o.wc_), p_(o.p_)
{
    // A single char16_t argument views its own wc_. The copy must view its own member instead, or
    // it would dangle once the source is gone.
    if (o.w_.data() == &o.wc_)
        w_ = std::u16string_view(&wc_, 1);
}

bool TFormatArg::AppendTo(RawUTF8 &dest) const
{
    switch (kind_) {
    case Kind::Integer:
        // Values above the int64_t maximum are kept in u_ and would print as negative through i_.
        if (unsigned_)
            dest += UInt64ToUtf8(u_);
        else
            dest += Int64ToUtf8(i_);
        return false;
    case Kind::Boolean:
        dest += i_ ? '1' : '0';
        return false;
    case Kind::Char:
        dest += char(i_);
        return true;
    case Kind::Float:
        dest += DoubleToUtf8(d_);
        return false;
    case Kind::Text:
        dest.append(s_);
        return true;
    case Kind::WideText:
        // An unpaired surrogate ends the text.
        dest += RawUnicodeToUtf8(w_, 0);
        return true;
    case Kind::Pointer: {
        // Display order puts the last byte in memory first, so on a little-endian 64-bit machine
        // address 0x1234 prints as 0000000000001234.
        const auto v = reinterpret_cast<uintptr_t>(p_);
        dest += BinToHexDisplay(&v, sizeof v);
        return true;
    }
    case Kind::Currency:
        dest += CurrencyToUtf8(i_);
        return false;
    case Kind::Variant: {
        const auto &v = *static_cast<const TVariant *>(p_);
        int64_t n;
        // An integer value is tried first and counts as a number; for the rest, the text
        // conversion decides whether it is a string.
        if (!v.IsEmptyOrNull() && VariantToInt64(v, n)) {
            dest += Int64ToUtf8(n);
            return false;
        }
        RawUTF8 text;
        const bool isString = VariantToUtf8IsString(v, text);
        dest += text;
        return isString;
    }
    }
    return false;
}

RawUTF8 ArgToUtf8(const TFormatArg &arg, bool *isString)
{
    RawUTF8 out;
    const bool s = arg.AppendTo(out);
    if (isString)
        *isString = s;
    return out;
}

bool ArgToUtf8IsString(const TFormatArg &arg, RawUTF8 &result)
{
    result.clear();
    return arg.AppendTo(result);
}

RawUTF8 FormatUTF8Args(std::string_view format, std::span<const TFormatArg> args)
{
    // Without arguments the format comes back whole, "%" included, unlike the case below where the
    // arguments run out.
    if (args.empty())
        return RawUTF8(format);
    if (args.size() > 31)
        throw EQorException("FormatUTF8: too many args (max=32)!");
    // Shortcut for a lone placeholder; further arguments are ignored, as in the general loop.
    if (format == "%")
        return ArgToUtf8(args[0]);
    RawUTF8 out;
    out.reserve(format.size() + args.size() * 8);
    size_t a = 0;
    size_t i = 0;
    while (i < format.size()) {
        const size_t pct = format.find('%', i);
        if (pct == std::string_view::npos) {
            out.append(format.substr(i));
            break;
        }
        out.append(format.substr(i, pct - i));
        i = pct + 1;
        // Only the first surplus "%" is dropped: "%-%-%" with the single argument 7 gives "7--%".
        if (a >= args.size()) {
            out.append(format.substr(i)); // no argument left: the rest as it is
            break;
        }
        // The appended text is never scanned again, so a "%" inside an argument stays literal.
        args[a++].AppendTo(out);
    }
    return out;
}

} // namespace qor
