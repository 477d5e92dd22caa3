// The PDF merge window: Ghostscript's arguments, a real merge checked with poppler and qpdf, the
// refusals before anything runs, list editing and the settings section.
#include "app/FileMerge.h"

#include "MainWindowFixture.h"

#include "pdf/QorPdf.h"
#include "platform/AnsiString.h"
#include "platform/Dialogs.h"
#include "platform/Events.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/ProgramFolder.h"
#include "platform/Shell.h"
#include "table/UtableExtr.h"
#include "util/UfuncExtrTable.h"

#include "../common/ProcessEnded.h"
#include "../common/SmallDisk.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QEvent>
#include <QFileDialog>
#include <QMenuBar>
#include <QLineEdit>
#include <QComboBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Args = std::vector<AnsiString>;

// The result of a command line tool. Code stays -1 when the tool could not be started or was ended
// by a signal, so it cannot be taken for an exit code.
struct ToolOut {
    int Code = -1;
    std::string Out;
};

// Runs a command through the shell and waits for its end. Error output is joined to the normal
// output, so a failed check can print what the tool said. Names with blanks must go through Quote
// first.
ToolOut Tool(const std::string &cmd)
{
    ToolOut r;
    std::FILE *p = popen((cmd + " 2>&1").c_str(), "r");
    if (!p)
        return r;
    char buf[4096];
    // Read to the end before pclose: a tool with more output than the pipe holds would otherwise
    // wait for a reader while we wait for the tool.
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
        r.Out.append(buf, n);
    const int status = pclose(p);
    r.Code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// Makes a path one word for the shell, whatever blanks or percent signs it has. The path itself
// must hold no single quote, which would end the quoting.
std::string Quote(const std::string &s)
{
    return "'" + s + "'";
}

// A PDF of our own writer with one page per word, each page showing its word.
void WritePdf(const std::string &file, const std::vector<std::u16string> &words)
{
    TPdfDocument doc;
    for (const auto &word : words) {
        doc.AddPage();
        TPdfCanvas &c = doc.Canvas();
        c.BeginText();
        c.SetFont("Arial", 0, false, -1, -1, 24);
        // The matrix does not scale or turn, it only moves the text to x 72, y 700. A page holds
        // one word, so pdftotext can tell later which pages were joined and in what order.
        c.SetTextMatrix(1, 0, 0, 1, 72, 700);
        c.ShowText(word);
        c.EndText();
    }
    // A failed ASSERT leaves just this helper. The calling test runs on, but is marked as failed.
    ASSERT_TRUE(doc.SaveToFile(file)) << doc.LastError;
}

// Gives each test a temporary merge folder with the program folder inside it as prog/, and
// scripted dialogs in place of real ones. A script put at prog/GSFILES/gs takes the place of the
// installed Ghostscript.
class FileMerge : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        // Kept so that TearDown can return to it whatever a test does to the working folder.
        SavedCwd = QDir::currentPath();
        Folder = FromLocalFileName(Dir.path()) + "/";
        ProgramDir = Folder + "prog/";
        ASSERT_TRUE(ForceDirectories(ProgramDir));
        SetProgramFolder(ProgramDir);
        // Files to be viewed are then only recorded, and no viewer starts. The record is emptied
        // because it outlives a single test.
        SetShellOpenEnabled(false);
        ClearShellOpenRequests();
    }
    void TearDown() override
    {
        QDir::setCurrent(SavedCwd);
        SetProgramFolder({});
    }

    // A form on the folder with the given list (the empty last row added).
    std::unique_ptr<TFormFileMerge> Form(const Args &names, const AnsiString &output)
    {
        auto form = std::make_unique<TFormFileMerge>();
        form->edInpdir->setText(ToQStringRaw(Folder));
        form->edOutfile->setText(ToQStringRaw(output));
        // Two rows more than names: row 0 is the heading and the last row stays empty. Four names
        // make six rows, with the names in rows 1 to 4.
        form->SetRowCount(int(names.size()) + 2);
        for (size_t i = 0; i < names.size(); ++i) {
            form->SetCells(0, int(i) + 1, std::to_string(i + 1));
            form->SetCells(1, int(i) + 1, names[i]);
        }
        return form;
    }

    // The files in the merge folder, sorted by name with capitals first, so Out.pdf comes before
    // a.pdf. Hidden files are listed too, because the temporary output starts with a dot; folders
    // such as prog are not.
    std::vector<std::string> Entries()
    {
        std::vector<std::string> list;
        for (const QString &e : QDir(Dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name))
            list.push_back(e.toStdString());
        return list;
    }

    QTemporaryDir Dir;
    QString SavedCwd;
    AnsiString Folder, ProgramDir;
    // Answers the dialogs and keeps their texts. A test that sets no MessageAnswers gets Yes to
    // the question whether to replace the output.
    TScriptedDialogsGuard Dlg;
};

} // namespace

// Checks the argument list alone, without running anything. A relative name gets "./" in front, so
// that a leading "-", "@", "%" or "|" is part of a file name and not an option, an argument file
// or a device; a full path stays as it is. In the output name each "%" is doubled, since
// Ghostscript reads "%d" there as a page number.
TEST(FileMergeArguments, EachNameIsOneSafeArgument)
{
    // -dSAFER always: an old Ghostscript does not restrict a listed file's PostScript by itself.
    const Args head = {"-dQUIET", "-dNOPAUSE", "-dSAFER", "-sDEVICE=pdfwrite"};
    struct Case {
        const char *what;
        AnsiString output;
        Args inputs;
        Args tail; // after the head
    } cases[] = {
        {"three names in order", "/f/out.pdf", {"a.pdf", "b.pdf", "c.pdf"},
         {"-sOutputFile=/f/out.pdf", "-dBATCH", "./a.pdf", "./b.pdf", "./c.pdf"}},
        {"blanks stay inside one argument, a leading one too", "my out.pdf", {"first file.pdf", " lead.pdf"},
         {"-sOutputFile=./my out.pdf", "-dBATCH", "./first file.pdf", "./ lead.pdf"}},
        {"emptied and blank rows are left out", "o.pdf", {"", "a.pdf", "  ", "b.pdf", ""},
         {"-sOutputFile=./o.pdf", "-dBATCH", "./a.pdf", "./b.pdf"}},
        {"option, argument-file and device look-alikes", "-o.pdf", {"-dFIRSTPAGE=2.pdf", "@list.pdf", "%stdin", "|cat"},
         {"-sOutputFile=./-o.pdf", "-dBATCH", "./-dFIRSTPAGE=2.pdf", "./@list.pdf", "./%stdin", "./|cat"}},
        {"percent in the output names one file", "/f/page%d 100%.pdf", {"/f/a.pdf"},
         {"-sOutputFile=/f/page%%d 100%%.pdf", "-dBATCH", "/f/a.pdf"}},
        {"a device as output is a plain file", "%pipe%rm x", {"a.pdf"},
         {"-sOutputFile=./%%pipe%%rm x", "-dBATCH", "./a.pdf"}},
    };
    for (const Case &c : cases) {
        // The head is the same for every case, so a case lists just what follows it: the output,
        // -dBATCH and the inputs in list order.
        Args expected = head;
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(MergeArguments(c.output, c.inputs), expected) << c.what;
    }
}

