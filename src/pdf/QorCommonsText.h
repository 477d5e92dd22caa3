// Text, number and format routines of the PDF writer's support library.
// Text here is RawUTF8 (UTF-8 bytes in std::string); conversion to UTF-16, WinAnsi (1252) or the
// system code page (1251) happens only at the edges. Everything lives in namespace qor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qor {

using RawUTF8 = std::string;       // UTF-8 bytes
using RawByteString = std::string; // bytes of no particular encoding
using TDateTime = double;          // days since 1899-12-30, fraction = time of day

// The library's exception; the message is built with FormatUTF8 ("%" placeholders).
class EQorException : public std::runtime_error {
public:
    explicit EQorException(const std::string &message) : std::runtime_error(message) {}
    template <class... A>
    static EQorException CreateUTF8(std::string_view format, const A &...args);
    // Hands the exception to the installed logging handler; false when none is installed.
    virtual bool CustomLog() const;
};
using TQorExceptionLogHandler = bool (*)(const EQorException &e);
// The library's exception-logging handler (none by default).
extern TQorExceptionLogHandler QorExceptionLogHandler;

// ---------------------------------------------------------------------------------------------
// Temporary buffer on the caller's stack: requests up to 4080 bytes use the inline storage,
// larger ones a heap block; 16 bytes past the requested size may always be written.
struct TTempBuf {
    static constexpr int kInline = 4096;
    static constexpr int kSpare = 16;
    int len = 0;          // requested size in bytes
    char *buf = nullptr;  // usable storage, null when len <= 0
    alignas(16) char tmp[kInline];

    TTempBuf() = default;
    TTempBuf(const TTempBuf &) = delete;
    TTempBuf &operator=(const TTempBuf &) = delete;
    ~TTempBuf();
};
// Returns the storage (null for a size of 0 or less). A buffer already in use is released first.
char *TempBufInit(TTempBuf &b, int size);
// As TempBufInit, then copies size bytes of source (when not null) and writes a 32-bit zero after.
char *TempBufInitCopy(TTempBuf &b, const void *source, int size);
// TempBufInitCopy of a zero-terminated text.
char *TempBufInitText(TTempBuf &b, const char *text);
void TempBufDone(TTempBuf &b);
// result = the bytes from the storage up to end (empty for a null end), then TempBufDone.
void TempBufDoneToText(TTempBuf &b, const char *end, RawUTF8 &result);

// ---------------------------------------------------------------------------------------------
// FormatUTF8: every "%" takes the next argument; a "%" with no argument left drops itself and the
// rest of the format is copied unchanged; there is no escape for a literal "%".

class TQorPersistent;
struct TVariant;

// Money value counting 1/10000 (as written by CurrencyToUtf8).
struct TCurrency {
    int64_t value;
};

class TFormatArg {
public:
    enum class Kind : uint8_t { Integer, Boolean, Char, Float, Text, WideText, Pointer, Currency, Variant };

    TFormatArg(bool v) : kind_(Kind::Boolean), i_(v) {}
    TFormatArg(char v) : kind_(Kind::Char), i_(static_cast<unsigned char>(v)) {}
    TFormatArg(char16_t v) : kind_(Kind::WideText), w_(&wc_, 1), wc_(v) {}
    TFormatArg(int v) : kind_(Kind::Integer), i_(v) {}
    TFormatArg(long v) : kind_(Kind::Integer), i_(v) {}
    TFormatArg(long long v) : kind_(Kind::Integer), i_(v) {}
    TFormatArg(unsigned v) : kind_(Kind::Integer), i_(v) {}
    TFormatArg(unsigned long v) : kind_(Kind::Integer), u_(v), unsigned_(true) {}
    TFormatArg(unsigned long long v) : kind_(Kind::Integer), u_(v), unsigned_(true) {}
    TFormatArg(double v) : kind_(Kind::Float), d_(v) {}
    TFormatArg(const char *v) : kind_(Kind::Text), s_(v ? std::string_view(v) : std::string_view()) {}
    TFormatArg(std::string_view v) : kind_(Kind::Text), s_(v) {}
    TFormatArg(const std::string &v) : kind_(Kind::Text), s_(v) {}
    TFormatArg(const char16_t *v) : kind_(Kind::WideText), w_(v ? std::u16string_view(v) : std::u16string_view()) {}
    TFormatArg(std::u16string_view v) : kind_(Kind::WideText), w_(v) {}
    TFormatArg(const std::u16string &v) : kind_(Kind::WideText), w_(v) {}
    TFormatArg(const void *v) : kind_(Kind::Pointer), p_(v) {}
    TFormatArg(TCurrency v) : kind_(Kind::Currency), i_(v.value) {}
    // A variant: integer values as numbers, others as their text (strings unquoted).
    TFormatArg(const TVariant &v) : kind_(Kind::Variant), p_(&v) {}
    // An object stands for its class name (empty for null).
    TFormatArg(const TQorPersistent *obj);
    TFormatArg(const TFormatArg &o);
    TFormatArg &operator=(const TFormatArg &) = delete;

