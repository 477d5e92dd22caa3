/*
 * Converts date-times held as a floating day number (whole part counted from 1899-12-30, fraction
 * as time of day) to and from ISO 8601 text and packed stamps, and adds GUID text, clocks,
 * file-name splitting and a cached description of program and host. Output runs through Split,
 * which rounds to the millisecond before DecodeDayNumber picks the calendar date, so date and time
 * agree. Input runs through Digits and ParseTime and ends in TryEncodeDate, which checks the
 * calendar. The date readers return 0 for failure, which is also the value of 1899-12-30 at
 * midnight. ExeVersionRetrieve gathers the system description once and keeps it in static storage.
 */
#include "pdf/QorCommonsDate.h"

#include "pdf/QorCommonsHash.h"

#include <chrono>
#include <climits>
#include <cmath>
#include <ctime>
#include <fstream>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <thread>
#include <unistd.h>

namespace qor {

namespace {

constexpr int64_t kMsPerDay = 86400000;
constexpr int64_t kUnixDelta = 25569; // 1970-01-01 as a day number

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d)
{
    // Counts years from March, so a leap day falls at the end of its year; January and February
    // belong to the year before. 1970-01-01 becomes y = 1969, month index 10.
    y -= m <= 2;
    // Subtracting 399 first makes the division round down for negative years: -1 gives era -1, not
    // 0, and yoe stays in 0..399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = unsigned(y - era * 400);
    // From March on, five months in a row take 153 days, which (153 * index + 2) / 5 reproduces
    // without a table. For January, index 10, it gives 306.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // A 400-year era has 146097 days, and 719468 is the distance from 0000-03-01 to 1970-01-01.
    // For 1970-01-01, era 4 and doe 135080 add up to 719468, so the result is 0.
    return era * 146097 + int64_t(doe) - 719468;
}

// Inverse of DaysFromCivil, through the same March-based eras. z = 0 gives era 4, doe 135080, yoe
// 369, doy 306 and mp 10, hence 1970-01-01.
void CivilFromDays(int64_t z, int &y, int &m, int &d)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = unsigned(z - era * 146097);
    // Takes out the leap days before dividing by 365; the 146096 term keeps the last day of an era
    // in year 399 instead of 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = int(doy - (153 * mp + 2) / 5 + 1);
    m = int(mp < 10 ? mp + 3 : mp - 9);
    // January and February were counted in the preceding March-based year, so one is added back.
    y = int(yoe + era * 400 + (m <= 2));
}

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// m must be 1..12, since it indexes the table directly; TryEncodeDate tests the month first for
// this reason.
int DaysInMonth(int y, int m)
{
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// Whole days and milliseconds of the day, the millisecond rounding carried into the day.
void Split(TDateTime dt, int64_t &day, int64_t &ms)
{
    // NaN, infinity and huge values become day 0, 00:00, because casting them to an integer could
    // be undefined. The last day of year 9999 is 2958465, so the limit lies beyond it.
    if (!std::isfinite(dt) || std::fabs(dt) > 3e6) {
        day = 0;
        ms = 0;
        return;
    }
    // Truncation goes toward zero and the fraction is taken as a positive time: -1.25 is day -1 at
    // 06:00, the form EncodeDateTime produces.
    day = int64_t(std::trunc(dt));
    ms = std::llround(std::fabs(dt - double(day)) * double(kMsPerDay));
    if (ms >= kMsPerDay) {
        ms -= kMsPerDay;
        day += dt < 0 ? -1 : 1;
    }
}

// Writes the two lowest decimal digits with a leading zero and returns the next free position. v
// must not be negative.
char *Two(char *p, int v)
{
    *p++ = char('0' + v / 10 % 10);
    *p++ = char('0' + v % 10);
    return p;
}

// Reads exactly n digits at pos. After false, v may be unset or hold a partial number, so callers
// must not use it.
bool Digits(std::string_view s, size_t pos, size_t n, int &v)
{
    if (pos + n > s.size())
        return false;
    v = 0;
    for (size_t i = 0; i < n; ++i) {
        const char c = s[pos + i];
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    return true;
}

// hh[:]mm[:]ss[.fff] at pos; false when it is not a valid time.
bool ParseTime(std::string_view s, size_t pos, int64_t &ms)
{
    int h, mi, se, frac = 0;
    if (!Digits(s, pos, 2, h))
        return false;
    pos += 2;
    // Each colon is optional on its own, so "14:07:09" and "140709" both pass. Seconds are
    // required: "14:07" fails.
    if (pos < s.size() && s[pos] == ':')
        ++pos;
    if (!Digits(s, pos, 2, mi))
        return false;
    pos += 2;
    if (pos < s.size() && s[pos] == ':')
        ++pos;
    if (!Digits(s, pos, 2, se))
        return false;
    pos += 2;
    if (pos < s.size() && s[pos] == '.') {
        ++pos;
        // The first fraction digit counts hundreds of milliseconds: ".5" gives 500 and ".0456"
        // gives 45. Digits after the third are left unread, as is any other text that follows.
        int scale = 100;
        while (pos < s.size() && scale > 0 && s[pos] >= '0' && s[pos] <= '9') {
            frac += (s[pos++] - '0') * scale;
            scale /= 10;
        }
    }
    if (h >= 24 || mi >= 60 || se >= 60)
        return false;
    ms = ((int64_t(h) * 60 + mi) * 60 + se) * 1000 + frac;
    return true;
}

} // namespace

bool TryEncodeDate(int year, int month, int day, TDateTime &dt)
{
    // The order matters: the month is checked before DaysInMonth uses it as an index. dt stays
    // untouched on failure.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
        return false;
    dt = double(DaysFromCivil(year, unsigned(month), unsigned(day)) + kUnixDelta);
    return true;
}

// An invalid date gives 0. The time parts are not range-checked but simply added up.
TDateTime EncodeDateTime(int year, int month, int day, int hours, int minutes, int seconds, int ms)
{
    TDateTime d = 0;
    if (!TryEncodeDate(year, month, day, d))
        return 0;
    const double t = double(((int64_t(hours) * 60 + minutes) * 60 + seconds) * 1000 + ms) / double(kMsPerDay);
    // Below day 0 the time is subtracted, so truncation still finds the day: day -1 at 06:00 is
    // -1.25, which Split takes apart again.
    return d >= 0 ? d + t : d - t;
}

// Drops the time without rounding. Code that also prints the time passes the day from Split, which
// already includes a carry over midnight.
void DecodeDayNumber(TDateTime dt, int &year, int &month, int &day)
{
    year = month = day = 0;
    if (!std::isfinite(dt) || std::fabs(dt) > 3e6)
        return;
    const int64_t days = int64_t(std::trunc(dt));
    int y, m, d;
    CivilFromDays(days - kUnixDelta, y, m, d);
    if (y < 1)
        return;
    year = y;
    month = m;
    day = d;
}

void DecodeTimeOfDay(TDateTime dt, int &hours, int &minutes, int &seconds, int &ms)
{
    int64_t day, t;
    Split(dt, day, t);
    hours = int(t / 3600000);
    minutes = int(t / 60000 % 60);
    seconds = int(t / 1000 % 60);
    ms = int(t % 1000);
}

// Writes 10 characters when expanded, otherwise 8, with no terminating zero, and returns the end.
// The caller supplies the room.
char *DateToIso8601Chars(char *dest, bool expanded, int year, int month, int day)
{
    FourDigitsToText(unsigned(year), dest);
    dest += 4;
    if (expanded)
        *dest++ = '-';
    dest = Two(dest, month);
    if (expanded)
        *dest++ = '-';
    return Two(dest, day);
}

char *TimeToIso8601Chars(char *dest, bool expanded, int hours, int minutes, int seconds, int ms, char firstTimeChar,
                         bool withMs)
{
    if (firstTimeChar)
        *dest++ = firstTimeChar;
    dest = Two(dest, hours);
    if (expanded)
        *dest++ = ':';
    dest = Two(dest, minutes);
    if (expanded)
        *dest++ = ':';
    dest = Two(dest, seconds);
    if (withMs) {
        *dest++ = '.';
        *dest++ = char('0' + ms / 100 % 10);
        dest = Two(dest, ms % 100);
    }
    return dest;
}

namespace {

std::string Iso(TDateTime dt, bool expanded, char firstTimeChar, bool withMs, char quote, bool date, bool time)
{
    int64_t day, t;
    Split(dt, day, t);
    // The longest result is 25 characters: two quotes, 10 for the date, the separator and 12 for
    // the time with milliseconds.
    char buf[64];
    char *p = buf;
    if (quote)
        *p++ = quote;
    if (date) {
        int y, m, d;
        DecodeDayNumber(double(day), y, m, d);
        p = DateToIso8601Chars(p, expanded, y, m, d);
    }
    if (time)
        p = TimeToIso8601Chars(p, expanded, int(t / 3600000), int(t / 60000 % 60), int(t / 1000 % 60),
                               int(t % 1000), firstTimeChar, withMs);
    if (quote)
        *p++ = quote;
    return std::string(buf, p);
}

} // namespace

std::string DateTimeToIso8601Text(TDateTime dt, bool expanded, char firstTimeChar, bool withMs, char quote)
{
    return Iso(dt, expanded, firstTimeChar, withMs, quote, true, true);
}

std::string DateTimeToIso8601Auto(TDateTime dt, bool expanded, char firstTimeChar, bool withMs)
{
    if (dt == 0)
        return {};
    int64_t day, t;
    Split(dt, day, t);
    // Both tests look at the rounded parts, so a value a fraction of a millisecond before midnight
    // is written as the next date alone. 45356 gives "2024-03-05", 45356.5 gives
    // "2024-03-05T12:00:00" and 0.5 gives "T12:00:00".
    if (t == 0)
        return Iso(dt, expanded, firstTimeChar, withMs, 0, true, false);
    if (day == 0)
        return Iso(dt, expanded, firstTimeChar, withMs, 0, false, true);
    return Iso(dt, expanded, firstTimeChar, withMs, 0, true, true);
}

TDateTime Iso8601ToDateTime(std::string_view s)
{
    // Text ends at the first zero character, so padded buffers can be passed.
    if (const size_t z = s.find('\0'); z != std::string_view::npos)
        s = s.substr(0, z);
    if (s.size() < 4)
        return 0;
    if (s.front() == '\'' && s.back() == '\'' && s.size() >= 2) {
        s = s.substr(1, s.size() - 2);
        if (s.size() < 4)
            return 0;
    }
    // Time alone gives a fraction below 1: "T12:00:00" is 0.5.
    if (s[0] == 'T') {
        int64_t ms;
        return ParseTime(s, 1, ms) ? double(ms) / double(kMsPerDay) : 0;
    }
    // Month and day default to 1, so "2024" and "2024-03" are accepted as the first day of the
    // period.
    int y, m = 1, d = 1;
    if (!Digits(s, 0, 4, y))
        return 0;
    size_t pos = 4;
    if (pos < s.size() && (s[pos] == '-' || s[pos] == '/'))
        ++pos;
    if (pos + 2 <= s.size()) {
        if (!Digits(s, pos, 2, m))
            return 0;
        pos += 2;
        if (pos < s.size() && (s[pos] == '-' || s[pos] == '/'))
            ++pos;
        if (pos + 2 <= s.size()) {
            if (!Digits(s, pos, 2, d))
                return 0;
            pos += 2;
        } else if (pos < s.size()) {
            // One leftover character cannot be a two-digit day, so "2024-03-0" is refused.
            return 0;
        }
    } else if (pos < s.size()) {
        return 0;
    }
    TDateTime date;
    if (!TryEncodeDate(y, m, d, date)) // invalid calendar dates are rejected
        return 0;
    if (pos == s.size())
        return date;
    if (s[pos] != 'T' && s[pos] != ' ')
        return 0;
    int64_t ms;
    // A time that does not parse is dropped and the date kept: "2024-03-05 14:07" gives midnight
    // of that day.
    if (!ParseTime(s, pos + 1, ms))
        return date;
    return date + double(ms) / double(kMsPerDay);
}

uint64_t TimeLogFromDateTime(TDateTime dt)
{
    int64_t day, t;
    Split(dt, day, t);
    int y, m, d;
    DecodeDayNumber(double(day), y, m, d);
    uint64_t v = 0;
    // A year of 0 means DecodeDayNumber found no date; the date bits then stay 0, as month - 1 and
    // day - 1 would be negative.
    if (y)
        v = uint64_t(y) << 26 | uint64_t(m - 1) << 22 | uint64_t(d - 1) << 17;
    // The stamp has no room for milliseconds, so they are cut off after Split has rounded.
    t /= 1000;
    return v | uint64_t(t / 3600) << 12 | uint64_t(t / 60 % 60) << 6 | uint64_t(t % 60);
}

std::string TimeLogToIso8601(uint64_t stamp, bool expanded, char firstTimeChar)
{
    if (stamp == 0)
        return {};
    char buf[48];
    char *p = buf;
    // Bits from 17 up hold the date and the 17 below hold the time. A half that is all zero is not
    // written, so a midnight stamp gives only its date.
    if (stamp >> 17) {
        // The cap keeps the year within the four digits written for it.
        const int y = int(std::min<uint64_t>(stamp >> 26, 9999));
        p = DateToIso8601Chars(p, expanded, y, int((stamp >> 22) & 15) + 1, int((stamp >> 17) & 31) + 1);
    }
    if (stamp & 0x1FFFF)
        p = TimeToIso8601Chars(p, expanded, int((stamp >> 12) & 31), int((stamp >> 6) & 63), int(stamp & 63), 0,
                               firstTimeChar, false);
    return std::string(buf, p);
}

std::string GuidToChars(const TGUID &g)
{
    std::string s = CardinalToHexUpper(g.D1);
    s += '-';
    s += BinToHexDisplay(&g.D2, 2);
    s += '-';
    s += BinToHexDisplay(&g.D3, 2);
    s += '-';
    // D4 is split over the last two groups, two bytes and then six. CharsToGuid mirrors the choice
    // of hex routine for each field, so both must change together.
    s += BinToHex(g.D4.data(), 2);
    s += '-';
    s += BinToHex(g.D4.data() + 2, 6);
    return s;
}

bool CharsToGuid(std::string_view text, TGUID &g)
{
    // The dashes must stand at exactly these positions, so a leading brace fails. Characters after
    // the 36th are ignored.
    if (text.size() < 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-')
        return false;
    // Parsing into a local copy leaves g unchanged when a later group fails.
    TGUID r;
    if (!HexDisplayToBin(text.substr(0, 8), &r.D1, 4) || !HexDisplayToBin(text.substr(9, 4), &r.D2, 2) ||
        !HexDisplayToBin(text.substr(14, 4), &r.D3, 2) || !HexToBin(text.substr(19, 4), r.D4.data(), 2) ||
        !HexToBin(text.substr(24, 12), r.D4.data() + 2, 6))
        return false;
    g = r;
    return true;
}

TDateTime FileAgeLocal(const std::string &fileName)
{
    struct stat st {};
    if (::stat(fileName.c_str(), &st) != 0)
        return 0;
    std::tm tm {};
    const time_t t = st.st_mtime;
    if (!localtime_r(&t, &tm))
        return 0;
    return EncodeDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                          int(st.st_mtim.tv_nsec / 1000000));
}

TDateTime NowLocal()
{
    // Seconds and milliseconds come from one clock reading; two readings could straddle a second
    // and disagree.
    const auto now = std::chrono::system_clock::now();
    const time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm tm {};
    localtime_r(&t, &tm);
    const auto ms = int(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
    return EncodeDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
}

// ext must not point to the string behind fileName, because it is overwritten before the stem is
// copied.
std::string SplitFileExt(std::string_view fileName, std::string *ext)
{
    const size_t slash = fileName.find_last_of("/\\");
    const size_t dot = fileName.rfind('.');
    // The dot must come after the last slash, so "dir.d/name" has no extension. The limit of 20
    // includes the dot.
    if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash) &&
        fileName.size() - dot <= 20) {
        if (ext)
            *ext = std::string(fileName.substr(dot));
        return std::string(fileName.substr(0, dot));
    }
    if (ext)
        ext->clear();
    return std::string(fileName);
}

