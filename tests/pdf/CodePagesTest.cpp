/*
 * Checks the converters between code-page bytes, UTF-8 and UTF-16. They come from
 * TQorAnsiConvert::Engine, which gives the same shared object for repeated requests and picks its
 * class by code page: fixed width, UTF-8, UTF-16 or a general one. The single-byte tables are
 * compared with iconv as an independent reference, and the 1251 table also with the platform's
 * own. The remaining tests fix exact bytes for the hard cases, where a character or byte sequence
 * that cannot be converted becomes one '?' and the rest of the text is still converted.
 */
#include "pdf/QorCommons.h"

#include "PdfSupportTestUtil.h"
#include "platform/AnsiString.h"

#include <gtest/gtest.h>

#include <iconv.h>

using namespace qor;
using pdfsup_test::Bytes;

namespace {

// UTF-16 unit of one byte of a code page by iconv; -1 when iconv does not assign the byte.
int IconvUnit(const char *codePage, unsigned char b)
{
    // The byte order is named explicitly; plain "UTF-16" may put a byte order mark in front, and
    // the result would no longer be two bytes.
    iconv_t cd = iconv_open("UTF-16LE", codePage);
    char in = char(b);
    char out[8];
    char *src = &in, *dst = out;
    size_t srcLeft = 1, dstLeft = sizeof out;
    const size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    iconv_close(cd);
    // Anything but exactly one 16-bit unit counts as unassigned.
    if (r == size_t(-1) || dst - out != 2)
        return -1;
    return static_cast<unsigned char>(out[0]) | static_cast<unsigned char>(out[1]) << 8;
}

} // namespace

// Every byte of 1251 and 1252 against iconv. The documented exceptions are the bytes Windows
// leaves unassigned and maps to themselves: 1251's 0x98, 1252's 0x81, 0x8D, 0x8F, 0x90, 0x9D.
TEST(CodePages, SingleByteTablesMatchIconv)
{
    const struct {
        uint32_t cp;
        const char *iconvName;
        std::vector<int> selfMapped;
    } pages[] = {{1251, "CP1251", {0x98}}, {1252, "CP1252", {0x81, 0x8D, 0x8F, 0x90, 0x9D}}};
    for (const auto &page : pages) {
        // The cast gives null when the engine is of another class, and the check below stops the
        // test before it is used.
        auto *conv = dynamic_cast<TQorAnsiFixedWidth *>(TQorAnsiConvert::Engine(page.cp));
        ASSERT_NE(conv, nullptr);
        for (int b = 0; b < 256; ++b) {
            const bool self = std::find(page.selfMapped.begin(), page.selfMapped.end(), b) != page.selfMapped.end();
            // Byte 0x98 of 1251 is thus expected as U+0098, without asking iconv.
            const int expected = self ? b : IconvUnit(page.iconvName, static_cast<unsigned char>(b));
            // Stops on a byte that iconv leaves unassigned and the exception list does not name.
            ASSERT_NE(expected, -1) << page.cp << " byte " << b;
            EXPECT_EQ(conv->AnsiToWide(static_cast<unsigned char>(b)), expected) << page.cp << " byte " << b;
            // And back again, through UTF-8 too.
            const std::string one(1, char(b));
            EXPECT_EQ(conv->Utf8TextToAnsi(conv->AnsiTextToUtf8(one)), one) << page.cp << " byte " << b;
        }
    }
}

