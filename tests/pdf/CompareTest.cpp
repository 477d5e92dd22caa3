/*
 * Fixes the results of the low-level text helpers: comparing and searching with case folding, case
 * conversion, hex and Base64. Most checks are literal inputs with literal answers, chosen at the
 * borders of each rule: non-letters next to the letter ranges, empty and cut-off input, and the
 * length limits of the buffer forms. Some helpers take a string_view and move it past what they
 * consumed, so in those checks the order of the calls matters. The Base64 test also compares a
 * long random input with Python's encoder.
 */
#include "pdf/QorCommons.h"

#include "PdfSupportTestUtil.h"

#include <cstring>

#include <gtest/gtest.h>

using namespace qor;
using pdfsup_test::Bytes;

TEST(Compare, CaseRules)
{
    EXPECT_LT(StrCompare("abc", "ABD"), 0);
    EXPECT_EQ(StrCompare("abc", "ABC"), 0);
    EXPECT_GT(StrCompare("abcd", "ABC"), 0);
    // '[' and '{' differ by 0x20 just as 'A' and 'a' do, so folding by that bit alone would call
    // them equal. The result is the plain difference, -32.
    EXPECT_EQ(StrCompare("[", "{"), '[' - '{'); // only letters fold
    EXPECT_TRUE(SameTextAscii(Bytes({0x61, 0x5A}), Bytes({0x41, 0x7A})));
    EXPECT_FALSE(SameTextAscii("@", "`")); // only letters fold
    EXPECT_FALSE(SameTextAscii("[", "{"));
    EXPECT_FALSE(SameTextAscii("ab", "abc"));
    EXPECT_TRUE(SameTextAsciiLen("x", "y", 0));
    EXPECT_LT(StrCompareBytes("a", "b"), 0);
    EXPECT_LT(StrCompareBytes("", "a"), 0);
    EXPECT_EQ(StrCompareBytes("same", "same"), 0);
    EXPECT_GT(StrCompareBytes("\xE0", "a"), 0); // bytes compare unsigned
    EXPECT_EQ(StrCompareW(u"\u00E9a", u"\u00E9A"), 0);
    EXPECT_NE(StrCompareUnits(u"a", u"A"), 0);
    // UTF-8: WinAnsi folding below 256 (accents dropped), plain values above.
    EXPECT_EQ(Utf8ICompare("\xC3\xA9", "E"), 0);
    EXPECT_TRUE(TextEquals("Caf\xC3\xA9", "CAFE"));
    EXPECT_NE(Utf8ICompare("\xD0\xB6", "\xD0\x96"), 0);
    // With the common part used up, the result is the folded next character of the longer left
    // text. When the left text is the shorter one, the result is -1.
    EXPECT_EQ(Utf8ICompare("abc", "ab"), 'C');
    EXPECT_EQ(Utf8ICompare("ab", "abc"), -1);
    EXPECT_EQ(UpperWinAnsi(0xE9), 'E');
    // 0xF7 is the division sign. It lies among the small accented letters but is no letter, so it
    // stays.
    EXPECT_EQ(UpperWinAnsi(0xF7), 0xF7);
    EXPECT_EQ(LowerWinAnsi(0xC9), 'e');
}

