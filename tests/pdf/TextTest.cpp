/*
 * Checks the conversions between UTF-8, UTF-16, numbers, currency and text, together with
 * formatting, the temporary buffer and the exception log hook. Conversions are compared with an
 * independent reference where one exists: iconv for Unicode, std::to_string and std::to_chars for
 * numbers. Fixed tables then pin the edges that random data seldom reaches, such as overflow,
 * malformed sequences and rounding carries. Random inputs use fixed seeds, so a failing round can
 * be repeated. The log hook is global state, and its test has to restore it.
 */
#include "pdf/QorCommons.h"

#include "PdfSupportTestUtil.h"
#include "platform/AnsiString.h"

#include <gtest/gtest.h>

#include <charconv>
#include <climits>
#include <cstring>
#include <cmath>
#include <iconv.h>
#include <limits>

using namespace qor;
using pdfsup_test::Bytes;

namespace {

// Converts in one call, so the output buffer is sized up front: four bytes for each input byte
// plus 16. iconv advances dst and lowers dstLeft, and what is left over gives the true length. The
// const_cast is needed only for iconv's signature; the input is not modified.
std::string IconvBytes(const char *to, const char *from, const std::string &in)
{
    iconv_t cd = iconv_open(to, from);
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
    std::string out(in.size() * 4 + 16, '\0');
    char *src = const_cast<char *>(in.data());
    size_t srcLeft = in.size();
    char *dst = out.data();
    size_t dstLeft = out.size();
    const size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    EXPECT_NE(r, size_t(-1));
    out.resize(out.size() - dstLeft);
    iconv_close(cd);
    return out;
}

// Joins byte pairs, low byte first, so 16 04 becomes 0x0416. The unsigned char casts stop bytes
// from 0x80 up from sign-extending into the high half. An odd last byte is ignored.
std::u16string FromLE(const std::string &b)
{
    std::u16string w;
    for (size_t i = 0; i + 1 < b.size(); i += 2)
        w += char16_t(static_cast<unsigned char>(b[i]) | static_cast<unsigned char>(b[i + 1]) << 8);
    return w;
}

} // namespace

// Random code points of every plane, converted by iconv, must convert the same way here.
TEST(Utf, DifferentialAgainstIconv)
{
    std::mt19937 rng(1234);
    std::uniform_int_distribution<uint32_t> anyCp(1, 0x10FFFF);
    std::uniform_int_distribution<int> lenD(0, 60);
    for (int round = 0; round < 400; ++round) {
        std::string utf32;
        const int len = lenD(rng);
        for (int i = 0; i < len; ++i) {
            uint32_t cp = anyCp(rng);
            if (i % 3 == 0)
                cp &= 0x7FF; // plenty of 1- and 2-byte forms too
            // iconv rejects surrogates in UTF-32, and the mask above can yield zero, so both are
            // replaced by 'A' to keep every round valid.
            if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF))
                cp = 0x41;
            // Writes the code point as UTF-32LE, low byte first: 0x20AC becomes AC 20 00 00.
            for (int k = 0; k < 4; ++k)
                utf32 += char((cp >> (8 * k)) & 0xFF);
        }
        const std::string utf8 = IconvBytes("UTF-8", "UTF-32LE", utf32);
        const std::u16string utf16 = FromLE(IconvBytes("UTF-16LE", "UTF-32LE", utf32));
        ASSERT_EQ(Utf8ToWideString(utf8), utf16) << "round " << round;
        ASSERT_EQ(RawUnicodeToUtf8(utf16), utf8) << "round " << round;
    }
}