// The starting point of the clock is arbitrary, so only differences between two readings mean
// anything.
uint64_t GetTickCount64Compat()
{
    return uint64_t(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// ---------------------------------------------------------------------------------------------

TFileVersion::TFileVersion(const std::string &fileName, int major, int minor, int release, int build)
{
    // Linux programs carry no version resource: the numbers given are the version.
    SetVersion(major, minor, release, build);
    // The file's last write time serves as build date; it is 0 when the file cannot be read, as
    // with an empty name.
    BuildDateTime = FileAgeLocal(fileName);
}

void TFileVersion::SetVersion(int major, int minor, int release, int build)
{
    Major = major;
    Minor = minor;
    Release = release;
    Build = build;
    Main = FormatUTF8("%.%", major, minor);
    Detailed = FormatUTF8("%.%.%.%", major, minor, release, build);
}

namespace {

// Returns the trimmed value of the first line that starts with key and has sep after it, without
// enclosing double quotes. A missing file or key gives an empty string, which Describe replaces
// with a uname field.
std::string ReadKey(const char *file, std::string_view key, char sep)
{
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, key.size(), key) != 0)
            continue;
        // Searching for the separator, not expecting it right after the key, allows for padding
        // between the two.
        const size_t p = line.find(sep, key.size());
        if (p == std::string::npos)
            continue;
        std::string v = TrimText(std::string_view(line).substr(p + 1));
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"')
            v = v.substr(1, v.size() - 2);
        return v;
    }
    return {};
}

