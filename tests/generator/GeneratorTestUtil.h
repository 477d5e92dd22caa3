// Running documents through the generator in tests.
#pragma once

#include "generator/Ufunc5s.h"
#include "generator/Ufunc5sRender.h"
#include "platform/AnsiString.h"
#include "platform/Dialogs.h"

#include "../common/ToolRunner.h"
#include "checks/PageChecks.h"

#include <QFile>
#include <QImage>
#include <gtest/gtest.h>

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
    // In the parameters' font and size choices.
    TLaidOut(const std::vector<std::string> &lines, int font, int size)
    {
        Params.rgFont = font;
        Params.rgSize = size;
        Ok = LayoutDocument(State, Doc(lines), Params, Host);
    }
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

// The page images of the renderer for a laid-out document.
inline std::vector<QImage> RenderAll(TLaidOut &a)
{
    std::vector<QImage> pages;
    TRenderResult r = pagecheck::RenderIntoKeptPages(a.State, a.Params, RenderPageList(a.State, a.Params), [&](int, const QImage &img) {
        pages.push_back(img);
        return true;
    });
    EXPECT_EQ(r, TRenderResult::Ok);
    return pages;
}

#ifdef SCX_DRIVER
// Writes the document (UTF-8 lines joined with CR LF, stored in 1251) into dir/doc.txt and runs
// the driver on it with a preview into dir/pv and a PDF dir/d.pdf; its output ends "rc=" + code.
inline std::string RunDriver(const std::string &dir, const std::string &document, const std::string &programFolder)
{
    const std::string doc = dir + "/doc.txt";
    QFile f(QString::fromStdString(doc));
    if (!f.open(QIODevice::WriteOnly))
        return "cannot write " + doc;
    f.write(Ansi(document).c_str());
    f.close();
    return RunTool(std::string(SCX_DRIVER) + " '" + doc + "' --preview '" + dir + "/pv' --pdf '" + dir +
                       "/d.pdf' --program-folder '" + programFolder + "' 2>&1; echo rc=$?",
                   "");
}
#endif

} // namespace scx_test
