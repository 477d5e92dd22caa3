// The files the export writes, through the headless driver: the cause of a target that cannot
// be written, a full or read-only disk, no temporary left by a terminating signal, and no abort
// when no thread can be started.
#include "GeneratorTestUtil.h"

#include "../common/MarkedPages.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>

#ifdef SCX_DRIVER
namespace scx_test {
namespace {

struct TRun {
    int Code = -1;      // exit code, -1 when ended by a signal
    std::string Errors; // what it wrote on stderr
};

// Runs argv (argv[0] a program path) and collects its stderr; before the program starts,
// prepare() runs in the child (a change of user, a mount namespace). env entries ("NAME=value")
// are added to the environment.
TRun Spawn(const std::vector<std::string> &args, const std::function<bool()> &prepare = {},
           const std::vector<std::string> &env = {})
{
    std::vector<char *> argv, envp;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string &e : env)
        envp.push_back(const_cast<char *>(e.c_str()));
    for (char **e = environ; *e; ++e)
        envp.push_back(*e); // the first of a name counts
    envp.push_back(nullptr);
    int out[2];
    if (pipe(out) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 2);
        close(out[0]);
        if (prepare && !prepare())
            _exit(97);
        execve(argv[0], argv.data(), envp.data());
        _exit(98);
    }
    close(out[1]);
    TRun r;
    char buf[4096];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;)
        r.Errors.append(buf, size_t(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    r.Code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

void WriteDoc(const std::string &path, const std::vector<std::string> &utf8)
{
    std::string text;
    for (const std::string &l : utf8)
        text += Ansi(l) + "\r\n";
    std::ofstream(path, std::ios::binary) << text;
}

// Runs as another user: root's rights would let every write through.
bool AsOtherUser()
{
    if (geteuid() != 0)
        return true;
    return setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0;
}

// A small tmpfs at dir, in a mount namespace of the child's own (root only).
std::function<bool()> OnSmallDisk(const std::string &dir, const char *options)
{
    return [dir, options] {
        if (geteuid() != 0 || unshare(CLONE_NEWNS) != 0)
            return false;
        if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return false;
        return mount("tmpfs", dir.c_str(), "tmpfs", 0, options) == 0;
    };
}

bool CanMountSmallDisk()
{
    QTemporaryDir dir;
    return Spawn({"/bin/true"}, OnSmallDisk(dir.path().toStdString(), "size=4k")).Code == 0;
}

} // namespace

TEST(PdfTarget, FoldersAndFilesWithoutRightsNameTheirCause)
{
    QTemporaryDir dir;
    const std::string d = dir.path().toStdString();
    chmod(d.c_str(), 0777); // the other user reads the document and writes the good target here
    WriteDoc(d + "/doc.txt", {"Страница"});
    QDir(dir.path()).mkdir("locked");
    chmod((d + "/locked").c_str(), 0555);
    std::ofstream(d + "/old.pdf") << "old";
    chmod((d + "/old.pdf").c_str(), 0444);
    struct Case {
        std::string Target, Cause;
    } cases[] = {
        {d + "/locked/a.pdf", "нельзя создать: нет прав на запись в папку"},
        {d + "/old.pdf", "нельзя записать: нет прав на запись в файл"},
    };
    for (const Case &c : cases) {
        TRun r = Spawn({SCX_DRIVER, d + "/doc.txt", "--pdf", c.Target}, AsOtherUser);
        EXPECT_EQ(r.Code, 1) << r.Errors;
        EXPECT_NE(r.Errors.find("Файл " + c.Target + "\r\n" + c.Cause), std::string::npos) << r.Errors;
        EXPECT_EQ(r.Errors.find("занят другим Приложением"), std::string::npos) << r.Errors;
    }
    EXPECT_TRUE(QDir(dir.path() + "/locked").isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    QFile old(dir.path() + "/old.pdf");
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), "old");
}