    Kind kind() const { return kind_; }
    const TVariant *VariantValue() const
    {
        return kind_ == Kind::Variant ? static_cast<const TVariant *>(p_) : nullptr;
    }
    std::string_view TextValue() const { return s_; }
    std::u16string_view WideTextValue() const { return w_; }
    // Appends the argument as UTF-8 text; returns true for string kinds (text, character,
    // wide text, pointer), false for numbers and booleans.
    bool AppendTo(RawUTF8 &dest) const;

private:
    Kind kind_;
    int64_t i_ = 0;
    uint64_t u_ = 0;
    bool unsigned_ = false;
    double d_ = 0;
    std::string_view s_;
    std::u16string_view w_;
    char16_t wc_ = 0;
    const void *p_ = nullptr;
};

RawUTF8 FormatUTF8Args(std::string_view format, std::span<const TFormatArg> args);
template <class... A>
RawUTF8 FormatUTF8(std::string_view format, const A &...args)
{
    if constexpr (sizeof...(A) == 0) {
        return RawUTF8(format);
    } else {
        const TFormatArg list[] = {TFormatArg(args)...};
        return FormatUTF8Args(format, list);
    }
}
// FormatUTF8 into an existing string (cleared first).
template <class... A>
void FormatUTF8Into(RawUTF8 &result, std::string_view format, const A &...args)
{
    result.clear();
    result = FormatUTF8(format, args...);
}
// One argument as text; *isString (when given) tells whether the kind is a string kind.
RawUTF8 ArgToUtf8(const TFormatArg &arg, bool *isString = nullptr);
bool ArgToUtf8IsString(const TFormatArg &arg, RawUTF8 &result);

template <class... A>
EQorException EQorException::CreateUTF8(std::string_view format, const A &...args)
{
    return EQorException(FormatUTF8(format, args...));
}

// ---------------------------------------------------------------------------------------------
// UTF-8 and UTF-16. Decoding rejects (stops at) invalid lead bytes, bad continuation bytes,
// over-long forms, 5- and 6-byte forms, encoded surrogates and values above U+10FFFF; what was
// converted before stays. Nothing here ever produces invalid UTF-8 or UTF-16.

constexpr char32_t kReplacementChar = 0xFFFD;

// Writes the UTF-8 form of a code point (1..4 bytes); a surrogate or a value above U+10FFFF is
// written as U+FFFD. dest must hold 4 bytes.
int UnicodeCharToUtf8(char32_t cp, char *dest);

// Decodes one multi-byte sequence starting at p (a byte >= 0x80); 0 for an invalid sequence.
// p always advances past what was read and never beyond end.
char32_t NextUtf8CodePoint(const char *&p, const char *end);

// Decodes UTF-8 into dest (which must hold src.size() + 1 units); returns the bytes written
// (2 per unit), the terminating zero unit (written unless noTrailingZero) not counted.
size_t Utf8ToWideChar(char16_t *dest, std::string_view src, bool noTrailingZero = false);
std::u16string Utf8ToWideString(std::string_view src);
// UTF-16 little-endian bytes of the text followed by one zero byte.
RawByteString Utf8ToUtf16Bytes(std::string_view src);
// UTF-16 little-endian bytes of the text, no terminator.
RawByteString Utf8ToRawUnicode(std::string_view src);
// The same; the byte count is also stored through byteCount when given.
RawByteString Utf8ToRawUnicode(std::string_view src, size_t *byteCount);
// result holds 2 x length + 2 bytes (not shrunk; the bytes after the text are zero); returns the
// bytes decoded, terminator excluded.
size_t Utf8ToRawUnicodeLen(std::string_view src, RawByteString &result);

enum : unsigned {
    ccfNoTrailingZero = 1,                                 // do not write a zero byte after the text
    ccfReplacementCharacterForUnmatchedSurrogate = 2,      // lone surrogate -> U+FFFD and go on
};
// Encodes UTF-16 into dest of the given capacity; stops at a lone surrogate unless flag 2 is
// set, or when the next character does not fit. Returns the bytes written (zero not counted;
// the zero is written only when it fits).
size_t Utf16ToUtf8Buffer(char *dest, size_t destCapacity, std::u16string_view src, unsigned flags);
RawUTF8 RawUnicodeToUtf8(std::u16string_view src, unsigned flags = 0);
void RawUnicodeToUtf8Flags(std::u16string_view src, unsigned flags, RawUTF8 &result);
// One character: a surrogate pair (either order) is combined and both units consumed; a lone
// surrogate gives U+FFFD. src advances. dest must hold 4 bytes.
int Utf16CharToUtf8(char *dest, const char16_t *&src, const char16_t *end);

