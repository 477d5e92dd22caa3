// Settings files in the classic ini format, kept byte for byte.
//
// The file is read when the object is made and held in memory; Write*, EraseSection and
// DeleteKey change the copy and are remembered, and UpdateFile (or the destructor, when
// something changed) reads the file again, applies the remembered changes and writes it back —
// so two objects on the same file (two windows saving their sections) never undo each other. Section and key names match case-insensitively (ASCII and Cyrillic 1251
// letters); the first of duplicate sections or keys is the one read and written. Everything the
// program does not touch — other sections and keys, comments, blank lines, their order and
// spelling — is written back as it was read. Values are 1251 bytes; blanks around names and
// values are not part of them. Booleans are written "1"/"0", lines end in CR LF, and the file is
// replaced through a TFileTarget (temporary file + rename), so a failed or interrupted write never
// leaves a half-written settings file.
#pragma once

#include "platform/AnsiString.h"

#include <vector>

class TIniFile {
public:
    // fileName is used exactly as given ("\" is taken as "/"), without case lookup.
    explicit TIniFile(const AnsiString &fileName);
    ~TIniFile();
    TIniFile(const TIniFile &) = delete;
    TIniFile &operator=(const TIniFile &) = delete;

    const AnsiString &FileName() const { return FileName_; }

    AnsiString ReadString(const AnsiString &section, const AnsiString &ident, const AnsiString &def) const;
    // Decimal, or hexadecimal as "$1F" or "0x1F"; def when absent, not a number or beyond 32 bits.
    int ReadInteger(const AnsiString &section, const AnsiString &ident, int def) const;
    // ReadInteger(..., def ? 1 : 0) != 0, as the platform's ini class reads booleans.
    bool ReadBool(const AnsiString &section, const AnsiString &ident, bool def) const;

    // Line breaks inside a value would split the line: they are written as blanks.
    void WriteString(const AnsiString &section, const AnsiString &ident, const AnsiString &value);
    void WriteInteger(const AnsiString &section, const AnsiString &ident, int value);
    void WriteBool(const AnsiString &section, const AnsiString &ident, bool value);

    bool SectionExists(const AnsiString &section) const;
    bool ValueExists(const AnsiString &section, const AnsiString &ident) const;
    // Key names of a section, in file order, spelled as in the file.
    std::vector<AnsiString> ReadSection(const AnsiString &section) const;
    // Section names in file order.
    std::vector<AnsiString> ReadSections() const;
    // "key=value" entries of a section.
    std::vector<AnsiString> ReadSectionValues(const AnsiString &section) const;

    void EraseSection(const AnsiString &section);
    void DeleteKey(const AnsiString &section, const AnsiString &ident);

    // Writes the file (always, even when unchanged): the file as it is now on disk with this
    // object's changes applied. False when it could not be written; the file on disk is then as
    // it was before, the changes stay pending and Error() is the user's message with the cause.
    bool UpdateFile();
    const AnsiString &Error() const { return Error_; }
    bool Modified() const { return !Changes_.empty(); }

    // The file as it would be written.
    AnsiString Text() const;

private:
    struct Entry {
        AnsiString Raw;    // the line as read (comments, blank and other lines)
        AnsiString Key;    // empty for lines that are not key=value
        AnsiString Value;
        bool Changed = false;
    };
    struct Section {
        AnsiString Name;
        AnsiString Header;  // the header line as read; empty for the part before the first section
        bool Named = false;
        std::vector<Entry> Entries;
    };

    struct Change {
        enum Kind { Write, Delete, Erase } What;
        AnsiString Section, Key, Value;
    };

    void Load();
    void Apply(const Change &c);
    void ApplyWrite(const AnsiString &section, const AnsiString &key, const AnsiString &value);
    const Section *FindSection(const AnsiString &name) const;
    Section *FindSection(const AnsiString &name);
    static const Entry *FindEntry(const Section &s, const AnsiString &ident);
    void Parse(const std::string &text);

    AnsiString FileName_;
    std::vector<Section> Sections_;
    std::vector<Change> Changes_;
    AnsiString Error_;
};