TEST(Utf, Utf8DecodingStopsAtInvalidInput)
{
    // The expected text is whatever precedes the first malformed sequence. Valid characters after
    // it are lost too: in the first case "B" does not appear.
    struct Case {
        std::string in;
        std::u16string out;
    } cases[] = {
        {"A" + Bytes({0xC3}) + "B", u"A"},                     // bad continuation
        {Bytes({0xE2, 0x82, 0xAC}), u"\u20AC"},
        {Bytes({0xF0, 0x9F, 0x98, 0x80}), u"\U0001F600"},
        {Bytes({0xC0, 0x80}), u""},                            // over-long zero
        {"x" + Bytes({0xE0, 0x80, 0xAF}), u"x"},               // over-long '/'
        {"x" + Bytes({0xED, 0xA0, 0x80}) + "y", u"x"},         // encoded surrogate
        {"x" + Bytes({0xF4, 0x90, 0x80, 0x80}), u"x"},         // above U+10FFFF
        {"x" + Bytes({0xF8, 0x88, 0x80, 0x80, 0x80}), u"x"},   // 5-byte form
        {"x" + Bytes({0xFC, 0x84, 0x80, 0x80, 0x80, 0x80}), u"x"},
        {"x" + Bytes({0xE2, 0x82}), u"x"},                     // truncated at the end
        {"x" + Bytes({0x80}), u"x"},                           // lone continuation
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Utf8ToWideString(c.in), c.out) << c.in;
        char16_t buf[16];
        // The result counts bytes and leaves out the terminator: 2 for the euro sign, 4 for
        // U+1F600, which takes a surrogate pair.
        const size_t bytes = Utf8ToWideChar(buf, c.in);
        EXPECT_EQ(bytes, c.out.size() * 2);
        EXPECT_EQ(buf[c.out.size()], 0); // terminator written
    }
    // Four bytes of UTF-16LE are followed by a single zero byte, so the result is five bytes long.
    EXPECT_EQ(Utf8ToUtf16Bytes("A\xD0\x96"), Bytes({0x41, 0, 0x16, 0x04, 0}));
}

TEST(Utf, Utf16EncodingOfSurrogates)
{
    char buf[32];
    const std::u16string loneThenA = {0xD800, 0x41};
    // With no flags an unmatched surrogate ends the conversion. Here it comes first, so nothing is
    // written but the terminator; with the replacement flag it becomes EF BF BD and the 'A'
    // survives.
    EXPECT_EQ(Utf16ToUtf8Buffer(buf, sizeof buf, loneThenA, 0), 0u);
    EXPECT_EQ(buf[0], 0);
    size_t n = Utf16ToUtf8Buffer(buf, sizeof buf, loneThenA, ccfReplacementCharacterForUnmatchedSurrogate);
    EXPECT_EQ(std::string(buf, n), Bytes({0xEF, 0xBF, 0xBD, 0x41}));
    // A low surrogate followed by a high one is still taken as a pair: DE00 D83D gives the same
    // U+1F600 as the proper order.
    const std::u16string reversed = {0xDE00, 0xD83D};
    n = Utf16ToUtf8Buffer(buf, sizeof buf, reversed, 0);
    EXPECT_EQ(std::string(buf, n), Bytes({0xF0, 0x9F, 0x98, 0x80}));
    // Stops when the next character does not fit; never writes past the capacity.
    std::memset(buf, 'z', sizeof buf);
    // "ab" takes 2 of the 4 bytes and the euro sign needs 3 more, so it is left out whole rather
    // than cut. The 'z' at index 4 proves nothing went past the capacity.
    n = Utf16ToUtf8Buffer(buf, 4, u"ab\u20AC", ccfNoTrailingZero);
    EXPECT_EQ(std::string(buf, n), "ab");
    EXPECT_EQ(buf[4], 'z');
    // One character at a time: a lone surrogate becomes U+FFFD (never invalid UTF-8).
    const std::u16string lone = {0xDC00, 0x41};
    const char16_t *p = lone.data();
    // The pointer is passed by reference and moves past exactly the one unit consumed, which lets
    // a caller loop over the text.
    EXPECT_EQ(Utf16CharToUtf8(buf, p, lone.data() + lone.size()), 3);
    EXPECT_EQ(std::string(buf, 3), Bytes({0xEF, 0xBF, 0xBD}));
    EXPECT_EQ(p, lone.data() + 1);
    // Code points that have no valid UTF-8 form.
    for (char32_t cp : {char32_t(0xD800), char32_t(0xDFFF), char32_t(0x110000), char32_t(0xFFFFFFFF)}) {
        EXPECT_EQ(UnicodeCharToUtf8(cp, buf), 3);
        EXPECT_EQ(std::string(buf, 3), Bytes({0xEF, 0xBF, 0xBD}));
    }
    EXPECT_EQ(UnicodeCharToUtf8(0x10FFFF, buf), 4);
}