TEST(PdfTarget, AFullOrReadOnlyDiskNamesItsCause)
{
    if (!CanMountSmallDisk())
        GTEST_SKIP() << "no small disk can be mounted here";
    QTemporaryDir dir;
    const std::string d = dir.path().toStdString();
    WriteDoc(d + "/doc.txt", {"Страница с текстом"});
    QDir(dir.path()).mkdir("disk");
    const std::string disk = d + "/disk";
    const std::string full = "Файл " + disk + "/out.pdf\r\nнельзя записать: на диске нет места";
    // A page of one line is about 50 KB of PDF: a 16 KB disk holds less.
    TRun pdf = Spawn({SCX_DRIVER, d + "/doc.txt", "--pdf", disk + "/out.pdf"}, OnSmallDisk(disk, "size=16k"));
    EXPECT_EQ(pdf.Code, 1) << pdf.Errors;
    EXPECT_NE(pdf.Errors.find(full), std::string::npos) << pdf.Errors;
    // The preview's pictures do not fit either: the driver fails, naming the cause.
    TRun preview = Spawn({SCX_DRIVER, d + "/doc.txt", "--preview", disk + "/pv"}, OnSmallDisk(disk, "size=4k"));
    EXPECT_EQ(preview.Code, 1) << preview.Errors;
    EXPECT_NE(preview.Errors.find("нельзя записать: на диске нет места"), std::string::npos) << preview.Errors;
    TRun readOnly = Spawn({SCX_DRIVER, d + "/doc.txt", "--pdf", disk + "/out.pdf"}, OnSmallDisk(disk, "size=64k,ro"));
    EXPECT_EQ(readOnly.Code, 1) << readOnly.Errors;
    EXPECT_NE(readOnly.Errors.find("нельзя записать: диск доступен только для чтения"), std::string::npos)
        << readOnly.Errors;
}

bool QpdfChecks(const std::string &pdf)
{
    return RunTool("qpdf --check '" + pdf + "' >/dev/null 2>&1; echo $?", "") == "0\n";
}

int PdfPages(const std::string &pdf)
{
    const std::string info = RunTool("pdfinfo '" + pdf + "' 2>/dev/null | sed -n 's/^Pages: *//p'", "");
    return info.empty() ? -1 : std::atoi(info.c_str());
}

// A signal that ends the export removes its temporary and keeps the old file; one the process
// ignores (nohup, a script's background job) changes nothing: the export completes.
TEST(PdfTarget, AnExportStoppedBySignalLeavesNoTemporaryAndTheOldFile)
{
    struct Case {
        int Signal;
        bool Ignored;
        int Pages;
    } cases[] = {{SIGTERM, false, 40}, {SIGINT, false, 40}, {SIGHUP, false, 40}, {SIGINT, true, 8}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.Signal) + (c.Ignored ? " ignored" : ""));
        QTemporaryDir dir;
        const std::string d = dir.path().toStdString();
        WriteDoc(d + "/doc.txt", PagesDoc(c.Pages));
        std::ofstream(d + "/out.pdf") << "old";
        const pid_t pid = fork();
        if (pid == 0) {
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 2);
            // Set here whatever the runner passed on: a background job of a script has SIGINT ignored.
            signal(c.Signal, c.Ignored ? SIG_IGN : SIG_DFL);
            execl(SCX_DRIVER, SCX_DRIVER, (d + "/doc.txt").c_str(), "--pdf", (d + "/out.pdf").c_str(), nullptr);
            _exit(98);
        }
        // Once the temporary is there, the export is in its pages.
        bool seen = false;
        int status = 0;
        while (!seen && waitpid(pid, &status, WNOHANG) == 0) {
            for (const QString &f : QDir(dir.path()).entryList(QDir::Files | QDir::Hidden))
                seen = seen || f.startsWith(".out.pdf.");
            if (!seen)
                QThread::msleep(10);
        }
        ASSERT_TRUE(seen) << status;
        kill(pid, c.Signal);
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        if (c.Ignored)
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        else
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.Signal) << status;
        QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
        left.sort();
        EXPECT_EQ(left, (QStringList{"doc.txt", "out.pdf"}));
        if (c.Ignored) {
            EXPECT_TRUE(QpdfChecks(d + "/out.pdf"));
            EXPECT_EQ(PdfPages(d + "/out.pdf"), c.Pages);
        } else {
            QFile old(dir.path() + "/out.pdf");
            ASSERT_TRUE(old.open(QIODevice::ReadOnly));
            EXPECT_EQ(old.readAll(), "old");
        }
    }
}