TEST(CodePages, SystemCodePageIsThePlatformTable)
{
    // Code page 0 stands for the system's own. The pointer comparisons below show that it is the
    // very object used for 1251, not an equal copy.
    auto *conv = dynamic_cast<TQorAnsiFixedWidth *>(TQorAnsiConvert::Engine(0));
    ASSERT_NE(conv, nullptr);
    EXPECT_EQ(conv, TQorAnsiConvert::Engine(1251));
    EXPECT_EQ(conv, &CurrentAnsiConvert());
    EXPECT_EQ(conv->CodePage(), 1251u);
    for (int b = 0; b < 256; ++b)
        ASSERT_EQ(conv->AnsiToWide(static_cast<unsigned char>(b)), Cp1251ToUnicode(static_cast<unsigned char>(b)));
    // Covers each 16-bit unit except zero, lone surrogates included. The platform function reports
    // a missing character as a negative number, where the converter writes '?'.
    for (uint32_t u = 1; u < 0x10000; ++u) {
        const int platform = UnicodeToCp1251(u);
        ASSERT_EQ(conv->WideToAnsi(char16_t(u)), platform < 0 ? '?' : platform) << u;
    }
    const std::string russian = Ansi("Съешь же ещё этих мягких французских булок");
    EXPECT_EQ(CurrentAnsiToUtf8(russian), "Съешь же ещё этих мягких французских булок");
    EXPECT_EQ(Utf8ToString("Съешь же ещё этих"), Ansi("Съешь же ещё этих"));
}

TEST(CodePages, ConverterCacheAndClasses)
{
    EXPECT_EQ(TQorAnsiConvert::Engine(1252), TQorAnsiConvert::Engine(1252));
    EXPECT_EQ(TQorAnsiConvert::Engine(1252), &WinAnsiConvert());
    EXPECT_NE(dynamic_cast<TQorAnsiUTF8 *>(TQorAnsiConvert::Engine(65001)), nullptr);
    EXPECT_NE(dynamic_cast<TQorAnsiUTF16 *>(TQorAnsiConvert::Engine(1200)), nullptr);
    EXPECT_NE(dynamic_cast<TQorAnsiFixedWidth *>(TQorAnsiConvert::Engine(1253)), nullptr);
    // 932 mixes one- and two-byte characters, so it gets a different class, and building a
    // fixed-width converter for it directly throws.
    EXPECT_EQ(dynamic_cast<TQorAnsiFixedWidth *>(TQorAnsiConvert::Engine(932)), nullptr);
    EXPECT_THROW(TQorAnsiFixedWidth(932), EQorException);
    EXPECT_THROW(TQorAnsiUTF8(1252), EQorException);
    EXPECT_THROW(TQorAnsiUTF16(65001), EQorException);
    try {
        TQorAnsiFixedWidth bad(932);
    } catch (const EQorException &e) {
        EXPECT_STREQ(e.what(), "TQorAnsiFixedWidth.Create - Invalid code page 932");
    }
    try {
        TQorAnsiUTF16 bad(1252);
    } catch (const EQorException &e) {
        EXPECT_STREQ(e.what(), "TQorAnsiUTF16.Create(1252)");
    }
    // 1258 is accepted and 1259 is not, which fixes the upper end of the Windows range; 819 lies
    // outside that range and is accepted as well.
    EXPECT_TRUE(IsFixedWidthCodePage(1258));
    EXPECT_TRUE(IsFixedWidthCodePage(819));
    EXPECT_FALSE(IsFixedWidthCodePage(1259));
    // These are Windows charset numbers: 204 is Russian and 128 Japanese. UTF-8 has none of its
    // own here and gives 0.
    EXPECT_EQ(CodePageToCharset(1251), 204);
    EXPECT_EQ(CodePageToCharset(65001), 0);
    EXPECT_EQ(CodePageToCharset(932), 128);
}