// Three PDFs of our own writer, with awkward names, joined by the real Ghostscript.
TEST_F(FileMerge, JoinsTheListInOrderIntoOneValidFile)
{
    WritePdf(Folder + "one two.pdf", {u"Alpha"});
    WritePdf(Folder + "-second.pdf", {u"Bravo", u"Charlie"});
    WritePdf(Folder + "third.pdf", {u"Delta"});
    // The empty second row must be skipped without ending the list, and the percent sign in the
    // output must reach the disk as one character.
    auto form = Form({"one two.pdf", "", "-second.pdf", "third.pdf"}, "merged 100%.pdf");

    ASSERT_TRUE(form->bbRunClick()) << (Dlg->Messages.empty() ? "" : AnsiToUtf8(Dlg->Messages.back().Text));
    // One message, the start of Ghostscript: there is no question about replacing, as the output
    // did not exist.
    ASSERT_EQ(Dlg->Messages.size(), 1u);
    EXPECT_EQ(Dlg->Messages[0].Text, Ansi("Запускается внешний процесс: Ghostscript (gs);\r\nдождитесь окончания его работы (Esc прерывает ее) ..."));

    const std::string out = Quote(Dir.path().toStdString() + "/merged 100%.pdf");
    // qpdf ends with 0 only when it finds neither errors nor warnings.
    EXPECT_EQ(Tool("qpdf --check " + out).Code, 0);
    ToolOut info = Tool("pdfinfo " + out);
    // The blanks are part of pdfinfo's column layout. Four pages are 1 + 2 + 1 from the three
    // files.
    EXPECT_NE(info.Out.find("Pages:           4"), std::string::npos) << info.Out;
    ToolOut text = Tool("pdftotext " + out + " -");
    const size_t a = text.Out.find("Alpha"), b = text.Out.find("Bravo"), c = text.Out.find("Charlie"),
                 d = text.Out.find("Delta");
    ASSERT_NE(d, std::string::npos) << text.Out;
    // A word not found gives npos, the largest value there is. As d is known to be found, the
    // chain also fails when one of the other three is missing.
    EXPECT_TRUE(a < b && b < c && c < d) << text.Out;
    // Exactly one new file: no page files, no temporary left behind.
    EXPECT_EQ(Entries(), (std::vector<std::string>{"-second.pdf", "merged 100%.pdf", "one two.pdf", "third.pdf"}));
}

// A name with a leading blank is its own file: Ghostscript, which drops leading blanks, merges
// exactly the listed one.
TEST_F(FileMerge, ANameWithALeadingBlankMergesThatFile)
{
    // The two names differ by the leading blank alone, so the word in the result tells which file
    // was really read.
    WritePdf(Folder + " lead.pdf", {u"Blanked"});
    WritePdf(Folder + "lead.pdf", {u"Plain"});
    auto form = Form({" lead.pdf"}, "out.pdf");
    ASSERT_TRUE(form->bbRunClick()) << (Dlg->Messages.empty() ? "" : AnsiToUtf8(Dlg->Messages.back().Text));
    const ToolOut text = Tool("pdftotext " + Quote(Dir.path().toStdString() + "/out.pdf") + " -");
    EXPECT_NE(text.Out.find("Blanked"), std::string::npos) << text.Out;
    EXPECT_EQ(text.Out.find("Plain"), std::string::npos) << text.Out;
}

