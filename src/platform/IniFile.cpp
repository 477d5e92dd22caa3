/*
 * Holds a settings file as a list of sections, each a list of lines, and answers lookups from that
 * copy. Parse fills the list; every edit runs through Apply and is queued in Changes_, and
 * UpdateFile loads the file anew and replays the queue before Text turns the list back into lines.
 * A line is rebuilt from key and value only when changed, otherwise its raw text goes out. Parse
 * starts the list with an unnamed section that no edit removes, so the list is not empty once
 * loaded.
 */
#include "platform/IniFile.h"

#include "platform/FileTarget.h"
#include "platform/Numbers.h"
#include "platform/Paths.h"

#include <QFile>

#include <charconv>
#include <limits>

namespace {

// Capital and small letters lie 32 apart both in ASCII and from 0xE0 up, so 0xE0 becomes 0xC0;
// 0xB8 lies outside that range and needs its own case.
unsigned char Fold(unsigned char c)
{
    if (c >= 'a' && c <= 'z')
        return c - 32;
    if (c >= 0xE0)  // Cyrillic а..я
        return c - 32;
    if (c == 0xB8)  // ё
        return 0xA8;
    return c;
}

bool SameName(const AnsiString &a, const AnsiString &b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Fold(static_cast<unsigned char>(a[i])) != Fold(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

template <class E>
bool IsBlank(const E &e)
{
    // A key line added by ApplyWrite has an empty Raw too, so the key is tested as well.
    return e.Key.empty() && Trim(e.Raw).empty();
}

// Each line break character becomes one blank and the ends are trimmed as Parse trims them, so a
// value in memory equals what reading its written line gives back.
AnsiString OneLine(AnsiString s)
{
    for (char &c : s)
        if (c == '\r' || c == '\n')
            c = ' ';
    return AnsiString(Trim(s));
}

} // namespace

TIniFile::TIniFile(const AnsiString &fileName) : FileName_(fileName)
{
    Load();
}

TIniFile::~TIniFile()
{
    // After a successful UpdateFile the queue is empty, so nothing is written a second time here.
    if (Modified())
        UpdateFile();
}

void TIniFile::Load()
{
    QFile f(PlainLocalFileName(FileName_));
    // A file that does not exist yet reads as empty text, from which Parse still makes the unnamed
    // section.
    QByteArray data;
    if (f.open(QIODevice::ReadOnly))
        data = f.readAll();
    Parse(std::string(data.constData(), size_t(data.size())));
}

void TIniFile::Parse(const std::string &text)
{
    Sections_.clear();
    // Lines go into Sections_.back(), so those ahead of the first header need a section to land
    // in.
    Sections_.push_back(Section{});
    for (AnsiString &line : SplitLines(text)) {
        std::string_view t = Trim(line);
        if (!t.empty() && t.front() == '[') {
            Section s;
            size_t close = t.rfind(']');
            // The last bracket closes the name: "[a]b]" is "a]b". Without one the name runs to the
            // end of the line, so "[Main" reads as "Main".
            s.Name = AnsiString(Trim(t.substr(1, close == std::string_view::npos || close == 0 ? t.size() - 1 : close - 1)));
            s.Header = line;
            s.Named = true;
            Sections_.push_back(std::move(s));
            continue;
        }
        Entry e;
        size_t eq = t.find('=');
        // The first '=' divides the line: "a=b=c" has key "a" and value "b=c". Comments, lines
        // without '=' and lines starting with it keep an empty key.
        if (!t.empty() && t.front() != ';' && eq != std::string_view::npos && eq > 0) {
            e.Key = AnsiString(Trim(t.substr(0, eq)));
            e.Value = AnsiString(Trim(t.substr(eq + 1)));
        }
        // Has to follow the cutting of key and value: t is a view into line, which is given up
        // here.
        e.Raw = std::move(line);
        Sections_.back().Entries.push_back(std::move(e));
    }
}

const TIniFile::Section *TIniFile::FindSection(const AnsiString &name) const
{
    // Without the Named test an empty name would match the part ahead of the first header.
    for (const auto &s : Sections_)
        if (s.Named && SameName(s.Name, name))
            return &s;
    return nullptr;
}

TIniFile::Section *TIniFile::FindSection(const AnsiString &name)
{
    return const_cast<Section *>(std::as_const(*this).FindSection(name));
}

const TIniFile::Entry *TIniFile::FindEntry(const Section &s, const AnsiString &ident)
{
    // Lines without a key are passed over, or an empty ident would match a comment.
    for (const auto &e : s.Entries)
        if (!e.Key.empty() && SameName(e.Key, ident))
            return &e;
    return nullptr;
}

AnsiString TIniFile::ReadString(const AnsiString &section, const AnsiString &ident, const AnsiString &def) const
{
    const Section *s = FindSection(section);
    const Entry *e = s ? FindEntry(*s, ident) : nullptr;
    return e ? e->Value : def;
}

int TIniFile::ReadInteger(const AnsiString &section, const AnsiString &ident, int def) const
{
    AnsiString v = ReadString(section, ident, {});
    std::string_view t = v;
    bool neg = false;
    if (!t.empty() && (t.front() == '-' || t.front() == '+')) {
        neg = t.front() == '-';
        t.remove_prefix(1);
    }
    int base = 10;
    // A prefix counts only with something behind it: "$" alone stays decimal and fails below,
    // while "-$10" gives -16.
    if (t.size() > 1 && t.front() == '$') {
        base = 16;
        t.remove_prefix(1);
    } else if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        base = 16;
        t.remove_prefix(2);
    }
    // from_chars accepts a '-' itself, so "--5" or "$-5" would pass as numbers without this test.
    if (t.empty() || t.front() == '-' || t.front() == '+')
        return def;
    int64_t n = 0;
    auto res = std::from_chars(t.data(), t.data() + t.size(), n, base);
    if (res.ec != std::errc() || res.ptr != t.data() + t.size())
        return def;
    if (neg)
        n = -n;
    // Hexadecimal may spell the 32-bit pattern of a negative number ("$FFFFFFFF" is -1).
    if (base == 16 && !neg && n > std::numeric_limits<int>::max() && n <= 0xFFFFFFFFLL)
        return int(uint32_t(n));
    // Decimal 3000000000 gives def here, and so does "-$80000001".
    if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
        return def;
    return int(n);
}

bool TIniFile::ReadBool(const AnsiString &section, const AnsiString &ident, bool def) const
{
    return ReadInteger(section, ident, def ? 1 : 0) != 0;
}

// The texts are put in final form before they are queued, so a replay gives the same result. An
// empty key is dropped, because an empty Key marks a line that is not a key.
void TIniFile::WriteString(const AnsiString &section, const AnsiString &ident, const AnsiString &value)
{
    Change c{Change::Write, OneLine(section), OneLine(ident), OneLine(value)};
    if (c.Key.empty())
        return;
    Apply(c);
    Changes_.push_back(std::move(c));
}

// Changes Sections_ only and leaves Changes_ alone, since UpdateFile calls it while walking that
// list.
void TIniFile::Apply(const Change &c)
{
    switch (c.What) {
    case Change::Write:
        ApplyWrite(c.Section, c.Key, c.Value);
        break;
    case Change::Delete:
        if (Section *s = FindSection(c.Section))
            for (auto it = s->Entries.begin(); it != s->Entries.end(); ++it)
                if (!it->Key.empty() && SameName(it->Key, c.Key)) {
                    // The loop must end here, as erase invalidates the iterator. A duplicate
                    // further down stays and is what later lookups find.
                    s->Entries.erase(it);
                    break;
                }
        break;
    case Change::Erase:
        for (auto it = Sections_.begin(); it != Sections_.end(); ++it)
            if (it->Named && SameName(it->Name, c.Section)) {
                // The Named test above spares the unnamed section, so ApplyWrite can rely on
                // Sections_.back().
                Sections_.erase(it);
                break;
            }
        break;
    }
}

void TIniFile::ApplyWrite(const AnsiString &sectionName, const AnsiString &key, const AnsiString &v)
{
    Section *s = FindSection(sectionName);
    if (!s) {
        Section ns;
        ns.Name = sectionName;
        ns.Named = true;
        // One blank line between the last section and the new one.
        Section &last = Sections_.back();
        bool hasContent = last.Named || !last.Entries.empty();
        if (hasContent && (last.Entries.empty() || !IsBlank(last.Entries.back())))
            last.Entries.push_back(Entry{});
        Sections_.push_back(std::move(ns));
        // Taken after push_back, which may move the sections and invalidate earlier pointers and
        // the reference last.
        s = &Sections_.back();
    }
    if (Entry *e = const_cast<Entry *>(FindEntry(*s, key))) {
        // An equal value keeps the raw line: writing 5 over "Size = 5" changes nothing, writing 6
        // gives "Size=6".
        if (e->Value != v) {
            e->Value = v;
            e->Changed = true;
        }
        return;
    }
    // New keys go after the last non-blank line, so the blank separator stays at the end.
    auto pos = s->Entries.end();
    while (pos != s->Entries.begin() && IsBlank(*std::prev(pos)))
        --pos;
    Entry ne;
    ne.Key = key;
    ne.Value = v;
    // Raw is empty for a new key, so this flag is what makes Text build the line.
    ne.Changed = true;
    s->Entries.insert(pos, std::move(ne));
}

void TIniFile::WriteInteger(const AnsiString &section, const AnsiString &ident, int value)
{
    WriteString(section, ident, IntToStr(value));
}

void TIniFile::WriteBool(const AnsiString &section, const AnsiString &ident, bool value)
{
    WriteString(section, ident, value ? "1" : "0");
}

bool TIniFile::SectionExists(const AnsiString &section) const
{
    return FindSection(section) != nullptr;
}

bool TIniFile::ValueExists(const AnsiString &section, const AnsiString &ident) const
{
    const Section *s = FindSection(section);
    return s && FindEntry(*s, ident);
}

std::vector<AnsiString> TIniFile::ReadSection(const AnsiString &section) const
{
    std::vector<AnsiString> keys;
    if (const Section *s = FindSection(section))
        for (const auto &e : s->Entries)
            if (!e.Key.empty())
                keys.push_back(e.Key);
    return keys;
}

std::vector<AnsiString> TIniFile::ReadSections() const
{
    std::vector<AnsiString> names;
    for (const auto &s : Sections_)
        if (s.Named)
            names.push_back(s.Name);
    return names;
}

std::vector<AnsiString> TIniFile::ReadSectionValues(const AnsiString &section) const
{
    std::vector<AnsiString> values;
    if (const Section *s = FindSection(section))
        for (const auto &e : s->Entries)
            if (!e.Key.empty())
                values.push_back(e.Key + "=" + e.Value);
    return values;
}

void TIniFile::EraseSection(const AnsiString &section)
{
    // Recorded even when absent here: another object may have written it to the file meanwhile.
    Change c{Change::Erase, section, {}, {}};
    Apply(c);
    Changes_.push_back(std::move(c));
}

void TIniFile::DeleteKey(const AnsiString &section, const AnsiString &ident)
{
    Change c{Change::Delete, section, ident, {}};
    Apply(c);
    Changes_.push_back(std::move(c));
}

AnsiString TIniFile::Text() const
{
    std::vector<AnsiString> lines;
    for (const auto &s : Sections_) {
        if (s.Named)
            lines.push_back(s.Header.empty() ? "[" + s.Name + "]" : s.Header);
        for (const auto &e : s.Entries)
            lines.push_back(e.Changed ? e.Key + "=" + e.Value : e.Raw);
    }
    return JoinLines(lines);
}

bool TIniFile::UpdateFile()
{
    // What others wrote since the file was read stays; this object's changes go on top.
    Load();
    // Replayed in the order made, or an erase could wipe a key written after it.
    for (const Change &c : Changes_)
        Apply(c);
    if (!WriteFileSafely(FileName_, Text(), Error_, TFileNaming::Exact))
        return false;
    // Reached only after a good write; until then the next call replays the same changes on a
    // fresh read.
    Changes_.clear();
    return true;
}
