// Times the main window: start-up without the splash up to the first idle moment (start page
// and help page made), opening a 100,000-line document into a page, and replace all on 20,000
// lines holding 5,000 matches (one undoable edit). Prints one line per measurement.
//
//   mainwin_bench            (QT_QPA_PLATFORM=offscreen is set when no platform is given)
#include "app/DocSpecialSet.h"
#include "platform/Dialogs.h"
#include "platform/Paths.h"
#include "platform/ProgramFolder.h"

#include <QApplication>
#include <QDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

using Clock = std::chrono::steady_clock;
double Ms(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

} // namespace

int main(int argc, char **argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    TScriptedDialogsGuard dialogs;
    SetProgramFolder(AnsiString(SCX_SOURCE_DIR) + "/data/");

    auto t0 = Clock::now();
    auto form = std::make_unique<TFormDocSpecialSet>();
    form->show();
    while (!form->Ready())
        QApplication::processEvents();
    auto t1 = Clock::now();
    std::printf("start-up to the first idle moment   %9.1f ms\n", Ms(t0, t1));

    const AnsiString big = FromLocalFileName(QDir::tempPath()) + "/scx_mainwin_bench.txt";
    AnsiString text;
    for (int i = 0; i < 100000; ++i)
        text += "[p]Line " + std::to_string(i) + " of the [b]document[/b] with a formula [s]Pow(x," +
                std::to_string(i % 10) + ")[/s].\r\n";
    WriteWholeFile(big, text);
    t0 = Clock::now();
    form->OpenFile(big);
    QApplication::processEvents();
    t1 = Clock::now();
    std::printf("open a 100,000-line document         %9.1f ms\n", Ms(t0, t1));
    form->ClosePage();
    DeleteFile(big);

    const AnsiString doc = FromLocalFileName(QDir::tempPath()) + "/scx_mainwin_replace.txt";
    text.clear();
    for (int i = 0; i < 20000; ++i)
        text += (i % 4 == 0 ? "a line with one match abc in it\r\n" : "a line without any such text\r\n");
    WriteWholeFile(doc, text);
    form->OpenFile(doc);
    form->ActiveEditor->Range->SetCaret({0, 0});
    t0 = Clock::now();
    const int n = form->ReplaceAllFromCaret("abc", "xyz", false);
    t1 = Clock::now();
    std::printf("replace all, 20,000 lines, %d matches %7.1f ms\n", n, Ms(t0, t1));
    t0 = Clock::now();
    form->ActiveEditor->Range->Undo();
    t1 = Clock::now();
    std::printf("undo of that replace all             %9.1f ms\n", Ms(t0, t1));
    form->ActiveEditor->Lines->SetModified(false);
    form->ClosePage();
    DeleteFile(doc);
    form.reset();
    SetProgramFolder({});
    return 0;
}