// The output is replaced as every writer replaces a file: through a symbolic link, with the
// mode of the file it replaces, and a temporary that a killed run left is swept away.
TEST_F(FileMerge, OutputThroughALinkKeepsItsModeAndOldTemporariesGo)
{
    WritePdf(Folder + "a.pdf", {u"Alpha"});
    ASSERT_TRUE(ForceDirectories(Folder + "real"));
    const std::string real = Dir.path().toStdString() + "/real/out.pdf";
    ASSERT_TRUE(WriteWholeFile(Folder + "real/out.pdf", "old output"));
    // A mode that a newly made file would not usually get, so finding it again below shows that it
    // was taken over from the old output.
    ASSERT_EQ(chmod(real.c_str(), 0600), 0);
    // The target is relative to the link's own folder. The new file must therefore be made in
    // real/, where the link leads, and not beside the link.
    ASSERT_EQ(symlink("real/out.pdf", (Dir.path().toStdString() + "/out.pdf").c_str()), 0);
    // Gives the number of a process that has surely ended. The child leaves with _exit so that it
    // does not run the exit handlers or flush the buffers it shares with the test program.
    const pid_t gone = fork();
    if (gone == 0)
        _exit(0);
    // Until it is waited for, an ended child still counts as an existing process, and its
    // temporary would look like one in use.
    ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
    // Named like the temporary of a merge into out.pdf: a leading dot, the output's name, then the
    // number of the process that made it.
    const AnsiString stale = ".out.pdf.scx" + std::to_string(gone) + "-abcdef";
    ASSERT_TRUE(WriteWholeFile(Folder + "real/" + stale, "partial"));
    auto form = Form({"a.pdf"}, "out.pdf");

    ASSERT_TRUE(form->bbRunClick()) << (Dlg->Messages.empty() ? "" : AnsiToUtf8(Dlg->Messages.back().Text));
    struct stat st {};
    // lstat looks at the link itself, while stat further down follows it to the file.
    ASSERT_EQ(lstat((Dir.path().toStdString() + "/out.pdf").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
    EXPECT_EQ(Tool("qpdf --check " + Quote(real)).Code, 0);
    ASSERT_EQ(stat(real.c_str(), &st), 0);
    // The mask drops the file type and leaves the permission bits.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // Hidden files are listed as well, so this also shows that the stale temporary is gone.
    EXPECT_EQ(QDir(Dir.path() + "/real").entryList(QDir::Files | QDir::Hidden), QStringList{"out.pdf"});
}

// Run by the test below in a process of its own: a merge whose Ghostscript runs for a minute.
TEST(FileMergeStopped, MergeForTheTerminatedProcess)
{
    // The variable is set just by the test that starts this process. In an ordinary run of all
    // tests it is absent and the test skips itself.
    const char *folder = getenv("SCX_MERGE_FOLDER");
    if (!folder)
        GTEST_SKIP() << "only as the terminated process below";
    const AnsiString dir = FromLocalFileName(QString::fromLocal8Bit(folder)) + "/";
    SetProgramFolder(dir + "prog/");
    // The start message must be answered by script, or the process would stand at a dialog with
    // nobody to close it.
    TScriptedDialogsGuard dialogs;
    TFormFileMerge form;
    form.edInpdir->setText(ToQStringRaw(dir));
    form.edOutfile->setText("out.pdf");
    form.SetRowCount(3);
    form.SetCells(1, 1, "a.pdf");
    // The result is not looked at: the process is meant to be ended while this call still runs.
    form.bbRunClick();
}

// A merge stopped by SIGTERM leaves no temporary, and its Ghostscript ends with it.
TEST_F(FileMerge, ATerminatedMergeLeavesNoTemporaryAndNoGhostscript)
{
    ASSERT_TRUE(ForceDirectories(ProgramDir + "GSFILES"));
    const AnsiString fakeGs = ProgramDir + "GSFILES/gs";
    // exec keeps the shell's process number, so the number written is that of the running sleep.
    // It is written under another name and then renamed, so that whoever sees gs.pid finds it
    // complete. The path is relative and the file turns up in the merge folder, because
    // Ghostscript runs there.
    ASSERT_TRUE(WriteWholeFile(fakeGs, "#!/bin/sh\necho $$ > gs.pid.part && mv gs.pid.part gs.pid\nexec sleep 60\n"));
    ASSERT_EQ(chmod(AnsiToUtf8(fakeGs).c_str(), 0755), 0);
    WritePdf(Folder + "a.pdf", {u"A"});
    const pid_t merging = scx_test::StartOwnTest("FileMergeStopped.MergeForTheTerminatedProcess", "SCX_MERGE_FOLDER", Dir.path());
    scx_test::WaitFor([&] { return QFile::exists(Dir.path() + "/gs.pid"); }, 60000);
    const std::optional<std::string> pidText = ReadWholeFile(Folder + "gs.pid");
    const pid_t gs = pidText ? pid_t(std::atol(pidText->c_str())) : 0;
    // Taken before the signal, to prove that there was a temporary to remove. Without it the list
    // at the end would prove nothing.
    const std::vector<std::string> running = Entries();
    ASSERT_EQ(kill(merging, SIGTERM), 0);
    int status = 0;
    ASSERT_EQ(waitpid(merging, &status, 0), merging);
    // Checked after the signal and the wait, so that a missing gs.pid does not leave the merging
    // process running.
    ASSERT_GT(gs, 0);
    EXPECT_EQ(running.size(), 3u) << "a.pdf, gs.pid and the temporary";
    // The process must still end by the signal itself and not with an exit code, although it
    // clears up first.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_EQ(Entries(), (std::vector<std::string>{"a.pdf", "gs.pid"}));
    EXPECT_TRUE(scx_test::EndsWithin(gs, 5000)) << "Ghostscript runs on after the merge was stopped";
}

// Ghostscript fails on a file it cannot read: the error names the file and gives Ghostscript's
// words without its stack dump, and the old output stays as it was.
TEST_F(FileMerge, FailedRunNamesTheBadFileAndLeavesNoPartialOutput)
{
    WritePdf(Folder + "good.pdf", {u"Good"});
    // The %PDF- in its last line gets it past the window's own check for PDF files. Ghostscript
    // then runs it as PostScript and stops at the unknown word foo.
    ASSERT_TRUE(WriteWholeFile(Folder + "bad.pdf", "%!PS\nfoo\n% %PDF-\n"));  // a program, not a document
    ASSERT_TRUE(WriteWholeFile(Folder + "out.pdf", "old output"));
    auto form = Form({"good.pdf", "bad.pdf"}, "out.pdf");

    EXPECT_FALSE(form->bbRunClick());
    ASSERT_EQ(Dlg->Messages.size(), 3u);  // the replace question (Yes), the start, the error
    EXPECT_EQ(Dlg->Messages[2].Type, TMsgDlgType::mtError);
    const AnsiString shown = Dlg->Messages[2].Text;
    // rfind with position 0 finds the text at the very start or not at all. The exit code after it
    // is left open.
    EXPECT_EQ(shown.rfind(Ansi("Ошибка выполнения внешнего процесса: Ghostscript (gs)\r\nКод завершения "), 0), 0u)
        << AnsiToUtf8(shown);
    EXPECT_NE(shown.find(Ansi("\r\nОшибка в файле ") + Folder + "bad.pdf\r\n"), AnsiString::npos) << AnsiToUtf8(shown);
    EXPECT_NE(shown.find("Error: /undefined in foo"), AnsiString::npos) << "Ghostscript's own words follow";
    EXPECT_EQ(shown.find("stack"), AnsiString::npos) << AnsiToUtf8(shown);
    // Ghostscript had already read good.pdf when it failed, so its output went to a temporary and
    // out.pdf was not touched.
    EXPECT_EQ(ReadWholeFile(Folder + "out.pdf"), std::optional<std::string>("old output"));
    EXPECT_EQ(Entries(), (std::vector<std::string>{"bad.pdf", "good.pdf", "out.pdf"}));
}

// A Ghostscript that leaves a cut file, or says ERROR, and ends with 0 all the same (as on a
// full disk): the old output stays, no temporary is left, and the message names the cause.
TEST_F(FileMerge, ACutOrFailedOutputNeverReplacesTheOldOne)
{
    WritePdf(Folder + "a.pdf", {u"Alpha", u"Bravo"});
    const std::optional<std::string> whole = ReadWholeFile(Folder + "a.pdf");
    // The length is checked first because 400 is taken from it below; a shorter file would make
    // the unsigned difference wrap round.
    ASSERT_TRUE(whole && whole->size() > 400);
    ASSERT_TRUE(WriteWholeFile(Folder + "cut.part", whole->substr(0, whole->size() - 400))); // no trailer
    ASSERT_TRUE(WriteWholeFile(Folder + "whole.part", *whole));
    ASSERT_TRUE(ForceDirectories(ProgramDir + "GSFILES"));
    const AnsiString standIn = ProgramDir + "GSFILES/gs";
    const std::string ioError = "GPL Ghostscript 10.00.0: ERROR: ioerror (-12) on closing pdfwrite device.";
    const std::string head = "Ошибка выполнения внешнего процесса: Ghostscript (gs)\r\n";
    struct Case {
        const char *what;
        const char *writes;  // copied to the output
        std::string says;    // on its error output
        std::string message; // UTF-8
    } cases[] = {
        {"a cut file, silently", "cut.part", "", head + "Файл выхода записан не полностью: это не целый PDF-файл"},
        {"a cut file and ERROR", "cut.part", ioError,
         head + "Файл выхода записан не полностью: это не целый PDF-файл\r\n" + ioError},
        {"a whole file and ERROR", "whole.part", ioError, head + "Ghostscript сообщил об ошибке\r\n" + ioError},
        {"a whole file and Unrecoverable error", "whole.part", "GPL Ghostscript 10.00.0: Unrecoverable error, exit code 1",
         head + "Ghostscript сообщил об ошибке\r\nGPL Ghostscript 10.00.0: Unrecoverable error, exit code 1"},
    };
    // The script, the old output and the message list are made anew for each case, so no case
    // rests on what the one before left.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each input's own check (no output named) passes.
        ASSERT_TRUE(WriteWholeFile(standIn, "#!/bin/sh\nfor a in \"$@\"; do case \"$a\" in -sOutputFile=*) out=\"${a#-sOutputFile=}\";; esac; done\n"
                                            "[ -n \"$out\" ] || exit 0\ncat " + AnsiString(c.writes) + " > \"$out\"\n" +
                                            (c.says.empty() ? "" : "echo '" + c.says + "' >&2\n") + "exit 0\n"));
        ASSERT_EQ(chmod(AnsiToUtf8(standIn).c_str(), 0755), 0);
        ASSERT_TRUE(WriteWholeFile(Folder + "out.pdf", "old output"));
        Dlg->Messages.clear();
        auto form = Form({"a.pdf"}, "out.pdf");
        EXPECT_FALSE(form->bbRunClick());
        ASSERT_FALSE(Dlg->Messages.empty());
        EXPECT_EQ(Dlg->Messages.back().Type, TMsgDlgType::mtError);
        EXPECT_EQ(AnsiToUtf8(Dlg->Messages.back().Text), c.message);
        EXPECT_EQ(ReadWholeFile(Folder + "out.pdf"), std::optional<std::string>("old output"));
        EXPECT_EQ(Entries(), (std::vector<std::string>{"a.pdf", "cut.part", "out.pdf", "whole.part"}));
    }
}

// The real Ghostscript onto a disk that fills: it may end with 0 and a cut file. The old
// output stays, and the message says the disk is full.
TEST_F(FileMerge, AMergeOntoAFullDiskKeepsTheOldOutput)
{
    // Forty pages, listed twice below, make eighty pages to write, which must not fit on the small
    // disk.
    std::vector<std::u16string> pages;
    for (int i = 0; i < 40; ++i)
        pages.push_back(u"Page text " + std::u16string(1, char16_t(u'A' + i % 26)));
    WritePdf(Folder + "a.pdf", pages);
    // a.pdf stays outside this disk, which would have no room for it beside the output. That is
    // why the list names it by its full path.
    scx_test::TSmallDisk disk(Dir.path() + "/small", 24 * 1024);
    // Mounting needs rights that a test machine may not give, so the test is skipped there and
    // does not fail.
    if (!disk.Ready())
        GTEST_SKIP() << "no tmpfs can be mounted here";
    ASSERT_TRUE(WriteWholeFile(Folder + "small/out.pdf", "old output"));
    auto form = Form({Folder + "a.pdf", Folder + "a.pdf"}, "out.pdf");
    // Form has filled in the outer folder. The output name is relative, so this is what puts
    // out.pdf on the small disk.
    form->edInpdir->setText(ToQStringRaw(Folder + "small/"));

    EXPECT_FALSE(form->bbRunClick());
    ASSERT_FALSE(Dlg->Messages.empty());
    EXPECT_EQ(Dlg->Messages.back().Type, TMsgDlgType::mtError);
    const std::string shown = AnsiToUtf8(Dlg->Messages.back().Text);
    EXPECT_EQ(shown.rfind("Ошибка выполнения внешнего процесса: Ghostscript (gs)\r\n", 0), 0u) << shown;
    // Both ways to fail are allowed. With an exit code in the message Ghostscript noticed the
    // failure itself; without one the window found the cut file and must give the full disk as the
    // cause.
    if (shown.find("Код завершения") == std::string::npos) { // Ghostscript ended with 0
        EXPECT_NE(shown.find("\r\nНа диске нет места"), std::string::npos) << shown;
    }
    EXPECT_EQ(ReadWholeFile(Folder + "small/out.pdf"), std::optional<std::string>("old output"));
    EXPECT_EQ(QDir(Dir.path() + "/small").entryList(QDir::Files | QDir::Hidden), QStringList{"out.pdf"});
}

// A damaged PDF that Ghostscript passes over with errors: the joined file is written, and a
// warning says pages may be missing and names the file.
TEST_F(FileMerge, DamagedFilePassedOverIsNamed)
{
    WritePdf(Folder + "good.pdf", {u"Good"});
    const std::optional<std::string> pdf = ReadWholeFile(Folder + "good.pdf");
    ASSERT_TRUE(pdf);
    // The first 200 bytes keep the header, so the file passes as a PDF, but its trailer and page
    // list are lost.
    ASSERT_TRUE(WriteWholeFile(Folder + "cut.pdf", pdf->substr(0, 200)));
    auto form = Form({"good.pdf", "cut.pdf"}, "out.pdf");

    // Unlike a failed run this counts as success: the output is put in place, and the second
    // message is a warning and not an error.
    EXPECT_TRUE(form->bbRunClick());
    ASSERT_EQ(Dlg->Messages.size(), 2u);
    EXPECT_EQ(Dlg->Messages[1].Type, TMsgDlgType::mtWarning);
    const AnsiString shown = Dlg->Messages[1].Text;
    EXPECT_EQ(shown.rfind(Ansi("Файлы объединены, но Ghostscript сообщил об ошибках"), 0), 0u) << AnsiToUtf8(shown);
    EXPECT_NE(shown.find(Ansi("\r\nОшибка в файле ") + Folder + "cut.pdf\r\n"), AnsiString::npos) << AnsiToUtf8(shown);
    EXPECT_EQ(Tool("qpdf --check " + Quote(Dir.path().toStdString() + "/out.pdf")).Code, 0);
}

// A Ghostscript that hangs: the window keeps working meanwhile and Esc stops the run, which is
// reported and leaves the old output and no temporary file.
TEST_F(FileMerge, EscStopsAHangingRunWhileTheWindowsLive)
{
    ASSERT_TRUE(ForceDirectories(ProgramDir + "GSFILES"));
    const AnsiString fakeGs = ProgramDir + "GSFILES/gs";
    // With exec the sleep is the started process itself, so stopping that one process stops
    // everything.
    ASSERT_TRUE(WriteWholeFile(fakeGs, "#!/bin/sh\nexec sleep 30\n"));
    ASSERT_EQ(chmod(AnsiToUtf8(fakeGs).c_str(), 0755), 0);
    ASSERT_EQ(GhostscriptExecutable(), fakeGs);
    WritePdf(Folder + "a.pdf", {u"A"});
    ASSERT_TRUE(WriteWholeFile(Folder + "out.pdf", "old output"));
    auto form = Form({"a.pdf"}, "out.pdf");
    SetEscPressed(true);  // left over from earlier work: does not stop the new run
    int ticks = 0;
    QTimer timer;
    // The timer can only fire if bbRunClick handles events while it waits. Ten ticks of 20 ms let
    // the run get going for some 200 ms before Esc.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        EXPECT_FALSE(form->bbRun->isEnabled()) << "no second run meanwhile";
        // Equal and not greater, so that Esc is set a single time however many ticks follow.
        if (++ticks == 10)
            SetEscPressed(true);
    });
    timer.start(20);
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(form->bbRunClick());
    // Well below the 30 seconds of the sleep, so the run was stopped and did not end by itself.
    EXPECT_LT(clock.elapsed(), 20000);
    EXPECT_GE(ticks, 10);
    // The button must be usable again after a stopped run too, not just after a good one.
    EXPECT_TRUE(form->bbRun->isEnabled());
    ASSERT_EQ(Dlg->Messages.size(), 3u);  // the replace question (Yes), the start, the error
    EXPECT_EQ(Dlg->Messages[2].Type, TMsgDlgType::mtError);
    EXPECT_EQ(Dlg->Messages[2].Text,
              Ansi("Ошибка выполнения внешнего процесса: Ghostscript (gs)\r\nОбъединение прервано клавишей Esc"));
    EXPECT_EQ(ReadWholeFile(Folder + "out.pdf"), std::optional<std::string>("old output"));
    EXPECT_EQ(Entries(), (std::vector<std::string>{"a.pdf", "out.pdf"}));
    // The flag is shared by the whole program and would otherwise reach the next test.
    SetEscPressed(false);
}

