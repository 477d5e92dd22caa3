#include "platform/FileTarget.h"

#include "platform/Paths.h"
#include "platform/Spreadsheet.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

AnsiString Name(const QTemporaryDir &dir, const char *file)
{
    return FromLocalFileName(dir.path()) + "/" + file;
}

std::string Local(const QTemporaryDir &dir, const char *file) { return (dir.path() + "/" + file).toStdString(); }

std::string Read(const std::string &path)
{
    QFile f(QString::fromStdString(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string("<missing>");
}

// Everything in the folder but "." and "..", hidden files included.
QStringList Entries(const QTemporaryDir &dir)
{
    return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

unsigned ModeOf(const std::string &path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? unsigned(st.st_mode) & 07777u : 0u;
}

} // namespace

TEST(FileTarget, NamesTheCauseOfATargetThatCannotBeWritten)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir("sub"));
    struct Case {
        AnsiString Name;
        std::string Cause;
    } cases[] = {
        {"", "Не задано имя файла"},
        {"   ", "Не задано имя файла"},
        {Name(dir, "missing/a.pdf"), "нельзя создать: нет такой папки"},
        {Name(dir, "sub"), "нельзя записать: это папка"},
        {Name(dir, "sub/"), "нельзя записать: это папка"},
    };
    for (const Case &c : cases) {
        AnsiString error;
        EXPECT_FALSE(WriteFileSafely(c.Name, "data", error)) << c.Name;
        EXPECT_NE(AnsiToUtf8(error).find(c.Cause), std::string::npos) << AnsiToUtf8(error);
    }
    EXPECT_EQ(Entries(dir), QStringList{"sub"});
}

TEST(FileTarget, AFileLockedByAnotherProgramIsBusy)
{
    QTemporaryDir dir;
    const std::string path = Local(dir, "locked.pdf");
    ASSERT_TRUE(WriteWholeFile(Name(dir, "locked.pdf"), "old"));
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = fork();
    if (holder == 0) { // another process holds a write lock on the whole file
        int fd = open(path.c_str(), O_RDWR);
        struct flock lk {};
        lk.l_type = F_WRLCK;
        lk.l_whence = SEEK_SET;
        fcntl(fd, F_SETLK, &lk);
        (void)!write(ready[1], "x", 1);
        pause();
        _exit(0);
    }
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    AnsiString error;
    EXPECT_FALSE(WriteFileSafely(Name(dir, "locked.pdf"), "new", error));
    EXPECT_EQ(AnsiToUtf8(error), "Файл " + AnsiToUtf8(Name(dir, "locked.pdf")) + "\r\nзанят другим Приложением");
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    close(ready[0]), close(ready[1]);
    EXPECT_EQ(Read(path), "old");
}

