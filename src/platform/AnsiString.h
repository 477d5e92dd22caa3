// Text of the system: Windows-1251 bytes in std::string, 1-based positions, 0 = not found.
// Unicode appears only at the edges (widgets, file names, PDF text); this is the one place
// where 1251 is converted. The table is static: it never follows the Linux locale.
#pragma once

#include <QString>
#include <string>
#include <string_view>
#include <vector>

using AnsiString = std::string;

// Unicode code point of a 1251 byte (0x98, unassigned, maps to U+0098).
char16_t Cp1251ToUnicode(unsigned char b);
// 1251 byte of a code point, or -1 when 1251 has no such character.
int UnicodeToCp1251(char32_t cp);

// Literal of the system's text written in UTF-8 source: Ansi("Файл ") is the 1251 bytes.
// Write Russian texts this way, never as hex escapes.
AnsiString Ansi(std::string_view utf8);

// Whole-string conversions. Characters 1251 lacks become '?'; *lost (when given) is increased by
// their number (and by that of malformed UTF-8 bytes).
std::u16string AnsiToUtf16(std::string_view s);
AnsiString Utf16ToAnsi(std::u16string_view s, size_t *lost = nullptr);
std::string AnsiToUtf8(std::string_view s);
AnsiString Utf8ToAnsi(std::string_view s, size_t *lost = nullptr);
// Appends the UTF-8 bytes of one code point.
void Utf8Append(std::string &out, char32_t cp);

// Widget edge: QString <-> 1251. CR LF and lone CR become LF on the way in to Qt, LF becomes
// CR LF on the way back.
QString ToQString(std::string_view s);
AnsiString FromQString(const QString &s);
// The same without touching line breaks (file names, single-line fields).
QString ToQStringRaw(std::string_view s);
AnsiString FromQStringRaw(const QString &s);
// True when every character of the text has a 1251 byte (the text survives FromQStringRaw).
bool Fits1251(const QString &s);
// Every line break of the text (CR LF, a lone CR or a lone LF) as CR LF, or as LF alone (the
// line break of spreadsheet cells).
AnsiString CrLfLineBreaks(std::string_view text);
AnsiString LfLineBreaks(std::string_view text);

// The lines of a text as views into it, ended at CR LF, LF or CR; a final line break does not
// add an empty line, and empty text has no lines.
class TLineReader {
public:
    explicit TLineReader(std::string_view text) : Text_(text) {}
    // Steps to the next line; false after the last.
    bool Next();
    std::string_view Line() const { return Line_; }
    std::string_view Break() const { return Break_; } // "\r\n", "\n", "\r", or empty where the text ends
    size_t Number() const { return Number_; }        // 1-based
    bool Unended() const { return Break_.empty(); }  // the text ends inside this line
    // The first line, before Next.
    std::string_view Peek() const;

private:
    std::string_view Text_, Line_, Break_;
    size_t Pos_ = 0, Number_ = 0;
};

// Splits text into lines as TLineReader reads them.
std::vector<AnsiString> SplitLines(std::string_view text);
// Joins lines with CR LF after every line (as files are written).
AnsiString JoinLines(const std::vector<AnsiString> &lines);