TEST(Numbers, IntegersToText)
{
    EXPECT_EQ(Int32ToUtf8(-5), "-5");
    EXPECT_EQ(Int32ToUtf8(999), "999");
    // Equal addresses show that a stored string is returned, not a fresh one for each call.
    EXPECT_EQ(&SmallUInt32Utf8(999), &SmallUInt32Utf8(999));
    EXPECT_EQ(Int32ToUtf8(1000), "1000");
    // The magnitude of INT32_MIN does not fit in an int32_t, so a plain negation before printing
    // would overflow.
    EXPECT_EQ(Int32ToUtf8(INT32_MIN), "-2147483648");
    EXPECT_EQ(UInt32ToUtf8(UINT32_MAX), "4294967295");
    EXPECT_EQ(Int64ToUtf8(INT64_MIN), "-9223372036854775808");
    EXPECT_EQ(UInt64ToUtf8(UINT64_MAX), "18446744073709551615");
    std::mt19937_64 rng(7);
    for (int i = 0; i < 2000; ++i) {
        // The random shift of 0 to 63 bits spreads the values over all lengths, from one digit up
        // to nineteen.
        const auto v = int64_t(rng() >> (rng() % 64));
        ASSERT_EQ(Int64ToUtf8(i % 2 ? v : -v), std::to_string(i % 2 ? v : -v));
        ASSERT_EQ(Int32ToUtf8(int32_t(v)), std::to_string(int32_t(v)));
    }
    char four[4];
    // Pads with zeros and writes exactly four characters with no terminator, as the array has no
    // room for one.
    FourDigitsToText(42, four);
    EXPECT_EQ(std::string(four, 4), "0042");
    // The sized form writes into the caller's string at its exact length.
    std::string sized(100, 'x');
    for (int32_t v : {0, 7, -5, 999, 1000, -1000, INT32_MAX, INT32_MIN}) {
        Int32ToUtf8Sized(v, sized);
        EXPECT_EQ(sized, std::to_string(v));
    }
}

TEST(Numbers, CurrencyText)
{
    // Amounts are integers scaled by 10000. The text has no decimals, two or four: 12300 gives
    // "1.23", but 12340 gives "1.2340", not "1.234".
    const std::pair<int64_t, const char *> cases[] = {
        {0, "0"}, {10000, "1"}, {12345, "1.2345"}, {12300, "1.23"}, {12340, "1.2340"}, {-42, "-0.0042"},
        {123400, "12.34"}, {120000, "12"}, {INT64_MIN, "-922337203685477.5808"}};
    for (const auto &[v, text] : cases) {
        EXPECT_EQ(CurrencyToUtf8(v), text);
        bool noDec = false;
        // When a flag pointer is passed and the text has no point, the plain integer comes back
        // unscaled. So "12" yields 12, which is 120000 / 10000.
        EXPECT_EQ(TextToCurrency(text, &noDec), std::strchr(text, '.') ? v : v / 10000) << text;
    }
    EXPECT_EQ(TextToCurrency("922337203685477.5807"), INT64_MAX);
    EXPECT_EQ(TextToCurrency("922337203685477.5808"), 0); // overflow
    // Decimals after the fourth are cut, not rounded: 1.23456 gives 12345.
    EXPECT_EQ(TextToCurrency("1.23456"), 12345);
    EXPECT_EQ(TextToCurrency(".5"), 5000);
    bool noDec = false;
    EXPECT_EQ(TextToCurrency("17", &noDec), 17);
    EXPECT_TRUE(noDec);
    EXPECT_EQ(TextToCurrency("17"), 170000);
}

