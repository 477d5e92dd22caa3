/*
 * Reads number lists, shortens and reshapes paths, asks before a file is replaced and writes
 * numbers as Roman numerals or letters. The routines keep no changing state and can be called in
 * any order. ConfirmFileReplace shows its path through ShortenPath, IntToRoman joins four results
 * of RomanDigitText, and both letter numberings hand their alphabet to Bijective26.
 */
#include "util/UfuncExtr.h"

#include "platform/Dialogs.h"
#include "platform/Numbers.h"
#include "platform/Paths.h"

#include <algorithm>
#include <charconv>

// Items stand between semicolons and are a number or a range: "3; 5-7" gives 3, 5, 6, 7. A single
// number is kept as typed, leading zeros included, while the ends of a range are parsed and
// written anew. Unreadable items are skipped.
void ParseNumberList(std::string_view text, TStrings &list)
{
    list.clear();
    size_t start = 0;
    while (start <= text.size()) {
        size_t semi = text.find(';', start);
        std::string_view raw = text.substr(start, semi == std::string_view::npos ? std::string_view::npos : semi - start);
        // A start beyond the size ends the loop, which still runs once at start == size for the
        // empty item after a closing semicolon.
        start = semi == std::string_view::npos ? text.size() + 1 : semi + 1;
        AnsiString item = Trim(raw);
        size_t dash = item.find('-');
        if (dash == AnsiString::npos) {
            if (IsDigits(item))
                list.push_back(item);
            continue;
        }
        AnsiString a = Trim(std::string_view(item).substr(0, dash));
        AnsiString b = Trim(std::string_view(item).substr(dash + 1));
        if (!IsDigits(a) || !IsDigits(b))
            continue;
        int64_t from = 0, to = 0;
        auto ra = std::from_chars(a.data(), a.data() + a.size(), from);
        auto rb = std::from_chars(b.data(), b.data() + b.size(), to);
        // A range whose ends overflow or that would add an unbounded number of pages is skipped
        // like any other unreadable item.
        if (ra.ec != std::errc() || rb.ec != std::errc() || to - from >= MaxNumberListRange)
            continue;
        // A range written downwards, such as "7-5", adds nothing.
        for (int64_t n = from; n <= to; ++n)
            list.push_back(IntToStr(n));
    }
}

AnsiString ShortenPath(std::string_view path, int maxLength)
{
    if (static_cast<int64_t>(path.size()) <= maxLength)
        return AnsiString(path);
    // Folders are separated by "/" in a path that has one, else by "\". The head is the root
    // ("C:\", "/"); folders after it go first, the file's own name stays.
    const char sep = path.find('/') != std::string_view::npos ? '/' : '\\';
    const size_t headSize = sep == '/' ? (path.front() == '/' ? 1 : 0) : std::min<size_t>(3, path.size());
    std::string_view head = path.substr(0, headSize);
    std::string_view tail = path.substr(headSize);
    const AnsiString dots = AnsiString("...") + sep;
    // Signed, because a small limit makes it negative. For "C:\Projects\Docs\file.txt" and a limit
    // of 20 the room is 20 - (3 + 4) = 13; dropping "Projects\" leaves a tail of 13, and the
    // result "C:\...\Docs\file.txt" has exactly 20 characters.
    const int64_t room = static_cast<int64_t>(maxLength) - static_cast<int64_t>(head.size() + dots.size());
    while (static_cast<int64_t>(tail.size()) > room) {
        size_t slash = tail.find(sep);
        if (slash == std::string_view::npos)
            break;
        tail.remove_prefix(slash + 1);
    }
    AnsiString out = AnsiString(head) + dots + AnsiString(tail);
    // A file name too long for the head in front of it keeps the dots alone.
    if (static_cast<int64_t>(out.size()) > maxLength &&
        static_cast<int64_t>(dots.size() + tail.size()) <= maxLength)
        out = dots + AnsiString(tail);
    // The last resort cuts the text on the right; a negative limit gives an empty text.
    if (static_cast<int64_t>(out.size()) > maxLength)
        out.resize(maxLength < 0 ? 0 : static_cast<size_t>(maxLength));
    return out;
}

