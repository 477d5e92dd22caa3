// The files the export writes, through the headless driver: the cause of a target that cannot
// be written, a full or read-only disk, and no temporary left by a terminating signal.
#include "GeneratorTestUtil.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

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
// prepare() runs in the child (a change of user, a mount namespace).
TRun Spawn(const std::vector<std::string> &args, const std::function<bool()> &prepare = {})
{
    int out[2];
    if (pipe(out) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 2);
        close(out[0]);
        if (prepare && !prepare())
            _exit(97);
        std::vector<char *> argv;
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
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

TEST(PdfTarget, AnExportStoppedBySignalLeavesNoTemporaryAndTheOldFile)
{
    for (int sig : {SIGTERM, SIGINT}) {
        QTemporaryDir dir;
        const std::string d = dir.path().toStdString();
        WriteDoc(d + "/doc.txt", PagesDoc(40));
        std::ofstream(d + "/out.pdf") << "old";
        const pid_t pid = fork();
        if (pid == 0) {
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 2);
            execl(SCX_DRIVER, SCX_DRIVER, (d + "/doc.txt").c_str(), "--pdf", (d + "/out.pdf").c_str(), nullptr);
            _exit(98);
        }
        // Once the temporary is there, the export is in its pages.
        bool seen = false;
        for (int k = 0; k < 6000 && !seen; ++k) {
            for (const QString &f : QDir(dir.path()).entryList(QDir::Files | QDir::Hidden))
                seen = seen || f.startsWith(".out.pdf.");
            if (!seen)
                QThread::msleep(10);
        }
        EXPECT_TRUE(seen);
        kill(pid, sig);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
        QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
        left.sort();
        EXPECT_EQ(left, (QStringList{"doc.txt", "out.pdf"}));
        QFile old(dir.path() + "/out.pdf");
        ASSERT_TRUE(old.open(QIODevice::ReadOnly));
        EXPECT_EQ(old.readAll(), "old");
    }
}

} // namespace scx_test
#endif
