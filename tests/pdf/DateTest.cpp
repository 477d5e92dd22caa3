/*
 * Checks dates held as a double, with whole days counted from 1899-12-30 and the time of day as
 * the fraction. Day numbers are turned into ISO text and back, with fixed border cases and random
 * days checked against Python's calendar. Parsing answers 0 for text that is no date, the same
 * value as day 0 itself. The last test covers packed time stamps, GUID text, file names and the
 * program description, which is one shared object that keeps state between calls.
 */
#include "pdf/QorCommons.h"

#include "PdfSupportTestUtil.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace qor;

TEST(Dates, DayNumbers)
{
    // The pairs hold in both directions. Days 60 and 61 are February 28 and March 1, so 1900 has
    // no leap day, and the outer two are the first and last supported dates.
    const struct {
        double day;
        const char *date;
    } cases[] = {{0, "1899-12-30"}, {2, "1900-01-01"}, {45356, "2024-03-05"}, {-693593, "0001-01-01"},
                 {2958465, "9999-12-31"}, {60, "1900-02-28"}, {61, "1900-03-01"}};
    for (const auto &c : cases) {
        EXPECT_EQ(DateTimeToIso8601Text(c.day).substr(0, 10), c.date) << c.day;
        EXPECT_EQ(Iso8601ToDateTime(c.date), c.day) << c.date;
    }
    int y, m, d;
    // One day before 0001-01-01 is out of range and gives zero for year, month and day.
    DecodeDayNumber(-693594, y, m, d);
    EXPECT_EQ(y + m + d, 0);
}

// Random day numbers against python's calendar.
TEST(Dates, DayNumbersMatchPython)
{
    std::mt19937 rng(17);
    std::uniform_int_distribution<int> dayD(-693593, 2958465);
    std::vector<int> days;
    std::string input;
    for (int i = 0; i < 300; ++i) {
        days.push_back(dayD(rng));
        input += std::to_string(days.back()) + "\n";
    }
    const std::string py = pdfsup_test::RunTool(
        "python3 -c \"import sys,datetime as d; [print((d.date(1899,12,30)+d.timedelta(days=int(l))).isoformat()) for l in sys.stdin]\"",
        input);
    std::istringstream lines(py);
    // Python prints one line per day in the order given, so lines and days must be read in step. A
    // missing line stops the test.
    for (int day : days) {
        std::string expected;
        ASSERT_TRUE(std::getline(lines, expected));
        ASSERT_EQ(DateTimeToIso8601Auto(day + 0.0).substr(0, 10), expected) << day;
    }
}

TEST(Dates, IsoText)
{
    const double t = 45356 + (14 * 3600 + 7 * 60 + 9) / 86400.0;
    EXPECT_EQ(DateTimeToIso8601Text(t), "2024-03-05T14:07:09");
    EXPECT_EQ(DateTimeToIso8601Text(t, false, 'T'), "20240305T140709");
    EXPECT_EQ(DateTimeToIso8601Text(t + 0.123 / 86400, true, ' ', true, '"'), "\"2024-03-05 14:07:09.123\"");
    // The short form leaves out a date part of zero and a time part of zero, so day 0 at midnight
    // becomes empty text.
    EXPECT_EQ(DateTimeToIso8601Auto(0), "");
    EXPECT_EQ(DateTimeToIso8601Auto(45356), "2024-03-05");
    EXPECT_EQ(DateTimeToIso8601Auto(0.5), "T12:00:00");
    // Rounding to the millisecond carries into the next day.
    EXPECT_EQ(DateTimeToIso8601Text(45356 + 0.99999999999), "2024-03-06T00:00:00");
    int h, mi, s, ms;
    DecodeTimeOfDay(0.75, h, mi, s, ms);
    EXPECT_EQ(h * 10000 + mi * 100 + s, 180000);
}

