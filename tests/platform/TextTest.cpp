/*
 * Checks the conversions between CP1251 bytes, UTF-8, code points and QString, and the splitting
 * and joining of lines. Two tests compare a string of nearly every byte value with the output of
 * iconv and of Python, both run through RunTool; the others use fixed expected values.
 */
#include "platform/AnsiString.h"

#include "../common/ToolRunner.h"

#include <gtest/gtest.h>

using scx_test::RunTool;

TEST(Cp1251, EveryByteAgreesWithIconvExcept98)
{
    std::string all;
    // CP1251 assigns no character to 0x98, so the outside converters cannot translate it. It stays
    // out of the string.
    for (int b = 0; b < 256; ++b)
        if (b != 0x98)
            all += char(b);
    std::string expected = RunTool("iconv -f CP1251 -t UTF-8", all);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(AnsiToUtf8(all), expected);
    EXPECT_EQ(Utf8ToAnsi(expected), all);
    EXPECT_EQ(Cp1251ToUnicode(0x98), u'\u0098');
    EXPECT_EQ(UnicodeToCp1251(0x98), 0x98);
}

TEST(Cp1251, EveryByteAgreesWithPythonCodec)
{
    std::string all;
    for (int b = 0; b < 256; ++b)
        if (b != 0x98)
            all += char(b);
    std::string expected = RunTool(
        "python3 -c \"import sys; sys.stdout.buffer.write(sys.stdin.buffer.read().decode('cp1251').encode('utf-8'))\"", all);
    EXPECT_EQ(AnsiToUtf8(all), expected);
}

TEST(Cp1251, UnmappableBecomesQuestionMark)
{
    // The literal is in two pieces because a b right after \xAD would be read as one more hex
    // digit.
    EXPECT_EQ(Utf8ToAnsi("a\xE4\xB8\xAD" "b"), "a?b");   // U+4E2D
    EXPECT_EQ(Utf8ToAnsi("\xF0\x9F\x98\x80"), "?");      // U+1F600
    EXPECT_EQ(Utf8ToAnsi("\xC3"), "?");                  // truncated sequence
    EXPECT_EQ(UnicodeToCp1251(0x10FFFF), -1);
    EXPECT_EQ(Ansi("Ж"), "\xC6");
}

TEST(Cp1251, QStringEdgeConvertsLineBreaks)
{
    EXPECT_EQ(ToQString("a\r\nb\rc\nd"), QString("a\nb\nc\nd"));
    EXPECT_EQ(FromQString(QString("a\nb")), "a\r\nb");
    EXPECT_EQ(FromQString(ToQString(Ansi("Привет\r\nмир"))), Ansi("Привет\r\nмир"));
    EXPECT_EQ(ToQStringRaw("\r\n"), QString("\r\n"));
}

TEST(Lines, SplitAndJoin)
{
    // A final line break opens no further line: "a\r\n" gives one line, "\r\n\r\n" gives two empty
    // ones.
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    } cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\r\n", {"a"}},
        {"a\r\nb", {"a", "b"}},
        {"a\nb\n", {"a", "b"}},
        {"a\rb", {"a", "b"}},
        {"\r\n\r\n", {"", ""}},
        {"a\n\r\nb", {"a", "", "b"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SplitLines(c.text), c.lines) << c.text;
    EXPECT_EQ(JoinLines({"a", "", "b"}), "a\r\n\r\nb\r\n");
    EXPECT_EQ(JoinLines({}), "");
}