TEST(Numbers, FloatsToText)
{
    // Fifteen significant digits are kept. A 15-digit integer is still written plainly while
    // 2.5e15, with sixteen, switches to an exponent; on the small side the switch falls between
    // 0.00001 and 0.000001.
    const std::pair<double, const char *> general[] = {
        {1.5, "1.5"}, {-0.25, "-0.25"}, {100, "100"}, {0.1, "0.1"}, {1e20, "1E20"}, {1e-10, "1E-10"},
        {123456789012345678.0, "1.23456789012346E17"}, {0.00001, "0.00001"}, {0.000001, "1E-6"},
        {1.0 / 3, "0.333333333333333"}, {123456789012345.0, "123456789012345"}, {2.5e15, "2.5E15"}};
    for (const auto &[v, text] : general)
        EXPECT_EQ(DoubleToUtf8(v), text) << v;
    EXPECT_EQ(ExtendedToUtf8(std::nan(""), 15), "0");
    EXPECT_EQ(DoubleToUtf8(0.0), "0");
    EXPECT_EQ(ExtendedToShort(3.14159, 3), "3.14");
    EXPECT_EQ(DoubleToJsonShort(INFINITY, false), "\"Infinity\"");
    EXPECT_EQ(DoubleToJsonShort(-INFINITY, true), "\"-Infinity\"");
    // This form never uses an exponent. Digits before the point use up the precision, so
    // 123456789.123456789 keeps six decimals (9 + 6 = 15). Zeros after the point count as well,
    // which leaves 0.000123456789012 with 15 places.
    const std::pair<double, const char *> fixed[] = {
        {1.5, "1.5"}, {-0.0, "0"}, {1e20, "100000000000000000000"}, {1e-20, "0"}, {2.0, "2"},
        {123456789.123456789, "123456789.123457"}, {-1.25, "-1.25"}, {0.000123456789012345678, "0.000123456789012"}};
    for (const auto &[v, text] : fixed)
        EXPECT_EQ(DoubleToShortFixed(v), text) << v;
    // Five digits give 9.9999, and the next digit, 6, rounds up through every nine to 10.0000; the
    // trailing zeros are then dropped.
    EXPECT_EQ(ExtendedToShortFixed(9.99996, 5), "10"); // carry across the point
    EXPECT_EQ(ExtendedToShortFixed(1234567.5, 4), "1234567"); // integer part alone, no rounding
}

TEST(Numbers, IntegerParsingDetectsOverflow)
{
    // On a stray character the digits read so far are kept and the error is set, as "12x" gives
    // 12. On overflow the value is 0. Spaces are allowed before the sign and after it.
    struct Case {
        const char *text;
        int32_t value;
        bool error;
    } cases[] = {
        {"123", 123, false}, {"  -42", -42, false}, {"+7", 7, false}, {"- 5", -5, false}, {"12x", 12, true},
        {"", 0, true}, {"x", 0, true}, {"2147483647", INT32_MAX, false}, {"-2147483648", INT32_MIN, false},
        {"2147483648", 0, true}, {"99999999999", 0, true}};
    for (const auto &c : cases) {
        bool err = false;
        EXPECT_EQ(TextToInt32Checked(c.text, err), c.value) << c.text;
        EXPECT_EQ(err, c.error) << c.text;
        EXPECT_EQ(TextToInt32(c.text), c.value) << c.text;
    }
    EXPECT_EQ(TextToCardinal("4294967295"), UINT32_MAX);
    EXPECT_EQ(TextToCardinal("4294967296"), 0u);
    EXPECT_EQ(TextToCardinal("-1"), 0u);
    EXPECT_EQ(TextToCardinal("+1"), 0u); // no sign at all
    EXPECT_EQ(TextToCardinal(" 12"), 12u);
    EXPECT_EQ(TextToUInt64("+12"), 12u); // only "+"
    EXPECT_EQ(TextToUInt64("-12"), 0u);
    EXPECT_EQ(TextToInt64("-9223372036854775808"), INT64_MIN);
    EXPECT_EQ(TextToInt64("9223372036854775808"), 0);
    EXPECT_EQ(TextToUInt64("18446744073709551615"), UINT64_MAX);
    EXPECT_EQ(TextToUInt64("18446744073709551616"), 0u);
    // The position is 0 on success and otherwise counts from one to the offending character: 'a'
    // in "12a4" is the third.
    int pos = -1;
    EXPECT_EQ(TextToInt64Checked("1234", pos), 1234);
    EXPECT_EQ(pos, 0);
    EXPECT_EQ(TextToInt64Checked("12a4", pos), 12);
    EXPECT_EQ(pos, 3);
    EXPECT_EQ(TextToInt64Checked("99999999999999999999", pos), 0);
    EXPECT_GT(pos, 0);
}

