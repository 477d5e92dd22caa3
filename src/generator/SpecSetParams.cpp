/*
 * Moves the document parameters between the model and its ini section, and turns the font and size
 * choices into a font name and a point size. Load gives a missing key its default and holds choice
 * indexes and spin values inside the ranges their controls can show. Save writes the same keys
 * back, so a key added to one needs its twin in the other. Fields that neither touches, such as
 * rgSizeFont and the print page choice, last only as long as the object.
 */
#include "generator/SpecSetParams.h"

#include "platform/IniFile.h"
#include "platform/Numbers.h"

#include <algorithm>
#include <cstdio>

namespace {

int Clamp(int v, int lo, int hi) { return std::clamp(v, lo, hi); }

// The number has two digits: stem "TopColont" with i = 3 gives "TopColont03". The digits also keep
// the history apart from the plain "TopColont" key, which holds the check box.
AnsiString HistoryKey(const char *stem, int i)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s%.2d", stem, i);
    return buf;
}

} // namespace

// Any index outside 0..2, such as -1 for no choice, returns the current BaseFontName, so assigning
// the result back changes nothing.
AnsiString TSpecSetParams::FontNameOfChoice() const
{
    switch (rgFont) {
    case 0: return "Arial";
    case 1: return "Courier New";
    case 2: return "Times New Roman";
    default: return BaseFontName;
    }
}

// Index 3 takes the spin box value. An index of -1 would land there too, so rgSizeClick returns
// before it asks.
int TSpecSetParams::SizeOfChoice() const
{
    switch (rgSize) {
    case 0: return 12;
    case 1: return 10;
    case 2: return 8;
    default: return seFontSize;
    }
}

void TSpecSetParams::Load(const TIniFile &ini)
{
    const AnsiString s = SetParmsSection;
    rgFont = Clamp(ini.ReadInteger(s, "NameFont", 2), 0, 2);
    rgSize = Clamp(ini.ReadInteger(s, "SizeFont", 1), 0, 3);
    BaseFSize = ini.ReadInteger(s, "BaseFSize", 9);
    BasePSize = ini.ReadInteger(s, "BasePSize", 10);
    BaseFontName = ini.ReadString(s, "BaseFontName", "Times New Roman");
    rgNumPage = Clamp(ini.ReadInteger(s, "NumPage", 0), 0, 7);
    cbNumOnePage = ini.ReadBool(s, "OneNumPage", false);
    cbNumAllPage = ini.ReadBool(s, "AllNumPage", false);
    cbTopColont = ini.ReadBool(s, "TopColont", false);
    cbDownColont = ini.ReadBool(s, "DownColont", false);
    cmbTopAlign = Clamp(ini.ReadInteger(s, "TopAlign", 0), 0, 3);
    cmbDownAlign = Clamp(ini.ReadInteger(s, "DownAlign", 0), 0, 3);
    cmbTopStyle = Clamp(ini.ReadInteger(s, "TopStyle", 0), 0, 2);
    cmbDownStyle = Clamp(ini.ReadInteger(s, "DownStyle", 0), 0, 2);
    seAbzSize = Clamp(ini.ReadInteger(s, "AbzSize", 0), 0, 10);
    cbTopOnePage = ini.ReadBool(s, "TopOnePage", false);
    cbDownOnePage = ini.ReadBool(s, "DownOnePage", false);
    // The default 0 lies below the range on purpose or not at all matters little here: a missing
    // key ends as 1, the field's own initial value.
    seStartNum = Clamp(ini.ReadInteger(s, "StartNum", 0), 1, 10000);
    cbLogot = ini.ReadBool(s, "SpecLogot", false);
    seFontSize = Clamp(ini.ReadInteger(s, "seFontSize", 10), 5, 20);
    for (int i = 0; i < 9; ++i)
        TopColontHistory[i] = ini.ReadString(s, HistoryKey("TopColont", i), "");
    // The text has its own key because the edit may hold words that are in none of the nine
    // entries; index -1 means no entry is selected.
    cmbTopColont = ini.ReadString(s, "TopColontText", "");
    TopColontIndex = Clamp(ini.ReadInteger(s, "TopColontIndex", -1), -1, 8);
    for (int i = 0; i < 9; ++i)
        DownColontHistory[i] = ini.ReadString(s, HistoryKey("DownColont", i), "");
    cmbDownColont = ini.ReadString(s, "DownColontText", "");
    DownColontIndex = Clamp(ini.ReadInteger(s, "DownColontIndex", -1), -1, 8);
}

// Fills only the ini object; SaveSettings then calls UpdateFile and reports a failure.
void TSpecSetParams::Save(TIniFile &ini) const
{
    const AnsiString s = SetParmsSection;
    ini.WriteInteger(s, "NameFont", rgFont);
    ini.WriteInteger(s, "SizeFont", rgSize);
    ini.WriteInteger(s, "BaseFSize", BaseFSize);
    ini.WriteInteger(s, "BasePSize", BasePSize);
    ini.WriteString(s, "BaseFontName", BaseFontName);
    ini.WriteInteger(s, "NumPage", rgNumPage);
    ini.WriteBool(s, "OneNumPage", cbNumOnePage);
    ini.WriteBool(s, "AllNumPage", cbNumAllPage);
    ini.WriteBool(s, "TopColont", cbTopColont);
    ini.WriteBool(s, "DownColont", cbDownColont);
    ini.WriteInteger(s, "TopAlign", cmbTopAlign);
    ini.WriteInteger(s, "DownAlign", cmbDownAlign);
    ini.WriteInteger(s, "TopStyle", cmbTopStyle);
    ini.WriteInteger(s, "DownStyle", cmbDownStyle);
    ini.WriteInteger(s, "AbzSize", seAbzSize);
    ini.WriteBool(s, "TopOnePage", cbTopOnePage);
    ini.WriteBool(s, "DownOnePage", cbDownOnePage);
    ini.WriteInteger(s, "StartNum", seStartNum);
    ini.WriteBool(s, "SpecLogot", cbLogot);
    ini.WriteInteger(s, "seFontSize", seFontSize);
    for (int i = 0; i < 9; ++i)
        ini.WriteString(s, HistoryKey("TopColont", i), TopColontHistory[i]);
    ini.WriteString(s, "TopColontText", cmbTopColont);
    ini.WriteInteger(s, "TopColontIndex", TopColontIndex);
    for (int i = 0; i < 9; ++i)
        ini.WriteString(s, HistoryKey("DownColont", i), DownColontHistory[i]);
    ini.WriteString(s, "DownColontText", cmbDownColont);
    ini.WriteInteger(s, "DownColontIndex", DownColontIndex);
}
