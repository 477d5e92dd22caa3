// Date-time values as ISO 8601 text, bit-packed time stamps, GUID text, tick counter and a
// description of the running system (Linux stands in for the Windows registry and resources).
#pragma once

#include "pdf/QorCommonsText.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace qor {

struct TGUID {
    uint32_t D1 = 0;
    uint16_t D2 = 0, D3 = 0;
    std::array<uint8_t, 8> D4{};
};

// Full ISO 8601 date and time: "2024-03-05T14:07:09" (expanded, 'T'), "20240305T140709"
// (compact). firstTimeChar 0 writes none; quote 0 writes none. The value is rounded to the
// millisecond, carrying into the date (23:59:59.9996 is the next day's 00:00:00).
std::string DateTimeToIso8601Text(TDateTime dt, bool expanded = true, char firstTimeChar = 'T',
                                  bool withMs = false, char quote = 0);
// Empty for 0, date only for whole days, time only for a value below one day.
std::string DateTimeToIso8601Auto(TDateTime dt, bool expanded = true, char firstTimeChar = 'T',
                                  bool withMs = false);
char *DateToIso8601Chars(char *dest, bool expanded, int year, int month, int day);
char *TimeToIso8601Chars(char *dest, bool expanded, int hours, int minutes, int seconds, int ms,
                         char firstTimeChar, bool withMs);
// Zeros for a value before 0001-01-01.
void DecodeDayNumber(TDateTime dt, int &year, int &month, int &day);
void DecodeTimeOfDay(TDateTime dt, int &hours, int &minutes, int &seconds, int &ms);
// Day number of a valid date; false for an invalid one (2023-02-29, month 13, ...).
bool TryEncodeDate(int year, int month, int day, TDateTime &dt);
TDateTime EncodeDateTime(int year, int month, int day, int hours, int minutes, int seconds, int ms);
// 0 when the text is not an accepted date (invalid calendar dates included).
TDateTime Iso8601ToDateTime(std::string_view text);
// Bit-packed stamp: bits 0..5 s, 6..11 min, 12..16 h, 17..21 day-1, 22..25 month-1, 26.. year.
uint64_t TimeLogFromDateTime(TDateTime dt);
std::string TimeLogToIso8601(uint64_t stamp, bool expanded = true, char firstTimeChar = 'T');

std::string GuidToChars(const TGUID &g);  // 36 upper-case characters, no braces
bool CharsToGuid(std::string_view text, TGUID &g); // false on any error

// Local date-time of the file's last write; 0 on failure.
TDateTime FileAgeLocal(const std::string &fileName);
// "dir/name.ext" -> "dir/name" and ".ext" (at most 20 characters, else no extension).
std::string SplitFileExt(std::string_view fileName, std::string *ext = nullptr);
// Milliseconds of a monotonic clock.
uint64_t GetTickCount64Compat();
// Now, local time.
TDateTime NowLocal();

// Version numbers and texts of a program file.
class TFileVersion {
public:
    TFileVersion(const std::string &fileName, int major = 0, int minor = 0, int release = 0, int build = 0);
    void SetVersion(int major, int minor, int release, int build);
    uint32_t Version32() const { return (uint32_t(Major) << 16) + (uint32_t(Minor) << 8) + uint32_t(Release); }
    int Major = 0, Minor = 0, Release = 0, Build = 0;
    TDateTime BuildDateTime = 0;
    std::string Main, Detailed;
    // Version-resource texts; Linux program files carry none, so they stay empty.
    std::string LanguageInfo, CompanyName, FileDescription, FileVersion, InternalName, LegalCopyright,
        OriginalFilename, ProductName, ProductVersion, Comments;
};

// Description of the program and the running system, filled on first use.
struct TExeDescription {
    std::string ProgramFilePath, ProgramFileName, ProgramName;
    std::string Host, User;   // "unknown" when the system gives none
    std::string OsText;       // from /etc/os-release and uname, e.g. "Debian GNU/Linux 12 (Linux 6.1.0 x86_64)"
    std::string CpuText;      // "4 x Intel(R) ... (x86_64)"
    std::string Full;         // "path version (build date)"
    uint32_t Hash = 0;
    TFileVersion Version{std::string()}; // the program's version numbers
};
// The first call fills the description; later calls only update the version numbers.
const TExeDescription &ExeVersionRetrieve(int major = 0, int minor = 0, int release = 0, int build = 0);

} // namespace qor
