// Small helpers shared by the editor core suites.
#pragma once

#include "editor/UnitSyntaxMemo.h"

#include <string>
#include <vector>

// "kind:text" of every token, blank-separated.
inline std::string DumpTokens(const AnsiString &Text, const TZevSyntaxParser &P)
{
    std::string s;
    for (const TZevSyntaxToken &t : P.Tokens) {
        if (!s.empty())
            s += ' ';
        s += std::to_string(int(t.Kind)) + ":" + Text.substr(size_t(t.Start), size_t(t.Length));
    }
    return s;
}

inline std::string DumpLine(const TZevCustomSyntaxMemo &M, int Line)
{
    return DumpTokens((*M.Lines)[Line], *M.Lines->GetLineParser(Line));
}

// A memo holding the text (lines joined by CR LF), named so that typing is accepted.
struct TTestMemo : TZevCustomSyntaxMemo {
    explicit TTestMemo(const AnsiString &Text = {}, int Rows = 10)
    {
        Lines->SetFileName("test.txt");
        SetClientSize(400, Rows * RowHeight);
        if (!Text.empty())
            SetTextKeepingMarkers(Text);
        Lines->SetModified(false);
    }
    // Loads as a file does, so markers become sections.
    void SetTextKeepingMarkers(const AnsiString &Text);
    void Key(uint16_t K, TShiftState S = 0) { KeyDown(K, S); }
    void Type(const std::string &Chars)
    {
        for (char c : Chars)
            KeyPress(c);
    }
    std::vector<AnsiString> Text() const { return Lines->Strings(); }
    TPoint Caret() const { return Range->Caret; }
};

#include <sstream>
inline void TTestMemo::SetTextKeepingMarkers(const AnsiString &Text)
{
    std::istringstream in(Text);
    Lines->LoadFromStream(in);
}
