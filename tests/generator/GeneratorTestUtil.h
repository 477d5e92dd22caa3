// Running documents through the generator in tests.
#pragma once

#include "generator/Ufunc5s.h"
#include "platform/AnsiString.h"
#include "platform/Dialogs.h"

#include <string>
#include <vector>

namespace scx_test {

// Lines given in UTF-8, handed over in 1251.
inline TStrings Doc(const std::vector<std::string> &utf8)
{
    TStrings out;
    for (const std::string &s : utf8)
        out.push_back(Ansi(s));
    return out;
}

// A document of the given number of pages, one line each.
inline std::vector<std::string> PagesDoc(int pages)
{
    std::vector<std::string> doc;
    for (int p = 1; p <= pages; ++p) {
        if (p > 1)
            doc.push_back("[pg]");
        doc.push_back("Страница " + std::to_string(p));
    }
    return doc;
}

struct TLaidOut {
    TScriptedDialogsGuard Dialogs;
    TGeneratorState State;
    TSpecSetParams Params;
    IGeneratorHost Host;
    bool Ok = false;
    explicit TLaidOut(const std::vector<std::string> &lines) { Ok = LayoutDocument(State, Doc(lines), Params, Host); }
    std::vector<std::string> Utf8(const TStrings &list) const
    {
        std::vector<std::string> out;
        for (const AnsiString &s : list)
            out.push_back(AnsiToUtf8(s));
        return out;
    }
    std::vector<std::string> Messages()
    {
        std::vector<std::string> out;
        for (const auto &m : Dialogs->Messages)
            out.push_back(AnsiToUtf8(m.Text));
        return out;
    }
};

} // namespace scx_test