TEST(FileTarget, WritesThroughASymbolicLinkAndKeepsAFilesMode)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir("real"));
    ASSERT_TRUE(WriteWholeFile(Name(dir, "real/doc.pdf"), "old"));
    ASSERT_EQ(chmod(Local(dir, "real/doc.pdf").c_str(), 0600), 0);
    ASSERT_EQ(symlink("real/doc.pdf", Local(dir, "link.pdf").c_str()), 0);       // relative
    ASSERT_EQ(symlink("real/new.pdf", Local(dir, "dangling.pdf").c_str()), 0);   // names no file yet
    AnsiString error;
    ASSERT_TRUE(WriteFileSafely(Name(dir, "link.pdf"), "new", error)) << AnsiToUtf8(error);
    ASSERT_TRUE(WriteFileSafely(Name(dir, "dangling.pdf"), "fresh", error)) << AnsiToUtf8(error);
    struct stat st {};
    ASSERT_EQ(lstat(Local(dir, "link.pdf").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(Read(Local(dir, "real/doc.pdf")), "new");
    EXPECT_EQ(ModeOf(Local(dir, "real/doc.pdf")), 0600u);
    ASSERT_EQ(lstat(Local(dir, "dangling.pdf").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(Read(Local(dir, "real/new.pdf")), "fresh");
    // A new file gets the mode the user's mask leaves.
    const mode_t saved = umask(027);
    ASSERT_TRUE(WriteFileSafely(Name(dir, "masked.pdf"), "x", error));
    umask(saved);
    EXPECT_EQ(ModeOf(Local(dir, "masked.pdf")), 0640u);
    EXPECT_EQ(QDir(dir.path() + "/real").entryList(QDir::Files | QDir::Hidden).size(), 2); // no temporaries
}

TEST(FileTarget, TemporariesOfAProcessThatEndedAreSweptAtTheNextWrite)
{
    QTemporaryDir dir;
    const pid_t gone = fork();
    if (gone == 0)
        _exit(0);
    waitpid(gone, nullptr, 0);
    const std::string dead = ".doc.pdf.scx" + std::to_string(gone) + "-abcdef";
    const std::string live = ".doc.pdf.scx" + std::to_string(getppid()) + "-abcdef"; // a running process
    const std::string other = ".other.pdf.scx" + std::to_string(gone) + "-abcdef";  // another target's
    for (const std::string &f : {dead, live, other})
        ASSERT_TRUE(WriteWholeFile(Name(dir, f.c_str()), "partial"));
    AnsiString error;
    ASSERT_TRUE(WriteFileSafely(Name(dir, "doc.pdf"), "complete", error));
    QStringList left = Entries(dir);
    left.sort();
    QStringList expected{QString::fromStdString(live), QString::fromStdString(other), "doc.pdf"};
    expected.sort();
    EXPECT_EQ(left, expected);
}

// A signal that ends the process removes the temporary and keeps the old file; one the process
// ignores (nohup, a script's background job) changes nothing: the write goes on and completes.
TEST(FileTarget, ATerminatingSignalRemovesTheTemporaryAnIgnoredOneChangesNothing)
{
    struct Case {
        int Signal;
        bool Ignored;
    } cases[] = {{SIGTERM, false}, {SIGINT, false}, {SIGHUP, false}, {SIGINT, true}, {SIGHUP, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.Signal) + (c.Ignored ? " ignored" : ""));
        QTemporaryDir dir;
        ASSERT_TRUE(WriteWholeFile(Name(dir, "doc.pdf"), "old"));
        const pid_t child = fork();
        if (child == 0) {
            signal(c.Signal, c.Ignored ? SIG_IGN : SIG_DFL);
            TFileTarget target(Name(dir, "doc.pdf"));
            if (!target.Open() || !target.Write("half "))
                _exit(3);
            raise(c.Signal); // the export is stopped here
            _exit(target.Write("written") && target.Commit() ? 0 : 4);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        if (c.Ignored) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        } else {
            ASSERT_TRUE(WIFSIGNALED(status)) << status;
            EXPECT_EQ(WTERMSIG(status), c.Signal);
        }
        EXPECT_EQ(Entries(dir), QStringList{"doc.pdf"});
        EXPECT_EQ(Read(Local(dir, "doc.pdf")), c.Ignored ? "half written" : "old");
    }
}

// The signal comes at the first moment the temporary exists (the child is traced and signalled
// as the system call that made it returns): the temporary is already known to the handler.
TEST(FileTarget, ASignalAsTheTemporaryIsMadeRemovesIt)
{
    QTemporaryDir dir;
    ASSERT_TRUE(WriteWholeFile(Name(dir, "doc.pdf"), "old"));
    const pid_t child = fork();
    if (child == 0) {
        signal(SIGTERM, SIG_DFL);
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
            _exit(5);
        raise(SIGSTOP);
        TFileTarget target(Name(dir, "doc.pdf"));
        _exit(target.Open() ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 5)
        GTEST_SKIP() << "processes cannot be traced here";
    ASSERT_TRUE(WIFSTOPPED(status)) << status;
    // Stops at every system call's entry and exit until the temporary is there.
    bool signalled = false;
    while (ptrace(PTRACE_SYSCALL, child, nullptr, nullptr) == 0 && waitpid(child, &status, 0) == child &&
           WIFSTOPPED(status)) {
        if (Entries(dir).size() > 1) {
            kill(child, SIGTERM);
            signalled = true;
            break;
        }
    }
    ASSERT_TRUE(signalled) << status;
    // The signal stops the child once more on its way in; it goes on untraced with it.
    ASSERT_EQ(ptrace(PTRACE_CONT, child, nullptr, nullptr), 0);
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSTOPPED(status) && WSTOPSIG(status) == SIGTERM) << status;
    ASSERT_EQ(ptrace(PTRACE_DETACH, child, nullptr, reinterpret_cast<void *>(intptr_t(SIGTERM))), 0);
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_EQ(Entries(dir), QStringList{"doc.pdf"});
    EXPECT_EQ(Read(Local(dir, "doc.pdf")), "old");
}

// The workbook export replaces its file the same way: through a symbolic link, with the file's
// mode, and a temporary a killed process left beside the file is swept away.
TEST(FileTarget, TheWorkbookExportReplacesItsFileTheSameWay)
{
    if (!SpreadsheetFormatAvailable(TWorkbookFormat::Xlsx))
        GTEST_SKIP() << "no .xlsx writer built in";
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir("real"));
    ASSERT_TRUE(WriteWholeFile(Name(dir, "real/book.xlsx"), "old"));
    ASSERT_EQ(chmod(Local(dir, "real/book.xlsx").c_str(), 0600), 0);
    ASSERT_EQ(symlink("real/book.xlsx", Local(dir, "book.xlsx").c_str()), 0);
    const pid_t gone = fork();
    if (gone == 0)
        _exit(0);
    ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
    const std::string stale = "real/.book.xlsx.scx" + std::to_string(gone) + "-abcdef";
    ASSERT_TRUE(WriteWholeFile(Name(dir, stale.c_str()), "partial"));
    TWorkbook book;
    book.Sheets.emplace_back();
    book.Sheets[0].Name = "Sheet";
    book.Sheets[0].SetText(1, 1, "cell");
    AnsiString error;
    ASSERT_TRUE(WriteXlsxWorkbook(Name(dir, "book.xlsx"), book, &error)) << AnsiToUtf8(error);
    struct stat st {};
    ASSERT_EQ(lstat(Local(dir, "book.xlsx").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
    EXPECT_EQ(Read(Local(dir, "real/book.xlsx")).substr(0, 2), "PK");
    EXPECT_EQ(ModeOf(Local(dir, "real/book.xlsx")), 0600u);
    EXPECT_EQ(QDir(dir.path() + "/real").entryList(QDir::Files | QDir::Hidden), QStringList{"book.xlsx"});
}