TEST(Numbers, FloatParsingIsCorrectlyRounded)
{
    std::mt19937_64 rng(99);
    for (int i = 0; i < 5000; ++i) {
        double v;
        const uint64_t bits = rng();
        // Taking random bits as a double covers the whole exponent range, far wider than a uniform
        // distribution would. Infinities and NaNs are skipped because they have no decimal text to
        // read back.
        std::memcpy(&v, &bits, 8);
        if (!std::isfinite(v))
            continue;
        char buf[64];
        const auto res = std::to_chars(buf, buf + sizeof buf, v); // shortest round-trip text
        int err = -1;
        ASSERT_EQ(TextToFloat(std::string_view(buf, size_t(res.ptr - buf)), err), v) << buf;
        ASSERT_EQ(err, 0);
    }
    // Halfway and hard cases that a digit-by-digit multiply gets wrong.
    int err = 0;
    EXPECT_EQ(TextToFloat("0.1", err), 0.1);
    // This is 2^53 + 1, exactly halfway between two doubles; the tie goes to the even one, 2^53.
    EXPECT_EQ(TextToFloat("9007199254740993", err), 9007199254740992.0);
    EXPECT_EQ(TextToFloat("2.2250738585072011e-308", err), 2.2250738585072011e-308);
    EXPECT_EQ(TextToFloat(".5", err), 0.5);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(TextToFloat("  -1.5E+3", err), -1500);
    EXPECT_EQ(err, 0);
    TextToFloat("1.5x", err);
    EXPECT_EQ(err, 4);
    TextToFloat("1e", err);
    EXPECT_NE(err, 0);
    TextToFloat("", err);
    EXPECT_EQ(err, 1);
    EXPECT_EQ(TextToFloatChecked("abc"), 0);
    // Overflow saturates to HUGE_VAL here, unlike the integer parsers, which return 0.
    EXPECT_EQ(TextToFloat("1e400", err), HUGE_VAL);
}

TEST(Numbers, BooleanAndTrim)
{
    EXPECT_FALSE(TextToBoolean("0"));
    EXPECT_TRUE(TextToBoolean("yes"));
    EXPECT_FALSE(TextToBoolean("false"));
    EXPECT_TRUE(TextToBoolean("true"));
    EXPECT_FALSE(TextToBoolean(""));
    EXPECT_EQ(TrimText(" \t a b \r\n"), "a b");
    EXPECT_EQ(TrimText("   "), "");
}

TEST(Format, PlaceholdersAndArguments)
{
    // A placeholder without an argument produces nothing. "%%" is therefore no escape but two
    // placeholders, the second one empty. With no arguments at all, as in "100%", the format is
    // returned as it stands.
    EXPECT_EQ(FormatUTF8("% and %", 1), "1 and ");
    EXPECT_EQ(FormatUTF8("%%", 7), "7");
    EXPECT_EQ(FormatUTF8("100%"), "100%");
    EXPECT_EQ(FormatUTF8("%", "whole"), "whole");
    EXPECT_EQ(FormatUTF8("a%b%c", "X", 2.5), "aXb2.5c");
    EXPECT_EQ(FormatUTF8("%/%/%/%", true, 'c', u"\u0416", TCurrency{12345}), "1/c/\xD0\x96/1.2345");
    EXPECT_EQ(FormatUTF8("% %", -1234567890123LL, 18446744073709551615ULL), "-1234567890123 18446744073709551615");
    // Pointers print in hexadecimal at full width, two digits for each byte, so null is all zeros.
    EXPECT_EQ(FormatUTF8("x=%", static_cast<const void *>(nullptr)), "x=" + std::string(sizeof(void *) * 2, '0'));
    // An unpaired surrogate ends wide text.
    const std::u16string bad = {0x41, 0xD800, 0x42};
    EXPECT_EQ(FormatUTF8("[%]", bad), "[A]");
    std::vector<TFormatArg> args;
    for (int i = 0; i < 32; ++i)
        args.emplace_back(i);
    // 31 arguments are the most accepted; the 32nd throws, even though the format uses just one.
    EXPECT_NO_THROW(FormatUTF8Args("%", std::span(args).first(31)));
    EXPECT_THROW(FormatUTF8Args("%", args), EQorException);
    try {
        FormatUTF8Args("%", args);
    } catch (const EQorException &e) {
        EXPECT_STREQ(e.what(), "FormatUTF8: too many args (max=32)!");
    }
    // The system code page edge: 1251 bytes.
    EXPECT_EQ(FormatToString("Ж%", 1), Ansi("Ж1"));
    std::string into = "old";
    FormatUTF8Into(into, "%-%", 1, "a");
    EXPECT_EQ(into, "1-a");
    // Set to the opposite of what is expected, so the check fails if the call does not write it.
    bool isString = true;
    EXPECT_EQ(ArgToUtf8(TFormatArg(5), &isString), "5");
    EXPECT_FALSE(isString);
    EXPECT_EQ(ArgToUtf8(TFormatArg("s"), &isString), "s");
    EXPECT_TRUE(isString);
}