TEST(Compare, Search)
{
    // Offsets and results count from 1, and 0 means not found. From position 4 the match at 3 is
    // already behind, so the next one is at 6; from 7 only "b" is left. Offset 0 searches from the
    // start.
    EXPECT_EQ(PosFromOffset("ab", "xxabxab", 4), 6u);
    EXPECT_EQ(PosFromOffset("ab", "xxabxab", 7), 0u);
    EXPECT_EQ(PosFromOffset("ab", "xxabxab", 0), 3u);
    EXPECT_EQ(PosFromOffset("", "abc", 1), 0u);
    EXPECT_TRUE(StartsWithUpper("helloWorld", "HELLO"));
    EXPECT_FALSE(StartsWithUpper("he", "HELLO"));
    const std::string_view patterns[] = {"ABC", "HEL", "HELLO"};
    // The first pattern that fits wins, not the longest: "HEL" is found before "HELLO", so order
    // matters in such a list.
    EXPECT_EQ(FindUpperPattern("hello", patterns), 1);
    EXPECT_EQ(FindUpperPattern("xyz", patterns), -1);
    std::vector<RawUTF8> values = {"One", "", "two"};
    EXPECT_EQ(FindRawUtf8(values, "one", false), 0);
    EXPECT_EQ(FindRawUtf8(values, "one", true), -1);
    EXPECT_EQ(FindRawUtf8(values, "", true), 1);
    // "TWO" is refused while case is ignored, because "two" is present, and added once case
    // counts. That brings the list from three entries to four.
    EXPECT_FALSE(AddTextToArray(values, "TWO", true, false));
    EXPECT_TRUE(AddTextToArray(values, "TWO", true, true));
    EXPECT_EQ(values.size(), 4u);
    std::string_view s = "  : 'it''s' rest";
    // Blanks before the expected character are skipped too, and the view then starts after the
    // colon.
    EXPECT_TRUE(ExpectChar(s, ':'));
    SkipBlanks(s);
    std::string out;
    EXPECT_TRUE(UnquoteText(s, out));
    EXPECT_EQ(out, "it's");
    EXPECT_EQ(s, " rest");
    std::string_view open = "'never closed";
    EXPECT_FALSE(UnquoteText(open, out));
    // A failed unquote empties the output, which still held "it's" from the call before.
    EXPECT_EQ(out, "");
    std::string_view json = R"("a\"b" tail)";
    EXPECT_TRUE(SkipJsonString(json));
    // The escaped quote does not end the string, and the view stops on the closing quote, not
    // after it.
    EXPECT_EQ(json, "\" tail");
}

TEST(Compare, CaseCopies)
{
    EXPECT_EQ(UpperCaseAscii("abc\xE9z"), "ABC\xE9Z");
    std::string s = "MiXeD";
    LowerCaseSelf(s);
    EXPECT_EQ(s, "mixed");
    UpperCaseSelf(s);
    EXPECT_EQ(s, "MIXED");
    EXPECT_EQ(UpperCopy255(std::string(300, 'a')), std::string(248, 'A'));
    EXPECT_EQ(UpperCopy255W(u"ab\u00FF\u0416"), "AB??");
    // Buffer forms stop at 248 bytes / 250 units and return the end.
    char buf[260];
    EXPECT_EQ(UpperCopy255(buf, std::string(300, 'b')) - buf, 248);
    EXPECT_EQ(std::string(buf, 248), std::string(248, 'B'));
    EXPECT_EQ(UpperCopy255W(buf, std::u16string(300, u'c')) - buf, 250);
    EXPECT_EQ(buf[249], 'C');
    EXPECT_TRUE(SameTextAsciiShort("Name", "NAME", 4));
    EXPECT_FALSE(SameTextAsciiShort("Name", "NAMES", 5));
    // The texts are equal, yet at 256 characters the short form answers false.
    EXPECT_FALSE(SameTextAsciiShort(std::string(256, 'a'), std::string(256, 'A').data(), 256));
}