// An output that exists is replaced only when the user says so, after one question as the export
// asks it; No runs nothing and keeps the file.
TEST_F(FileMerge, AnExistingOutputIsReplacedOnlyAfterOneQuestion)
{
    WritePdf(Folder + "a.pdf", {u"Alpha"});
    WritePdf(Folder + "b.pdf", {u"Bravo"});
    ASSERT_TRUE(WriteWholeFile(Folder + "Out.pdf", "old output"));
    auto form = Form({"a.pdf", "b.pdf"}, "Out.pdf");
    form->show();
    // True when the text starts with the word for file and ends with the file name and the
    // question. 7 is the length of "out.pdf", so the match must lie right at the end, and the
    // folder before the name is left open.
    const auto isQuestion = [](const AnsiString &text) {
        const AnsiString end = "\r\n" + Ansi("уже существует. Заменить его?");
        return text.rfind(Ansi("Файл "), 0) == 0 && text.find("out.pdf" + end) == text.size() - end.size() - 7;
    };
    Dlg->MessageAnswers = {mrNo};
    // A real click on the button, not a call of bbRunClick, so that a handler connected twice
    // would show as a second question. The window must be shown for this.
    QTest::mouseClick(form->bbRun, Qt::LeftButton);
    ASSERT_EQ(Dlg->Messages.size(), 1u);
    EXPECT_TRUE(isQuestion(Dlg->Messages[0].Text)) << AnsiToUtf8(Dlg->Messages[0].Text);
    EXPECT_EQ(Dlg->Messages[0].Type, TMsgDlgType::mtConfirmation);
    EXPECT_EQ(ReadWholeFile(Folder + "Out.pdf"), std::optional<std::string>("old output"));
    EXPECT_EQ(Entries(), (std::vector<std::string>{"Out.pdf", "a.pdf", "b.pdf"}));

    Dlg->Messages.clear();
    Dlg->MessageAnswers = {mrYes};
    QTest::mouseClick(form->bbRun, Qt::LeftButton);
    // Only one question came before the start, so Ghostscript's own step does not ask again.
    ASSERT_EQ(Dlg->Messages.size(), 2u);  // the question, then the start of Ghostscript
    EXPECT_TRUE(isQuestion(Dlg->Messages[0].Text)) << AnsiToUtf8(Dlg->Messages[0].Text);
    const ToolOut info = Tool("pdfinfo " + Quote(Dir.path().toStdString() + "/Out.pdf"));
    EXPECT_NE(info.Out.find("Pages:           2"), std::string::npos) << info.Out;
    form->hide();
}

