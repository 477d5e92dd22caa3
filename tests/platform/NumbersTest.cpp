/*
 * Checks the numeric helpers against tables of inputs and expected results: rounding, scaled
 * integer division, and conversion between numbers and text. The tests share no data, but the last
 * one switches the C locale of the whole process and has to put it back at its end.
 */
#include "platform/Numbers.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>

TEST(Numbers, RoundHalfToEven)
{
    struct { double x; int64_t r; } cases[] = {{0.5, 0}, {1.5, 2}, {2.5, 2}, {-2.5, -2}, {-0.5, 0}, {62.5, 62},
                                               {63.5, 64}, {0.49999, 0}, {-1.6, -2}, {1e9 + 0.5, 1000000000}};
    for (auto c : cases)
        EXPECT_EQ(Round(c.x), c.r) << c.x;
    EXPECT_EQ(Trunc(-2.7), -2);
    EXPECT_EQ(Trunc(2.7), 2);
}

TEST(Numbers, MulDivRoundsHalfAwayFromZero)
{
    // 11*96/72 is 14.67 and gives 15, while 10*96/72 is 13.33 and gives 13. A product beyond 32
    // bits must survive until the division, as in 2000000000*3/4. A zero divisor or a quotient too
    // large for an int gives -1, which is also an ordinary result.
    struct { int a, b, c, r; } cases[] = {
        {12, 600, 72, 100}, {11, 96, 72, 15}, {10, 96, 72, 13}, {1, 1, 2, 1}, {-1, 1, 2, -1}, {3, 1, 2, 2},
        {-3, 1, 2, -2}, {5, 1, -2, -3}, {2000000000, 3, 4, 1500000000}, {7, 7, 0, -1}, {2000000000, 2000000000, 1, -1}};
    for (auto c : cases)
        EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.r) << c.a << "*" << c.b << "/" << c.c;
}

TEST(Numbers, TextIgnoresLocale)
{
    const char *old = std::setlocale(LC_ALL, nullptr);
    // Copied, because a later setlocale call may overwrite the text it returned.
    std::string saved = old ? old : "C";
    // scripts/setup.sh generates the locale; without it this test would prove nothing.
    ASSERT_NE(std::setlocale(LC_ALL, "ru_RU.UTF-8"), nullptr) << "the ru_RU.UTF-8 locale is not installed";
    char printed[16];
    std::snprintf(printed, sizeof printed, "%.1f", 1.5);
    EXPECT_STREQ(printed, "1,5") << "the locale's decimal comma is in force for the C library";
    EXPECT_EQ(FloatToStr(1.5), "1.5");
    EXPECT_EQ(FloatToStr(-0.25), "-0.25");
    EXPECT_EQ(FloatToStr(100), "100");
    EXPECT_EQ(FormatFixed(2.0 / 3, 3), "0.667");
    EXPECT_EQ(ParseFloat("1.25"), 1.25);
    EXPECT_FALSE(ParseFloat("1,25"));
    EXPECT_EQ(ParseInt(" 42 "), 42);
    EXPECT_FALSE(ParseInt("99999999999999999999"));
    EXPECT_FALSE(ParseInt("4x"));
    EXPECT_EQ(StrToIntDef("x", 7), 7);
    EXPECT_EQ(StrToIntDef("-12", 7), -12);
    std::setlocale(LC_ALL, saved.c_str());
}