// System code page (1251) and WinAnsi (1252) shortcuts through the shared converters.
RawUTF8 CurrentAnsiToUtf8(std::string_view ansi);
std::string Utf8ToString(std::string_view utf8);
template <class... A>
std::string FormatToString(std::string_view format, const A &...args)
{
    return Utf8ToString(FormatUTF8(format, args...));
}
std::string Utf8ToWinAnsi(std::string_view utf8);
// WinAnsi byte of a UTF-16 unit, or -1.
int WideCharToWinAnsi(char16_t unit);
// True when every character of the UTF-8 text exists in WinAnsi.
bool IsWinAnsiUtf8(std::string_view utf8);
// True when no byte is 0x80 or above.
bool IsAnsiCompatible(std::string_view text);

// ---------------------------------------------------------------------------------------------
// Integers to text. The backwards routines end their digits just before `end` (give at least 24
// bytes) and return the first character.
char *Int32ToTextBackwards(int32_t v, char *end);
char *UInt32ToTextBackwards(uint32_t v, char *end);
char *Int64ToTextBackwards(int64_t v, char *end);
char *UInt64ToTextBackwards(uint64_t v, char *end);
// Shared texts "0".."999".
const RawUTF8 &SmallUInt32Utf8(unsigned v);
RawUTF8 Int32ToUtf8(int32_t v);
RawUTF8 UInt32ToUtf8(uint32_t v);
RawUTF8 Int64ToUtf8(int64_t v);
RawUTF8 UInt64ToUtf8(uint64_t v);
// Writes the digits into result at its exact final length.
void Int32ToUtf8Sized(int32_t v, RawUTF8 &result);
// Always 4 characters with leading zeros (v in 0..9999).
void FourDigitsToText(unsigned v, char *dest);
// 1/10000 units: 42 -> "0.0042", 123400 -> "12.34", 120000 -> "12", 12340 -> "1.2340".
RawUTF8 CurrencyToUtf8(int64_t v);
// Writes into dest (at least 32 bytes); returns the length.
size_t CurrencyToBuffer(int64_t v, char *dest);

// Floats to text, "." as separator always. precision = significant digits.
// General form: fixed, or scientific ("1.5E20", "1E-10") when the exponent reaches the
// precision or the value is below 0.00001; trailing zeros removed. NaN -> "NAN", infinities
// "INF" / "-INF".
std::string ExtendedToShort(double v, int precision);
std::string DoubleToShort(double v); // precision 15
RawUTF8 ExtendedToUtf8(double v, int precision); // "0" for zero and NaN
RawUTF8 DoubleToUtf8(double v);
// Fixed notation cut to `precision` significant digits (no exponent for ordinary magnitudes).
std::string ExtendedToShortFixed(double v, int precision);
std::string DoubleToShortFixed(double v);
// JSON number: "0" for zero and NaN; infinities as the JSON strings "Infinity" / "-Infinity".
std::string ExtendedToJsonShort(double v, int precision, bool noExponent);
std::string DoubleToJsonShort(double v, bool noExponent);

// Text to numbers. The integer routines skip leading bytes 1..32, accept an optional sign (then
// blanks) and read digits up to the first non-digit; no digits -> 0. Overflow gives 0 in the
// plain forms and an error in the checked ones.
int32_t TextToInt32(std::string_view text);
// error is false only when the digits run to the end of the text and the value fits.
int32_t TextToInt32Checked(std::string_view text, bool &error);
uint32_t TextToCardinal(std::string_view text);
int64_t TextToInt64(std::string_view text);
uint64_t TextToUInt64(std::string_view text);
// errorPos = 0 when the digits run to the end; else the 1-based position (from the first digit)
// of the first character that is not a digit, or of the digit that made the value overflow.
int64_t TextToInt64Checked(std::string_view text, int &errorPos);
// Leading spaces, sign, digits, optional "." and digits, optional exponent; correctly rounded.
// error = 0 when the text ends right after the number, else the 1-based position of the first
// byte that does not fit (1 for an empty text).
double TextToFloat(std::string_view text, int &error);
double TextToFloatChecked(std::string_view text); // 0 on any error
// 1/10000 units, at most 4 decimals read. With noDecimal given, a text without "." sets it and
// returns the plain integer unscaled.
int64_t TextToCurrency(std::string_view text, bool *noDecimal = nullptr);
bool TextToBoolean(std::string_view text);
// Removes bytes <= 32 at both ends.
RawUTF8 TrimText(std::string_view text);