// The status tells of the merge just done, and of no earlier one.
TEST_F(FileMerge, StatusTellsOnlyOfTheLastMerge)
{
    WritePdf(Folder + "a.pdf", {u"Alpha"});
    WritePdf(Folder + "b.pdf", {u"Bravo"});
    auto form = Form({"a.pdf", "b.pdf"}, "out.pdf");
    form->show();
    // Reads the status bar at each call, so the same name can be used after every step.
    const auto status = [&] { return FromQStringRaw(form->sbMesg->currentMessage()); };
    const AnsiString merged = Ansi("Файлы объединены: out.pdf");

    // out.pdf does not exist yet, so this click asks nothing; the next one finds the file made
    // here.
    QTest::mouseClick(form->bbRun, Qt::LeftButton);
    EXPECT_EQ(status(), merged);
    Dlg->MessageAnswers = {mrNo};  // the output is not to be replaced: nothing is merged
    QTest::mouseClick(form->bbRun, Qt::LeftButton);
    // The text of the first merge must go even though this click merged nothing, or it would seem
    // to speak of this click.
    EXPECT_EQ(status(), "");

    Dlg->MessageAnswers = {mrYes};
    QTest::mouseClick(form->bbRun, Qt::LeftButton);
    EXPECT_EQ(status(), merged);
    QTest::mouseClick(form->bbClearAll, Qt::LeftButton);
    EXPECT_EQ(status(), "");
    form->hide();
}

