// Whole pages of realistic documents and of the example documents, on the preview and on paper
// (tests/generator/checks).
#include "PageChecks.h"

#include "platform/AnsiString.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/ProgramFolder.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

struct TDoc {
    TStrings Lines;
    TSpecSetParams Params;
};

// A document with its parameters (name.ini beside it, when there is one).
TDoc LoadDoc(const std::string &base)
{
    TDoc d;
    QFile f(QString::fromStdString(base + ".txt"));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << base;
    d.Lines = SplitLines(f.readAll().toStdString());
    if (QFile::exists(QString::fromStdString(base + ".ini"))) {
        TIniFile ini(FromLocalFileName(QString::fromStdString(base + ".ini")));
        d.Params.Load(ini);
    }
    return d;
}

// Every shown page of a document of tests/fixtures/generator/pages, and one page on paper
// (600-dpi pages are slow under the sanitizers; the page_check tool checks them all).
void CheckRealistic(const char *name, int paperPage)
{
    TDoc d = LoadDoc(std::string(SCX_FIXTURES) + "/generator/pages/" + name);
    pagecheck::TCheckOptions o;
    o.PaperPages = {paperPage};
    pagecheck::TReport r = pagecheck::CheckDocument(d.Lines, d.Params, o);
    EXPECT_TRUE(r.Faults.empty()) << name << ":\n" << r.Text();
    EXPECT_GT(r.Paper.Justified, 5) << name;
}

} // namespace

// Each in its document font and size: Times New Roman M, Arial L, Courier New S, and a short one
// in Times New Roman L with running titles holding links.
TEST(PageChecks, ManualInTimesNewRoman) { CheckRealistic("manual", 1); }
TEST(PageChecks, ReportInArialLarge) { CheckRealistic("report", 1); }
TEST(PageChecks, LectureInSmallCourierNew) { CheckRealistic("lecture", 1); }
TEST(PageChecks, MemoWithRunningTitles) { CheckRealistic("memo", 1); }

// The example documents of the program folder: their text lines read right on the preview. (Their
// lists, pictures and tables are checked by their own families.)
TEST(PageChecks, ExampleDocumentsReadRight)
{
    using pagecheck::TFault;
    for (const char *name : {"_demofl1", "_demofl2", "_demofl3", "_demofl4", "_demofl5"}) {
        TDoc d = LoadDoc(AnsiToUtf8(InFilesFolder()) + name);
        pagecheck::TReport r = pagecheck::CheckDocument(d.Lines, d.Params, {});
        std::vector<std::string> f = r.Of({TFault::Message, TFault::Source, TFault::Words, TFault::Style,
                                           TFault::Gap, TFault::Edge});
        EXPECT_TRUE(f.empty()) << name << ":\n" << r.Text();
    }
}