TExeDescription Describe(int major, int minor, int release, int build)
{
    TExeDescription e;
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    // readlink adds no terminating zero, so the length it returns must bound the string.
    e.ProgramFilePath = n > 0 ? std::string(path, size_t(n)) : std::string("unknown");
    const size_t slash = e.ProgramFilePath.rfind('/');
    e.ProgramFileName = slash == std::string::npos ? e.ProgramFilePath : e.ProgramFilePath.substr(slash + 1);
    e.ProgramName = SplitFileExt(e.ProgramFileName);
    // The zeroed buffer and the length one short of its size keep the name terminated even if it
    // is cut.
    char host[256] = {};
    e.Host = gethostname(host, sizeof host - 1) == 0 && host[0] ? host : "unknown";
    const passwd *pw = getpwuid(getuid());
    e.User = pw && pw->pw_name && *pw->pw_name ? pw->pw_name : "unknown";
    utsname u {};
    uname(&u);
    std::string os = ReadKey("/etc/os-release", "PRETTY_NAME", '=');
    if (os.empty())
        os = u.sysname;
    e.OsText = FormatUTF8("% (% % %)", os, u.sysname, u.release, u.machine);
    std::string cpu = ReadKey("/proc/cpuinfo", "model name", ':');
    if (cpu.empty())
        cpu = u.machine;
    e.CpuText = FormatUTF8("% x % (%)", std::thread::hardware_concurrency(), cpu, u.machine);
    e.Version = TFileVersion(e.ProgramFilePath, major, minor, release, build);
    const TFileVersion &v = e.Version;
    e.Full = FormatUTF8("% % (%)", e.ProgramFilePath, v.Detailed, DateTimeToIso8601Text(v.BuildDateTime, true, ' '));
    // Each checksum seeds the next, so the order of the fields is part of the result. Full
    // contains the file date, so rewriting the program file can change the hash.
    uint32_t h = Crc32c(v.Version32(), e.CpuText);
    h = Crc32c(h, e.Host);
    h = Crc32c(h, e.User);
    h = Crc32c(h, e.Full);
    e.Hash = Crc32c(h, e.ProgramFileName);
    return e;
}

} // namespace

const TExeDescription &ExeVersionRetrieve(int major, int minor, int release, int build)
{
    static bool filled = false;
    static TExeDescription e;
    if (!filled) {
        e = Describe(major, minor, release, build);
        filled = true;
    } else {
        // Only Version changes here; Full and Hash keep what the first call computed. Callers
        // share one static object, so references obtained earlier show the new numbers too.
        e.Version.SetVersion(major, minor, release, build);
    }
    return e;
}

} // namespace qor