bool ConfirmFileReplace(const AnsiString &file)
{
    if (!FileExists(file))
        return true;
    AnsiString shown = ShortenPath(file, 50);
    // Lowers the Latin letters of the shown copy; other bytes and the caller's name stay as they
    // are.
    for (char &c : shown)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return MessageDlg(Ansi("Файл ") + shown + "\r\n" + Ansi("уже существует.") + " " + Ansi("Заменить его?"),
                      TMsgDlgType::mtConfirmation, mbYes | mbNo) == mrYes;
}

// Goes up one folder and keeps the path's way of ending: "C:\a\b\" gives "C:\a\" and "C:\a\b"
// gives "C:\a". The loop stops at two characters, so a drive such as "C:" remains.
AnsiString ExcludeTrailingSlashes(std::string_view path)
{
    AnsiString s(path);
    bool hadSlash = !s.empty() && s.back() == '\\';
    if (hadSlash)
        s.pop_back();
    while (s.size() > 2 && s.back() != '\\')
        s.pop_back();
    if (!hadSlash && !s.empty() && s.back() == '\\')
        s.pop_back();
    return s;
}

// Takes off one backslash at most, also that of a root: "C:\" becomes "C:".
AnsiString ExcludeTrailingBackslash(std::string_view path)
{
    if (!path.empty() && path.back() == '\\')
        path.remove_suffix(1);
    return AnsiString(path);
}

AnsiString NormalizeDirPath(std::string_view path)
{
    AnsiString s(path);
    // A single character is taken as a drive letter: "C" becomes "C:\". An empty path stays empty.
    if (s.size() == 1)
        return s + ":\\";
    if (!s.empty() && s.back() != '\\')
        s += '\\';
    return s;
}

AnsiString RomanDigitText(int digit, char one, char five, char ten)
{
    switch (digit) {
    case 1: case 2: case 3: return AnsiString(static_cast<size_t>(digit), one);
    case 4: return {one, five};
    case 5: case 6: case 7: case 8: return five + AnsiString(static_cast<size_t>(digit - 5), one);
    case 9: return {one, ten};
    default: return {};
    }
}

AnsiString IntToRoman(int number)
{
    if (number < 1 || number > 3999)
        return {};
    // The thousands digit is at most 3, so the '?' marks are not reached. 1994 gives M, CM, XC and
    // IV.
    return RomanDigitText(number / 1000, 'M', '?', '?') + RomanDigitText(number / 100 % 10, 'C', 'D', 'M') +
           RomanDigitText(number / 10 % 10, 'X', 'L', 'C') + RomanDigitText(number % 10, 'I', 'V', 'X');
}

namespace {

// Numbering without a zero digit, hence the n - 1 in both places: 26 is "z", 27 "aa". For 28 the
// loop writes letter 2, goes on with 27 / 26 = 1 and puts letter 1 in front, giving "ab". Zero and
// negative numbers give an empty text.
AnsiString Bijective26(int number, AnsiString (*letter)(int))
{
    AnsiString out;
    for (int64_t n = number; n > 0; n = (n - 1) / 26)
        out.insert(0, letter(static_cast<int>((n - 1) % 26) + 1));
    return out;
}

} // namespace

AnsiString LatinLetter(int n)
{
    if (n < 1 || n > 26)
        return {};
    return AnsiString(1, static_cast<char>('a' + n - 1));
}

AnsiString CyrLetter(int n)
{
    // Some letters of the alphabet are left out so that exactly 26 remain, the base of
    // Bijective26. Taking one character per letter needs a single-byte encoding.
    static const AnsiString letters = Ansi("абвгдежзиклмнопрстуфхцчэюя");
    if (n < 1 || n > 26)
        return {};
    return letters.substr(static_cast<size_t>(n) - 1, 1);
}

AnsiString IntToLatinLetters(int number) { return Bijective26(number, LatinLetter); }
AnsiString IntToCyrLetters(int number) { return Bijective26(number, CyrLetter); }