TEST(Hex, Conversions)
{
    const uint8_t two[] = {0x01, 0x02};
    // The display form prints the last byte first, as a little-endian number is read: 01 02 is
    // 0x0201. The plain form keeps memory order.
    EXPECT_EQ(BinToHexDisplay(two, 2), "0201");
    EXPECT_EQ(BinToHex(two, 2), "0102");
    EXPECT_EQ(BinToHexText("\xAB\xCD", 2), "abcd");
    EXPECT_EQ(BinToHexDisplayLower("\xAB\xCD", 2), "cdab");
    EXPECT_EQ(CardinalToHexText(255), "000000ff");
    EXPECT_EQ(CardinalToHexUpper(0xDEADBEEF), "DEADBEEF");
    std::string shortHex;
    CardinalToHexShort(0xBEEF, shortHex);
    EXPECT_EQ(shortHex, "0000BEEF");
    EXPECT_EQ(BinToHexDisplayText(two, 2), "0201");
    // Buffer forms write exactly 2 * count characters.
    char buf[8];
    // The '#' filling shows that the fifth character is untouched, so no terminating zero is
    // written either.
    std::memset(buf, '#', sizeof buf);
    BinToHex("\xAB\xCD", buf, 2);
    EXPECT_EQ(std::string(buf, 5), "ABCD#");
    BinToHexDisplay("\xAB\xCD", buf, 2);
    EXPECT_EQ(std::string(buf, 5), "CDAB#");
    BinToHexLower("\xAB\xCD", buf, 2);
    EXPECT_EQ(std::string(buf, 5), "abcd#");
    const char *src = "\xAB\xCD";
    EXPECT_EQ(BinToHexDisplayLower(src, buf, 2), src + 2);
    EXPECT_EQ(std::string(buf, 5), "cdab#");
    uint8_t b = 0;
    EXPECT_FALSE(HexToBin("0G", &b, 1));
    EXPECT_TRUE(HexToBin("0a", &b, 1));
    EXPECT_EQ(b, 10);
    // With a count of 0 neither the text nor the null target matters. With a null target and a
    // real count, as further down, the digits are only checked.
    EXPECT_TRUE(HexToBin("zz", nullptr, 0));
    EXPECT_FALSE(HexToBin("0", &b, 1)); // too short
    EXPECT_TRUE(HexToBin("ff", nullptr, 1));
    uint8_t pair[2] = {};
    EXPECT_TRUE(HexDisplayToBin("0201", pair, 2));
    EXPECT_EQ(pair[0], 1);
    EXPECT_EQ(pair[1], 2);
}

// RFC 4648 section 10 vectors, both ways, and the error cases.
TEST(Base64, Rfc4648Vectors)
{
    const std::pair<const char *, const char *> vectors[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},
                                                             {"foo", "Zm9v"},  {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
                                                             {"foobar", "Zm9vYmFy"}};
    for (const auto &[plain, encoded] : vectors) {
        EXPECT_EQ(BinToBase64(plain, std::strlen(plain)), encoded);
        std::string back = "junk";
        EXPECT_TRUE(Base64ToBin(encoded, back)) << encoded;
        EXPECT_EQ(back, plain);
        // The padding is taken into account: "Zg==" is one group of three bytes less two, so 1.
        EXPECT_EQ(Base64DecodedLength(encoded), std::strlen(plain));
    }
    std::string out;
    EXPECT_TRUE(Base64ToBin("QQ==", out));
    EXPECT_EQ(out, "A");
    // Three characters are not a whole group of four, so the text is rejected although "QQ==" is
    // valid.
    EXPECT_FALSE(Base64ToBin("QQ=", out));
    EXPECT_FALSE(Base64ToBin("Q!==", out));
    EXPECT_EQ(out, "");
    // The three marker bytes in front are required; the same text without them is refused.
    EXPECT_TRUE(Base64MagicToBin("\xEF\xBF\xB0Zm9v", out));
    EXPECT_EQ(out, "foo");
    EXPECT_FALSE(Base64MagicToBin("Zm9v", out));
    // Random data against python's base64.
    std::mt19937 rng(5);
    // 1000 bytes are 333 groups of three and one byte over, so the padded ending is covered as
    // well.
    const std::string data = pdfsup_test::RandomBytes(rng, 1000);
    const std::string py = pdfsup_test::RunTool(
        "python3 -c \"import sys,base64; sys.stdout.write(base64.b64encode(sys.stdin.buffer.read()).decode())\"", data);
    EXPECT_EQ(BinToBase64(data.data(), data.size()), py);
    EXPECT_TRUE(Base64ToBin(py, out));
    EXPECT_EQ(out, data);
}