// Each case spoils one thing and expects exactly its own message. A single message also shows that
// Ghostscript was not started, since the start is announced by a message too.
TEST_F(FileMerge, RefusesBeforeRunning)
{
    WritePdf(Folder + "a.pdf", {u"A"});
    ASSERT_TRUE(WriteWholeFile(Folder + "text.pdf", "this is no PDF\n"));
    const AnsiString missingFolder = Folder + "nowhere";
    struct Case {
        const char *what;
        AnsiString folder;
        Args names;
        AnsiString output;
        // The message names the folder without the separator typed after it, and IO=2 is the
        // system's code for a file that does not exist. A row with a single blank counts as empty.
        // "./a.pdf" is refused as an output because it is the same file as a.pdf, though the two
        // are written differently.
        AnsiString message;
    } cases[] = {
        {"no folder", "", {"a.pdf"}, "o.pdf", Ansi("Каталог не задан")},
        {"folder not reachable", missingFolder + "\\", {"a.pdf"}, "o.pdf",
         Ansi("Каталог не доступен\r\n") + missingFolder + " (IO=2)"},
        {"no inputs", Folder, {}, "o.pdf", Ansi("Список PDF файлов пуст")},
        {"only emptied rows", Folder, {"", " "}, "o.pdf", Ansi("Список PDF файлов пуст")},
        {"no output", Folder, {"a.pdf"}, " ", Ansi("Не задан файл выхода")},
        {"missing input", Folder, {"a.pdf", "b.pdf"}, "o.pdf", Ansi("Нет файла ") + Folder + "b.pdf"},
        {"output is an input", Folder, {"a.pdf"}, "./a.pdf", Ansi("Файл выхода совпадает с файлом списка: a.pdf")},
        {"input is no PDF", Folder, {"a.pdf", "text.pdf"}, "o.pdf", Ansi("Файл не в формате PDF: ") + Folder + "text.pdf"},
    };
    for (const Case &c : cases) {
        Dlg->Messages.clear();
        auto form = Form(c.names, c.output);
        // Replaces the folder that Form has set, as some cases need an empty or a missing one.
        form->edInpdir->setText(ToQStringRaw(c.folder));
        EXPECT_FALSE(form->bbRunClick()) << c.what;
        ASSERT_EQ(Dlg->Messages.size(), 1u) << c.what;
        EXPECT_EQ(Dlg->Messages[0].Text, c.message) << c.what << ": " << AnsiToUtf8(Dlg->Messages[0].Text);
    }
    EXPECT_EQ(Entries(), (std::vector<std::string>{"a.pdf", "text.pdf"}));
}

TEST_F(FileMerge, ListEditingKeepsNumbersAndTheEmptyLastRow)
{
    auto form = Form({"a.pdf", "b.pdf", "c.pdf", "d.pdf"}, "o.pdf");
    // Reads a column from row 1 down to and including the empty last row, whose content is checked
    // too.
    auto column = [&](int col) {
        Args cells;
        for (int r = 1; r < form->RowCount(); ++r)
            cells.push_back(form->Cells(col, r));
        return cells;
    };

    // Row 0 is the heading, so row 2 is b.pdf. The names after it move up and are numbered again
    // from 1.
    form->SetRow(2);
    form->bbDeletClick();
    EXPECT_EQ(column(1), (Args{"a.pdf", "c.pdf", "d.pdf", " "}));
    EXPECT_EQ(column(0), (Args{"1", "2", "3", " "}));

    // Deleting here must change nothing, or the list would lose the row where the next file goes.
    form->SetRow(form->RowCount() - 1); // the empty row: nothing to delete
    form->bbDeletClick();
    EXPECT_EQ(form->FileList(), (Args{"a.pdf", "c.pdf", "d.pdf"}));

    form->SetRow(2);
    form->bbInsertClick();
    // The new row goes in before the selected one. An empty row inside the list gets a number; the
    // last one does not.
    EXPECT_EQ(column(1), (Args{"a.pdf", "", "c.pdf", "d.pdf", " "}));
    EXPECT_EQ(column(0), (Args{"1", "2", "3", "4", " "}));

    // A chosen file goes into the selected row, or to the end when the empty row is selected.
    Dlg->OpenAnswers = {{Folder + "x.pdf"}, {"/elsewhere/y.pdf"}, {"z.pdf"}};
    // With index 1 the first file fills the selected empty row 2, and the second, with the last
    // row selected, is added at the end as y.pdf, without its folder. With index 0 the third file
    // goes to the end as well.
    form->cmbRegim->setCurrentIndex(1);
    form->SetRow(2);
    form->bbSelInpfileClick();
    form->SetRow(form->RowCount() - 1);
    form->bbSelInpfileClick();
    form->cmbRegim->setCurrentIndex(0);
    form->bbSelInpfileClick();
    EXPECT_EQ(form->FileList(), (Args{"a.pdf", "x.pdf", "c.pdf", "d.pdf", "y.pdf", "z.pdf"}));
    // A new empty row has been added below z.pdf, so there is again a place for the next file.
    EXPECT_EQ(column(0).back(), "");
    EXPECT_EQ(Dlg->FileRequests.at(0).Title, Ansi("Выбор PDF файла"));
    EXPECT_EQ(Dlg->FileRequests.at(0).Filter, Ansi("Pdf файлы (*.pdf)|*.pdf"));
    EXPECT_EQ(Dlg->FileRequests.at(0).InitialDir, Folder);

    form->SetRow(1);
    // Empties the selected row but keeps it: the list still begins with an entry, now without a
    // name.
    form->bbRowClick();
    EXPECT_EQ(form->FileList().front(), "");

    form->bbClearTablClick();
    // The heading and the empty row are the fewest rows a list has. Clearing the table leaves the
    // folder as it was, while bbClearAllClick empties both text boxes too.
    EXPECT_EQ(form->RowCount(), 2);
    EXPECT_EQ(form->Cells(1, 1), "");
    EXPECT_EQ(FromQStringRaw(form->edInpdir->text()), Folder);
    form->bbClearAllClick();
    EXPECT_TRUE(form->edInpdir->text().isEmpty());
    EXPECT_TRUE(form->edOutfile->text().isEmpty());

    // The folder comes from the folder dialog, with a final separator.
    Dlg->FolderAnswers = {Folder + "sub", std::nullopt};
    form->bbInpDirClick();
    EXPECT_EQ(FromQStringRaw(form->edInpdir->text()), Folder + "sub/");
    form->bbInpDirClick(); // cancelled: unchanged
    EXPECT_EQ(FromQStringRaw(form->edInpdir->text()), Folder + "sub/");
    // After this no folder is set, which the refusal below relies on.
    form->bbDirClick();

    // Without a folder nothing is chosen.
    form->bbSelOutfileClick();
    EXPECT_EQ(Dlg->Messages.back().Text, Ansi("Каталог не задан"));
}

