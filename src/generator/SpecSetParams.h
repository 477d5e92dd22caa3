// The document parameters: what the parameters window edits and the screen pass, the page
// renderer and the export read. A plain model; the window binds to it. Persisted in the
// "SetParms" section of "Scriptorix.ini".
#pragma once

#include "platform/AnsiString.h"

#include <array>

class TIniFile;

struct TSpecSetParams {
    // Font tab
    int rgFont = 2;        // 0 Arial, 1 Courier New, 2 Times New Roman
    int rgSize = 1;        // 0 L(12), 1 M(10), 2 S(8), 3 seFontSize
    int seFontSize = 10;   // 5..20
    int BaseFSize = 9;     // stored sizes (the font choice overwrites them when applied)
    int BasePSize = 10;
    AnsiString BaseFontName = "Times New Roman";

    // Page numbering tab
    bool cbNumAllPage = false; // no page numbers at all
    int rgNumPage = 0;         // 0..7
    bool cbNumOnePage = false; // number the first page too
    int seAbzSize = 0;         // paragraph indent in spaces, 0..10
    int rgSizeFont = 2;        // decoration size: 0 -> 11, 1 -> 10, 2 -> 9, 3 -> 8 points (not stored)
    int seStartNum = 1;        // 1..10000

    // Running titles tab
    bool cbTopColont = false, cbDownColont = false;
    bool cbTopOnePage = false, cbDownOnePage = false;
    AnsiString cmbTopColont, cmbDownColont; // texts
    std::array<AnsiString, 9> TopColontHistory, DownColontHistory;
    int TopColontIndex = -1, DownColontIndex = -1;
    int cmbTopAlign = 0, cmbDownAlign = 0; // 0 centre, 1 left, 2 right, 3 book
    int cmbTopStyle = 0, cmbDownStyle = 0; // 0 none, 1 italic, 2 bold (3 underline accepted)
    bool cbLogot = false;
    bool cbLogotVisible = true;

    // Print pages tab (not stored)
    int rgSelectSpan = 0; // 0 all, 1 range, 2 even, 3 odd
    AnsiString edSpan;
    bool cbCrtPdf = false;

    // The document font chosen by rgFont ("Arial", "Courier New", "Times New Roman").
    AnsiString FontNameOfChoice() const;
    // The document size chosen by rgSize.
    int SizeOfChoice() const;

    // Reads the section; missing keys give the defaults, out-of-range values are clamped.
    void Load(const TIniFile &ini);
    // Writes every stored key (the nine history entries of each box included).
    void Save(TIniFile &ini) const;
};

constexpr const char *SetParmsSection = "SetParms";