// ---------------------------------------------------------------------------------------------
// Comparison. Ends of views act as terminators (and so does a zero byte inside).
int StrCompareBytes(std::string_view a, std::string_view b);
int StrCompareUnits(std::u16string_view a, std::u16string_view b);
int StrCompareW(std::u16string_view a, std::u16string_view b);   // ASCII case-insensitive
int StrCompare(std::string_view a, std::string_view b);          // ASCII case-insensitive
int Utf8ICompare(std::string_view a, std::string_view b);        // WinAnsi folding below 256
bool TextEquals(std::string_view a, std::string_view b);         // Utf8ICompare == 0
bool SameTextAscii(std::string_view a, std::string_view b);      // equal with ASCII letters folded
bool SameTextAsciiLen(const void *a, const void *b, size_t len);
bool SameTextAsciiSized(std::string_view s, const void *buf, size_t len);
// A short string (at most 255 bytes) against a buffer.
bool SameTextAsciiShort(std::string_view shortString, const void *buf, size_t len);
bool SameMemory(const void *a, const void *b, size_t len);

// Case tables.
unsigned char UpperAscii(unsigned char c);
unsigned char UpperWinAnsi(unsigned char c); // accents removed: 0xE9 -> 'E'
unsigned char LowerWinAnsi(unsigned char c);

// Search.
bool StartsWithUpper(std::string_view text, std::string_view upperPattern);
int FindUpperPattern(std::string_view text, std::span<const std::string_view> upperPatterns);
// 1-based position of sub in text at or after offset (1-based); 0 when absent.
size_t PosFromOffset(std::string_view sub, std::string_view text, size_t offset);
int FindRawUtf8(const std::vector<RawUTF8> &values, std::string_view value, bool caseSensitive);
bool AddTextToArray(std::vector<RawUTF8> &values, std::string_view value, bool onlyIfAbsent,
                    bool caseSensitive);
size_t StrLen(const char *text);
size_t StrLenW(const char16_t *text);
// Parser helpers over a view that is consumed from the front.
void SkipBlanks(std::string_view &s);                 // bytes 1..32
bool ExpectChar(std::string_view &s, char c);         // blanks, then c
bool SkipJsonString(std::string_view &s);             // s at '"' -> s at the closing '"'
bool UnquoteText(std::string_view &s, std::string &out); // s at a quote -> after the closing one

// Case.
std::string UpperCaseAscii(std::string_view text);
void UpperCaseSelf(std::string &text);
void LowerCaseSelf(std::string &text);
std::string UpperCopy255(std::string_view text);     // at most 248 bytes, a..z upper-cased
std::string UpperCopy255W(std::u16string_view text); // at most 250 units; > 254 -> '?'
// The same into dest (248 or 250 bytes); return the end of what was written.
char *UpperCopy255(char *dest, std::string_view text);
char *UpperCopy255W(char *dest, std::u16string_view text);

// Hexadecimal.
std::string BinToHex(const void *bin, size_t count);             // upper case, memory order
std::string BinToHexDisplay(const void *bin, size_t count);      // upper case, last byte first
std::string BinToHexText(const void *bin, size_t count);         // lower case, memory order
std::string BinToHexDisplayLower(const void *bin, size_t count); // lower case, last byte first
std::string BinToHexDisplayText(const void *bin, size_t count); // = BinToHexDisplay
std::string CardinalToHexUpper(uint32_t v);
std::string CardinalToHexText(uint32_t v);
// 8 upper-case digits, most significant first (the short-string form).
void CardinalToHexShort(uint32_t v, std::string &dest);
// Buffer forms: 2 * count characters into dest.
void BinToHex(const void *bin, char *dest, size_t count);             // upper case, memory order
void BinToHexDisplay(const void *bin, char *dest, size_t count);      // upper case, last byte first
void BinToHexLower(const void *bin, char *dest, size_t count);        // lower case, memory order
// Lower case, last byte first; returns the position after the source.
const void *BinToHexDisplayLower(const void *bin, char *dest, size_t count);
bool HexToBin(std::string_view hex, void *bin, size_t count);        // bin may be null: validate
bool HexDisplayToBin(std::string_view hex, void *bin, size_t count); // first pair = last byte
bool HexPairToByte(char hi, char lo, uint8_t &out);

// Base64 (RFC 4648 alphabet with padding).
size_t Base64EncodeMain(char *dest, const uint8_t *src, size_t len); // returns groups
void Base64EncodeTail(char *dest, const uint8_t *src, size_t len);    // len 1 or 2
std::string BinToBase64(const void *data, size_t len);
size_t Base64DecodedLength(std::string_view text);
bool Base64ToBin(std::string_view text, RawByteString &result);
bool Base64MagicToBin(std::string_view text, RawByteString &result); // EF BF B0 prefix

} // namespace qor