TEST_F(FileMerge, ViewsTheFilesOrNamesTheMissingOne)
{
    WritePdf(Folder + "a.pdf", {u"A"});
    auto form = Form({"a.pdf"}, "o.pdf");
    form->SetRow(1);
    form->bbListfileClick();
    form->bbOutFileClick();
    // The file of the selected row was handed over for viewing. For the output, which does not
    // exist, there is a message and no request.
    EXPECT_EQ(ShellOpenRequests(), (Args{Folder + "a.pdf"}));
    ASSERT_EQ(Dlg->Messages.size(), 1u);
    EXPECT_EQ(Dlg->Messages[0].Text, Ansi("Нет файла ") + Folder + "o.pdf");
}

TEST_F(FileMerge, LongTextsAreTheirOwnHint)
{
    auto form = Form({}, "o.pdf");
    // A fixed width makes the result independent of the window's layout: the long folder cannot
    // fit, while "o.pdf" does and so needs no hint.
    form->edInpdir->setFixedWidth(120);
    form->edOutfile->setFixedWidth(120);
    const AnsiString longFolder = "/a/very/long/folder/name/that/does/not/fit/into/the/box/";
    form->edInpdir->setText(ToQStringRaw(longFolder));
    EXPECT_EQ(form->OverflowHint(form->edInpdir), longFolder);
    EXPECT_EQ(form->OverflowHint(form->edOutfile), "");
}

// The section is written only by the exit protocol, and read back as it was left.
TEST_F(FileMerge, SettingsSurviveTheExitProtocol)
{
    {
        // A window without saved settings shows the starting state: the heading and one empty row.
        // It ends with the block, before the shared window is made.
        TFormFileMerge fresh;
        EXPECT_EQ(fresh.RowCount(), 2);
        EXPECT_EQ(fresh.Cells(0, 0), " NN");
        EXPECT_EQ(fresh.Cells(1, 0), Ansi("Список имен PDF файлов\r\n(без внутренних ссылок)"));
        EXPECT_EQ(fresh.Cells(1, 1), "");
    }
    // A window made directly does not enter itself here; only GetFormFileMerge sets this pointer,
    // and later calls return the same window.
    ASSERT_EQ(FormFileMerge, nullptr);
    TFormFileMerge *form = GetFormFileMerge();
    EXPECT_EQ(GetFormFileMerge(), form);
    // Backslashes and Cyrillic letters must come back from the settings exactly as typed.
    form->edInpdir->setText(ToQStringRaw(Ansi("C:\\Документы\\")));
    form->edOutfile->setText("all.pdf");
    form->SetRowCount(5);
    // Row 2 has a number but no name. It must keep its place in the saved list, but come back
    // without the number.
    for (auto [r, name] : {std::pair{1, "a b.pdf"}, {2, ""}, {3, "c.pdf"}}) {
        form->SetCells(0, r, std::to_string(r));
        form->SetCells(1, r, name);
    }

    form->close(); // a plain close only hides
    EXPECT_EQ(FormFileMerge, form);
    EXPECT_FALSE(FileExists(SettingsFileName()));

    EXPECT_TRUE(form->CloseWith(int(TExitResult::ApplicationExiting)));
    EXPECT_EQ(FormFileMerge, nullptr);
    // The pointer is cleared at once, but the window itself is deleted later by the event loop.
    // Running the pending deletions here ends it before the next window is made.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    TIniFile ini(SettingsFileName());
    // The count is that of all rows, so three entries with the heading and the empty last row give
    // 5. Opf0 holds the output name, and Opf1 onwards hold the rows.
    EXPECT_EQ(ini.ReadString("FileMerge", "FileCount", ""), "5");
    EXPECT_EQ(ini.ReadString("FileMerge", "InpDir", ""), Ansi("C:\\Документы\\"));
    EXPECT_EQ(ini.ReadString("FileMerge", "Opf0", ""), "all.pdf");
    EXPECT_EQ(ini.ReadString("FileMerge", "Opf1", ""), "a b.pdf");
    EXPECT_EQ(ini.ReadString("FileMerge", "Opf3", ""), "c.pdf");
    // Asks for the key itself, because ReadString gives an empty text for an empty value and for a
    // missing one alike.
    EXPECT_TRUE(ini.ValueExists("FileMerge", "Opf4"));

    TFormFileMerge again;
    EXPECT_EQ(FromQStringRaw(again.edInpdir->text()), Ansi("C:\\Документы\\"));
    EXPECT_EQ(FromQStringRaw(again.edOutfile->text()), "all.pdf");
    EXPECT_EQ(again.RowCount(), 5);
    EXPECT_EQ(again.FileList(), (Args{"a b.pdf", "", "c.pdf"}));
    EXPECT_EQ(again.Cells(0, 2), ""); // emptied rows are not numbered
    EXPECT_EQ(again.Cells(0, 3), "3");
}

TEST_F(FileMerge, DamagedCountIsBounded)
{
    TIniFile ini(SettingsFileName());
    ini.WriteString("FileMerge", "FileCount", "2000000000");
    ini.WriteString("FileMerge", "Opf1", "a.pdf");
    // The file must be on disk before the window is made, as the window reads it when it is
    // created.
    ASSERT_TRUE(ini.UpdateFile());
    TFormFileMerge form;
    // The count is cut to a limit and not thrown away: the list stays small enough to build, and
    // the names that are there are still read.
    EXPECT_LE(form.RowCount(), 10001);
    EXPECT_EQ(form.FileList().front(), "a.pdf");
}