// No thread can be started beside the first, or beside the drawing worker (a limit on threads, as
// a process short of memory meets it): the export, the print into a PDF file and the preview are
// made on the threads there are.
TEST(PdfTarget, WithoutFurtherThreadsEveryOutputIsStillMade)
{
    QTemporaryDir dir;
    const std::string d = dir.path().toStdString();
    chmod(d.c_str(), 0777); // written by the other user
    WriteDoc(d + "/doc.txt", PagesDoc(2));
    // The processes and threads of the user in all. Root is not held by the limit.
    auto threads = [](rlim_t n) {
        return [n] {
            const rlimit limit{n, n};
            return AsOtherUser() && setrlimit(RLIMIT_NPROC, &limit) == 0;
        };
    };
    // The leak check at the end needs a thread of its own.
    const std::vector<std::string> env = {"ASAN_OPTIONS=detect_leaks=0"};
    struct Case {
        rlim_t Threads;
        std::string Option, Target;
    } cases[] = {{1, "--pdf", d + "/export.pdf"},
                 {2, "--pdf", d + "/export2.pdf"},
                 {1, "--print", d + "/print.pdf"},
                 {1, "--preview", d + "/pv"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Option + " " + std::to_string(c.Threads));
        TRun r = Spawn({SCX_DRIVER, d + "/doc.txt", c.Option, c.Target}, threads(c.Threads), env);
        EXPECT_EQ(r.Code, 0) << r.Errors;
        if (c.Option == "--preview") {
            EXPECT_TRUE(QFile::exists(QString::fromStdString(c.Target + "/page-0002.png")));
        } else {
            EXPECT_TRUE(QpdfChecks(c.Target));
            EXPECT_EQ(PdfPages(c.Target), 2);
        }
    }
    QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    left.sort();
    EXPECT_EQ(left, (QStringList{"doc.txt", "export.pdf", "export2.pdf", "print.pdf"}));
}

// With room for one page image and little more (an address-space limit of what is mapped after
// the layout plus the growth given), the export and the print into a PDF file are both made and
// show the same pages; without room for a page image the memory message ends them and no file is
// left.
TEST(PdfTarget, UnderAnAddressSpaceLimitPrintAndExportGiveTheSamePages)
{
    QTemporaryDir dir;
    const std::string d = dir.path().toStdString();
    WriteDoc(d + "/doc.txt", PagesDoc(2));
    // Freed memory is given back at once (the checker's quarantine would keep it mapped), and a
    // refused request fails as it does without the checker.
    const std::vector<std::string> env = {"ASAN_OPTIONS=quarantine_size_mb=0:allocator_may_return_null=1:detect_leaks=0"};
    struct Case {
        std::string Option, Grow;
        bool Made;
    } cases[] = {{"--pdf", "120", true}, {"--print", "120", true}, {"--pdf", "60", false}, {"--print", "60", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Option + " " + c.Grow);
        const std::string pdf = d + "/" + c.Option.substr(2) + c.Grow + ".pdf";
        TRun r = Spawn({SCX_DRIVER, d + "/doc.txt", c.Option, pdf, "--grow-limit", c.Grow}, {}, env);
        if (c.Made) {
            EXPECT_EQ(r.Code, 0) << r.Errors;
            EXPECT_TRUE(QpdfChecks(pdf));
            EXPECT_EQ(PdfPages(pdf), 2);
        } else {
            EXPECT_EQ(r.Code, 1) << r.Errors;
            EXPECT_NE(r.Errors.find("памяти"), std::string::npos) << r.Errors;
        }
    }
    for (int n = 1; n <= 2; ++n) {
        const QImage printed = RenderPage(d + "/print120.pdf", n, dir), exported = RenderPage(d + "/pdf120.pdf", n, dir);
        EXPECT_FALSE(printed.isNull());
        EXPECT_TRUE(printed == exported) << "page " << n;
    }
    QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    left.removeAll("render.png");
    left.sort();
    EXPECT_EQ(left, (QStringList{"doc.txt", "pdf120.pdf", "print120.pdf"}));
}

} // namespace scx_test
#endif