// Requests up to 4080 bytes stay in the record; larger ones go to the heap with 16 spare bytes
// (ASan checks the spare bytes really exist and the heap block is released).
TEST(TempBuf, InlineAndHeapStorage)
{
    TTempBuf b;
    EXPECT_EQ(TempBufInit(b, 0), nullptr);
    EXPECT_EQ(TempBufInit(b, -3), nullptr);
    // 4080 and 4081 sit on either side of the inline limit, and reusing one record means the block
    // from an earlier size must not leak. The memset also fills the spare bytes beyond the
    // requested size.
    for (int size : {1, 4080, 4081, 100000}) {
        char *p = TempBufInit(b, size);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p == b.tmp, size <= 4080) << size;
        std::memset(p, 'a', size_t(size) + TTempBuf::kSpare);
    }
    const std::string big(5000, 'q');
    char *p = TempBufInitCopy(b, big.data(), int(big.size()));
    EXPECT_EQ(std::string(p, 5000), big);
    EXPECT_EQ(p[5000] | p[5001] | p[5002] | p[5003], 0);
    p = TempBufInitText(b, "hello");
    EXPECT_EQ(b.len, 5);
    std::string out = "x";
    // The second argument marks the end of the text: p + 4 keeps "hell". The call also releases
    // the storage, hence the null buf afterwards, and a null end gives an empty string.
    TempBufDoneToText(b, p + 4, out);
    EXPECT_EQ(out, "hell");
    EXPECT_EQ(b.buf, nullptr);
    TempBufInit(b, 10);
    TempBufDoneToText(b, nullptr, out);
    EXPECT_EQ(out, "");
    TempBufInit(b, 9000); // released by the destructor
}

TEST(Utf, RawUnicodeForms)
{
    const std::string text = "A\xD0\x96\xF0\x9F\x98\x80"; // A, U+0416, U+1F600
    const std::string units = Bytes({0x41, 0, 0x16, 0x04, 0x3D, 0xD8, 0x00, 0xDE});
    size_t n = 0;
    EXPECT_EQ(Utf8ToRawUnicode(text, &n), units);
    EXPECT_EQ(n, 8u);
    std::string raw;
    // The count is the bytes really used, but the string keeps its worst-case size: 7 input bytes
    // give 7 * 2 + 2 = 16, of which 8 hold units and the rest are zero.
    EXPECT_EQ(Utf8ToRawUnicodeLen(text, raw), 8u);
    EXPECT_EQ(raw.size(), text.size() * 2 + 2); // allocated for the worst case, not shrunk
    EXPECT_EQ(raw.substr(0, 8), units);
    EXPECT_EQ(raw.substr(8), std::string(raw.size() - 8, '\0'));
    std::string utf8;
    const std::u16string lone = {u'a', 0xD800, u'b'};
    RawUnicodeToUtf8Flags(lone, ccfReplacementCharacterForUnmatchedSurrogate, utf8);
    // The literal is split because "\xBD" would otherwise take the following 'b' as another hex
    // digit.
    EXPECT_EQ(utf8, "a\xEF\xBF\xBD" "b");
    RawUnicodeToUtf8Flags(lone, 0, utf8);
    EXPECT_EQ(utf8, "a");
    // Texts past the inline temporary buffer.
    std::string longText;
    // Gives 9000 bytes of UTF-8 and 12000 of UTF-16, both above the 4080 inline bytes.
    for (int i = 0; i < 3000; ++i)
        longText += "\xD0\x96z";
    EXPECT_EQ(RawUnicodeToUtf8(Utf8ToWideString(longText)), longText);
}

TEST(Exceptions, LoggingHook)
{
    const EQorException e = EQorException::CreateUTF8("% failed", "x");
    EXPECT_STREQ(e.what(), "x failed");
    EXPECT_FALSE(e.CustomLog()); // no handler installed
    // Static so that the handler can reach it without a capture.
    static std::string logged;
    QorExceptionLogHandler = [](const EQorException &ex) {
        logged = ex.what();
        return true;
    };
    EXPECT_TRUE(e.CustomLog());
    // The hook is global, so it is cleared to keep later exceptions in this process from reaching
    // this handler.
    QorExceptionLogHandler = nullptr;
    EXPECT_EQ(logged, "x failed");
}
