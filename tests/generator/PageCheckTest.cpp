// Whole pages of realistic documents, on the preview and on paper (tests/generator/checks).
#include "PageChecks.h"

#include "platform/AnsiString.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

struct TDoc {
    TStrings Lines;
    TSpecSetParams Params;
};

// A document of tests/fixtures/generator/pages with its parameters (name.ini beside it).
TDoc LoadDoc(const std::string &name)
{
    TDoc d;
    const std::string base = std::string(SCX_FIXTURES) + "/generator/pages/" + name;
    QFile f(QString::fromStdString(base + ".txt"));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << base;
    d.Lines = SplitLines(f.readAll().toStdString());
    if (QFile::exists(QString::fromStdString(base + ".ini"))) {
        TIniFile ini(FromLocalFileName(QString::fromStdString(base + ".ini")));
        d.Params.Load(ini);
    }
    return d;
}

} // namespace

// Each document in its font and size: every shown page, and one page on paper (600-dpi pages
// are slow under the sanitizers; the page_check tool checks them all).
TEST(PageChecks, RealisticDocumentsReadRight)
{
    struct Case {
        const char *Name;
        std::vector<int> Paper;
    } cases[] = {
        {"manual", {2}},
        {"report", {1}},
        {"lecture", {1}},
        {"memo", {1}},
    };
    for (const Case &c : cases) {
        TDoc d = LoadDoc(c.Name);
        pagecheck::TCheckOptions o;
        o.PaperPages = c.Paper;
        pagecheck::TReport r = pagecheck::CheckDocument(d.Lines, d.Params, o);
        EXPECT_TRUE(r.Faults.empty()) << c.Name << ":\n" << r.Text();
    }
}