namespace {

// The folder a real file dialog opened by the action starts in; the dialog is then cancelled.
std::string RealDialogFolder(const std::function<void()> &action)
{
    // The scripted dialogs are kept here while real Qt ones take their place, and are put back
    // before returning.
    std::unique_ptr<IDialogs> scripted = SetDialogs(MakeQtDialogs());
    QString shown;
    QTimer poll;
    // The action does not return while its dialog is open, so the timer has to do the looking from
    // inside the dialog's event loop. reject() then closes the dialog and lets the action finish.
    // If no dialog opens, the result is empty.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto *d = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
            shown = d->directory().absolutePath();
            d->reject();
        }
    });
    poll.start(20);
    action();
    SetDialogs(std::move(scripted));
    return shown.toStdString();
}

// Finds a menu item by its visible text, in UTF-8 here and turned into the program's encoding to
// compare. When there is none it records a failure and returns null, so the caller must check
// before using it.
QAction *MenuAction(QWidget *window, const char *text)
{
    for (QAction *a : window->findChildren<QAction *>())
        if (a->text() == ToQStringRaw(Ansi(text)))
            return a;
    ADD_FAILURE() << "no menu item " << text;
    return nullptr;
}

// The merge window inside the running program. The working folder, the merge folder and the table
// folder are three different ones, so a dialog's starting folder tells where it was taken from.
class FileMergeInProgram : public MainWindowTest {
protected:
    void SetUp() override
    {
        // First, because the base class sets up Folder, which the lines below need.
        MainWindowTest::SetUp();
        SavedCwd = QDir::currentPath();
        ASSERT_TRUE(ForceDirectories(Folder + "start") && ForceDirectories(Folder + "pdf") && ForceDirectories(Folder + "tables"));
        ASSERT_TRUE(QDir::setCurrent(PlainLocalFileName(Folder + "start")));
    }
    void TearDown() override
    {
        // The table window is shared by the program and would carry its file and folder into the
        // next test.
        CloseTableWindowForGood();
        QDir::setCurrent(SavedCwd);
        MainWindowTest::TearDown();
    }
    QString SavedCwd;
};

} // namespace

// The merge folder is Ghostscript's alone: afterwards a new document's dialog starts where it
// did before, and a table's beside the table.
TEST_F(FileMergeInProgram, TheProgramDoesNotMoveIntoTheMergeFolder)
{
    TFormDocSpecialSet &f = Make();
    const std::string start = QDir::currentPath().toStdString();
    WritePdf(Folder + "pdf/a.pdf", {u"Alpha"});
    TFormFileMerge merge;
    merge.edInpdir->setText(ToQStringRaw(Folder + "pdf/"));
    merge.edOutfile->setText("out.pdf");
    merge.SetRowCount(3);
    merge.SetCells(1, 1, "a.pdf");
    merge.show();
    QTest::mouseClick(merge.bbRun, Qt::LeftButton);
    ASSERT_TRUE(FileExists(Folder + "pdf/out.pdf"));
    merge.hide();
    // Ghostscript runs in the merge folder, but the program's own working folder must not follow
    // it.
    EXPECT_EQ(QDir::currentPath().toStdString(), start);

    f.ActFileNew->trigger();
    // A new document has no file of its own, so its dialog falls back on the working folder and
    // would show a move at once.
    EXPECT_EQ(RealDialogFolder([&] { f.ActFileSaveAs->trigger(); }), start);

    TableModel t;
    t.SetColCount(2);
    ASSERT_TRUE(SaveTblFile(t, Folder + "tables/t.tbl"));
    TFormUTable *table = GetFormUTable();
    ASSERT_TRUE(table->Files.OpenTblFile(Folder + "tables/t.tbl"));
    QAction *saveAs = MenuAction(table, "Сохранить как Tbl ...");
    ASSERT_TRUE(saveAs);
    // A table that has a file starts beside that file. absolutePath() brings the expected folder
    // to the form the dialog reports.
    EXPECT_EQ(RealDialogFolder([&] { saveAs->trigger(); }), QDir(PlainLocalFileName(Folder + "tables")).absolutePath().toStdString());
    EXPECT_EQ(QDir(PlainLocalFileName(Folder + "pdf")).entryList(QDir::Files), (QStringList{"a.pdf", "out.pdf"}));
}

// A file picked in the merge window's own dialog leaves no trace in the other dialogs: an unnamed
// table's and a new document's start where they started before, not in the merge folder.
TEST_F(FileMergeInProgram, OtherDialogsDoNotStartInTheMergeFolder)
{
    TFormDocSpecialSet &f = Make();
    const std::string start = QDir::currentPath().toStdString();
    f.mmTabl->trigger();
    QAction *saveTable = MenuAction(FormUTable, "Сохранить как Tbl ...");
    ASSERT_TRUE(saveTable);
    // Measured before the merge window is used, so that the same check after it shows a change
    // made by the merge.
    EXPECT_EQ(RealDialogFolder([&] { saveTable->trigger(); }), start);

    WritePdf(Folder + "pdf/a.pdf", {u"Alpha"});
    TFormFileMerge merge;
    merge.edInpdir->setText(ToQStringRaw(Folder + "pdf/"));
    merge.show();
    {
        std::unique_ptr<IDialogs> scripted = SetDialogs(MakeQtDialogs());
        // Queued before the click, which blocks while the dialog is open; it runs as soon as the
        // dialog handles events.
        QTimer::singleShot(0, [] {
            auto *d = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            ASSERT_TRUE(d);
            d->selectFile("a.pdf");
            // QFileDialog hides accept() as protected; through the QDialog base it can be called.
            static_cast<QDialog *>(d)->accept();
        });
        QTest::mouseClick(merge.bbSelInpfile, Qt::LeftButton);
        // Put back before the checks, so that the test goes on with scripted dialogs even if the
        // next ASSERT ends it.
        SetDialogs(std::move(scripted));
    }
    // Only the name is entered, as the file lies in the merge folder. This also proves that the
    // dialog was accepted, without which the rest would show nothing.
    ASSERT_EQ(merge.FileList().front(), "a.pdf");
    merge.hide();

    EXPECT_EQ(RealDialogFolder([&] { saveTable->trigger(); }), start);
    f.ActFileNew->trigger();
    EXPECT_EQ(RealDialogFolder([&] { f.ActFileSaveAs->trigger(); }), start);
    // the merge's own dialog keeps its folder
    EXPECT_EQ(RealDialogFolder([&] { QTest::mouseClick(merge.bbSelInpfile, Qt::LeftButton); }),
              QDir(PlainLocalFileName(Folder + "pdf")).absolutePath().toStdString());
}