TEST(CodePages, ByteExamples)
{
    TQorAnsiConvert &win = WinAnsiConvert();
    EXPECT_EQ(win.Utf8TextToAnsi(Bytes({0xE2, 0x82, 0xAC})), Bytes({0x80}));
    EXPECT_EQ(win.WideBufferToAnsi(u"\u0100"), "?");
    EXPECT_EQ(TQorAnsiConvert::Engine(65001)->WideBufferToAnsi(u"\u0416\u0416"), Bytes({0xD0, 0x96, 0xD0, 0x96}));
    // The input is low byte first: 41 00 is 'A' and 16 04 is U+0416, which takes two bytes in
    // UTF-8.
    EXPECT_EQ(TQorAnsiConvert::Engine(1200)->AnsiTextToUtf8(Bytes({0x41, 0x00, 0x16, 0x04})), Bytes({0x41, 0xD0, 0x96}));
    // Invalid UTF-8 becomes '?' and the conversion goes on (never truncated).
    EXPECT_EQ(Utf8ToWinAnsi("a" + Bytes({0xFF}) + "b" + Bytes({0xC3, 0xA9})), "a?b" + Bytes({0xE9}));
    // Only the broken lead byte is replaced. The 'y' after it is not swallowed as a continuation
    // byte, and U+0416 then becomes 0xC6 in 1251.
    EXPECT_EQ(Utf8ToString("x" + Bytes({0xC3}) + "y\xD0\x96"), "x?y" + Bytes({0xC6}));
    EXPECT_EQ(Utf8ToWinAnsi("\xF0\x9F\x98\x80!"), "?!");
    // A pair is one character, one '?'.
    EXPECT_EQ(win.WideBufferToAnsi(u"a\U0001F600b"), "a?b");
}

TEST(CodePages, WinAnsiChecks)
{
    EXPECT_TRUE(IsWinAnsiUtf8("plain"));
    EXPECT_TRUE(IsWinAnsiUtf8("caf\xC3\xA9"));
    EXPECT_FALSE(IsWinAnsiUtf8("\xD0\x96"));                // U+0416
    EXPECT_FALSE(IsWinAnsiUtf8("\xC2\x80"));                // U+0080: 1252 puts the euro there
    EXPECT_FALSE(IsWinAnsiUtf8("\xE2\x82\xAC"));            // the euro itself needs a 3-byte form
    EXPECT_FALSE(IsWinAnsiUtf8("a\xC3"));                   // truncated
    EXPECT_EQ(WideCharToWinAnsi(u'A'), 'A');
    EXPECT_EQ(WideCharToWinAnsi(0x20AC), 0x80);
    // Byte 0x80 belongs to the euro in 1252, so U+0080 has no byte, although its number would fit
    // in one.
    EXPECT_EQ(WideCharToWinAnsi(0x0080), -1);
    EXPECT_EQ(WideCharToWinAnsi(0x0416), -1);
    EXPECT_TRUE(IsAnsiCompatible(std::string("abc\x7F")));
    // The literal is split because "\x80c" would be read as one longer hex escape.
    EXPECT_FALSE(IsAnsiCompatible(std::string("ab\x80" "c")));
}

TEST(CodePages, MultiByteCodePageThroughIconv)
{
    TQorAnsiConvert *sjis = TQorAnsiConvert::Engine(932);
    const std::string utf8 = "abc \xE6\x97\xA5\xE6\x9C\xAC"; // "abc 日本"
    const std::string ansi = sjis->Utf8TextToAnsi(utf8);
    EXPECT_EQ(ansi, "abc " + Bytes({0x93, 0xFA, 0x96, 0x7B}));
    EXPECT_EQ(sjis->AnsiTextToUtf8(ansi), utf8);
    // 932 includes Cyrillic letters, so U+0416 becomes a two-byte character and not '?'.
    EXPECT_EQ(sjis->WideBufferToAnsi(u"\u0416x"), Bytes({0x84, 0x47}) + "x");
    EXPECT_EQ(sjis->WideBufferToAnsi(u"\U0001F600x"), "?x"); // not in the code page
    EXPECT_EQ(sjis->AnsiTextToUtf8("a" + Bytes({0x93})), "a?"); // truncated double-byte character
    // A stateful encoding ends with its reset sequence.
    const std::string jis = TQorAnsiConvert::Engine(50220)->Utf8TextToAnsi("\xE6\x97\xA5x");
    // ESC $ B switches to two-byte Japanese, "F|" is the one character, and ESC ( B returns to
    // ASCII before the 'x'. Without the switch back the 'x' would be read as half of a character.
    EXPECT_EQ(jis, "\x1B$BF|\x1B(Bx");
    EXPECT_EQ(TQorAnsiConvert::Engine(50220)->AnsiTextToUtf8(jis), "\xE6\x97\xA5x");
}