TEST(Dates, IsoParsing)
{
    const double t = 45356 + (14 * 3600 + 7 * 60 + 9) / 86400.0;
    EXPECT_NEAR(Iso8601ToDateTime("2024-03-05T14:07:09"), t, 1e-9);
    EXPECT_NEAR(Iso8601ToDateTime("20240305T140709"), t, 1e-9);
    EXPECT_NEAR(Iso8601ToDateTime("'2024-03-05 14:07:09.5'"), t + 0.5 / 86400, 1e-9);
    EXPECT_EQ(Iso8601ToDateTime("20240305"), 45356);
    // A missing day means the first: 45352 is March 1, four days before 45356.
    EXPECT_EQ(Iso8601ToDateTime("2024-03"), 45352);
    EXPECT_EQ(Iso8601ToDateTime("2024"), Iso8601ToDateTime("2024-01-01"));
    EXPECT_EQ(Iso8601ToDateTime("2024-02-29"), 45351);
    EXPECT_EQ(Iso8601ToDateTime("2023-02-29"), 0); // not rolled over to March 1st
    EXPECT_EQ(Iso8601ToDateTime("2024-04-31"), 0);
    EXPECT_EQ(Iso8601ToDateTime("2024-13-01"), 0);
    EXPECT_EQ(Iso8601ToDateTime("0000-01-01"), 0);
    // An impossible time is dropped and the date kept, while a wrong separator after the date, as
    // in the next check, spoils the whole text.
    EXPECT_EQ(Iso8601ToDateTime("2024-03-05T25:00:00"), 45356);
    EXPECT_EQ(Iso8601ToDateTime("2024-03-05X"), 0);
    EXPECT_EQ(Iso8601ToDateTime("abc"), 0);
    EXPECT_NEAR(Iso8601ToDateTime("T06:00:00"), 0.25, 1e-12);
    TDateTime dt;
    EXPECT_FALSE(TryEncodeDate(1900, 2, 29, dt));
    EXPECT_TRUE(TryEncodeDate(2000, 2, 29, dt));
}

TEST(Dates, StampsGuidsAndFiles)
{
    const double t = 45356 + (14 * 3600 + 7 * 60 + 9) / 86400.0;
    const uint64_t stamp = TimeLogFromDateTime(t);
    EXPECT_EQ(TimeLogToIso8601(stamp), "2024-03-05T14:07:09");
    // The low 17 bits hold the time and the bits above them the date. Clearing either part makes
    // the text form leave it out.
    EXPECT_EQ(TimeLogToIso8601(stamp & ~uint64_t(0x1FFFF)), "2024-03-05");
    EXPECT_EQ(TimeLogToIso8601(stamp & 0x1FFFF), "T14:07:09");
    EXPECT_EQ(TimeLogToIso8601(0), "");
    TGUID g;
    EXPECT_EQ(GuidToChars(g), "00000000-0000-0000-0000-000000000000");
    TGUID parsed;
    ASSERT_TRUE(CharsToGuid("0123abcd-4567-89ab-cdef-0123456789AB", parsed));
    EXPECT_EQ(parsed.D1, 0x0123ABCDu);
    EXPECT_EQ(parsed.D2, 0x4567);
    // The fourth group is kept byte by byte in text order, so its first byte is 0xCD, unlike the
    // first three groups, which are read as numbers.
    EXPECT_EQ(parsed.D4[0], 0xCD);
    EXPECT_EQ(GuidToChars(parsed), "0123ABCD-4567-89AB-CDEF-0123456789AB");
    EXPECT_FALSE(CharsToGuid("0123abcd+4567-89ab-cdef-0123456789AB", parsed));
    EXPECT_FALSE(CharsToGuid("0123abcd-4567-89ab-cdef-0123456789A", parsed));
    std::string ext;
    // Only the last dot counts, and a dot in a folder name does not.
    EXPECT_EQ(SplitFileExt("dir.x/name.tar.gz", &ext), "dir.x/name.tar");
    EXPECT_EQ(ext, ".gz");
    EXPECT_EQ(SplitFileExt("dir.x/name", &ext), "dir.x/name");
    EXPECT_EQ(ext, "");
    EXPECT_EQ(FileAgeLocal("/nonexistent/file"), 0);
    // A rough check that the result is in days and near the present: within ten years of now.
    EXPECT_NEAR(FileAgeLocal(SCX_SOURCE_DIR "/CMakeLists.txt"), NowLocal(), 3650);
    // This has to be the first call with version numbers in the process, because Full keeps the
    // text made by the first one.
    const TExeDescription &e = ExeVersionRetrieve(1, 2, 3, 4);
    EXPECT_EQ(e.ProgramFileName, "pdf_tests");
    EXPECT_NE(e.OsText.find('('), std::string::npos);
    EXPECT_NE(e.Full.find("1.2.3.4"), std::string::npos);
    // Eight bits each for the second and third number, and the fourth is left out: 1.2.3 gives
    // 65536 + 512 + 3 = 66051.
    EXPECT_EQ(e.Version.Version32(), (1u << 16) + (2u << 8) + 3u);
    // Later calls only update the version numbers.
    const std::string full = e.Full;
    // The same object comes back, so `e` already shows the new numbers. The text was copied
    // beforehand because comparing e.Full with itself would prove nothing.
    EXPECT_EQ(&ExeVersionRetrieve(5, 6, 7, 8), &e);
    EXPECT_EQ(e.Version.Detailed, "5.6.7.8");
    EXPECT_EQ(e.Full, full);
    const uint64_t a = GetTickCount64Compat();
    EXPECT_GE(GetTickCount64Compat(), a);
}
