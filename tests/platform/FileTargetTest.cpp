#include "platform/FileTarget.h"

#include "platform/Paths.h"
#include "platform/Spreadsheet.h"

#include "../common/SmallDisk.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <linux/capability.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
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

struct stat StatOf(const std::string &path)
{
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st;
}

struct TargetChild {
    int Code = -1;
    std::string Said; // the error the child's write gave, UTF-8
};

// Writes the text into the file from a child process that first gives up rights (another user,
// a capability); the child's exit code is 0 when the write succeeded.
TargetChild WriteInChild(const AnsiString &name, const std::string &text, const std::function<bool()> &dropRights)
{
    int out[2];
    if (pipe(out) != 0)
        return {};
    const pid_t child = fork();
    if (child == 0) {
        close(out[0]);
        if (!dropRights())
            _exit(3);
        AnsiString error;
        const bool ok = WriteFileSafely(name, text, error);
        const std::string said = AnsiToUtf8(error);
        (void)!write(out[1], said.data(), said.size());
        _exit(ok ? 0 : 1);
    }
    close(out[1]);
    TargetChild r;
    char buf[512];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;)
        r.Said.append(buf, size_t(n));
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    r.Code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

bool BecomeNobody()
{
    return setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0;
}

// Root without the right to act on files of others as their owner (CAP_FOWNER): the sticky
// bit of a folder binds it as it binds a user.
bool DropFileOwnerCapability()
{
    __user_cap_header_struct head {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] {};
    if (syscall(SYS_capget, &head, data) != 0)
        return false;
    data[0].effective &= ~(1u << CAP_FOWNER);
    data[0].permitted &= ~(1u << CAP_FOWNER);
    return syscall(SYS_capset, &head, data) == 0;
}

std::string Attribute(const std::string &path, const char *name)
{
    char buf[1024];
    const ssize_t n = getxattr(path.c_str(), name, buf, sizeof buf);
    return n < 0 ? "<none: " + std::string(strerror(errno)) + ">" : std::string(buf, size_t(n));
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

TEST(FileTarget, MessagesNameTheSystemsCause)
{
    const AnsiString file = "/x/doc.txt";
    struct Case {
        int Err;
        bool Reading;
        std::string Said;
    } cases[] = {
        {EIO, false, "нельзя записать: ошибка ввода-вывода"},
        {EIO, true, "нельзя прочитать: ошибка ввода-вывода"},
        {ENODEV, false, "нельзя записать: это не обычный файл"},
        {4095, false, "нельзя записать: системная ошибка 4095"},
        {EACCES, true, "нельзя прочитать: нет прав на чтение"},
        {EISDIR, true, "нельзя прочитать: это папка"},
    };
    for (const Case &c : cases) {
        const AnsiString said = c.Reading ? FileReadErrorMessage(file, c.Err) : FileWriteErrorMessage(file, c.Err, false);
        EXPECT_EQ(AnsiToUtf8(said), "Файл /x/doc.txt\r\n" + c.Said) << c.Err;
    }
    // A file the system reads with an I/O error is not called busy.
    int err = 0;
    EXPECT_FALSE(ReadWholeFile("/proc/self/mem", &err));
    EXPECT_EQ(err, EIO);
    QTemporaryDir dir;
    EXPECT_FALSE(ReadWholeFile(Name(dir, "missing"), &err));
    EXPECT_EQ(err, ENOENT);
    ASSERT_TRUE(WriteWholeFile(Name(dir, "there"), std::string("a\0b", 3)));
    EXPECT_EQ(ReadWholeFile(Name(dir, "there"), &err), std::optional<std::string>(std::string("a\0b", 3)));
    EXPECT_EQ(err, 0);
}

// A device, a FIFO or a socket named as the target (also through a link) stays what it is, and
// the message says what it is.
TEST(FileTarget, ATargetThatIsNoRegularFileIsRefused)
{
    QTemporaryDir dir;
    ASSERT_EQ(mkfifo(Local(dir, "fifo").c_str(), 0666), 0);
    ASSERT_EQ(symlink("fifo", Local(dir, "to-fifo").c_str()), 0);
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    const std::string sockPath = Local(dir, "sock");
    ASSERT_LT(sockPath.size(), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, sockPath.c_str(), sockPath.size() + 1);
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    struct Case {
        const char *File;
        std::string Said;
        unsigned Type;
    };
    std::vector<Case> cases = {{"fifo", "это именованный канал, а не файл", S_IFIFO},
                               {"to-fifo", "это именованный канал, а не файл", S_IFLNK},
                               {"sock", "это сокет, а не файл", S_IFSOCK}};
    if (mknod(Local(dir, "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) // root only
        cases.push_back({"null", "это устройство, а не файл", S_IFCHR});
    const QStringList before = Entries(dir);
    for (const Case &c : cases) {
        AnsiString error;
        EXPECT_FALSE(WriteFileSafely(Name(dir, c.File), "data", error)) << c.File;
        EXPECT_EQ(AnsiToUtf8(error), "Файл " + AnsiToUtf8(Name(dir, c.File)) + "\r\nнельзя записать: " + c.Said);
        EXPECT_EQ(StatOf(Local(dir, c.File)).st_mode & S_IFMT, c.Type) << c.File;
    }
    close(sock);
    EXPECT_EQ(Entries(dir), before);
}

// A file with other names (hard links) is written in place: every name shows the new contents,
// and the copy of the old ones is gone afterwards.
TEST(FileTarget, AFileWithOtherNamesIsWrittenInPlace)
{
    QTemporaryDir dir;
    ASSERT_TRUE(WriteWholeFile(Name(dir, "a.txt"), "old contents, longer than the new ones"));
    ASSERT_EQ(chmod(Local(dir, "a.txt").c_str(), 0640), 0);
    ASSERT_EQ(link(Local(dir, "a.txt").c_str(), Local(dir, "b.txt").c_str()), 0);
    const ino_t inode = StatOf(Local(dir, "a.txt")).st_ino;
    AnsiString error;
    ASSERT_TRUE(WriteFileSafely(Name(dir, "a.txt"), "new", error)) << AnsiToUtf8(error);
    EXPECT_EQ(Read(Local(dir, "a.txt")), "new");
    EXPECT_EQ(Read(Local(dir, "b.txt")), "new");
    const struct stat st = StatOf(Local(dir, "b.txt"));
    EXPECT_EQ(st.st_ino, inode);
    EXPECT_EQ(st.st_nlink, 2u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(Entries(dir), (QStringList{"a.txt", "b.txt"}));
}

// The new contents do not fit on the disk once the old ones are kept aside: the file in place
// gets its old contents back, under both names.
TEST(FileTarget, AWriteInPlaceThatFailsLeavesTheOldContents)
{
    QTemporaryDir dir;
    scx_test::TSmallDisk disk(dir.path() + "/disk", 64 * 1024);
    if (!disk.Ready())
        GTEST_SKIP() << "no tmpfs can be mounted here";
    const std::string old(4096, 'o');
    ASSERT_TRUE(WriteWholeFile(Name(dir, "disk/a.txt"), old));
    ASSERT_EQ(link(Local(dir, "disk/a.txt").c_str(), Local(dir, "disk/b.txt").c_str()), 0);
    const ino_t inode = StatOf(Local(dir, "disk/a.txt")).st_ino;
    AnsiString error;
    EXPECT_FALSE(WriteFileSafely(Name(dir, "disk/a.txt"), std::string(40 * 1024, 'n'), error));
    EXPECT_EQ(AnsiToUtf8(error), "Файл " + AnsiToUtf8(Name(dir, "disk/a.txt")) + "\r\nнельзя записать: на диске нет места");
    EXPECT_EQ(Read(Local(dir, "disk/a.txt")), old);
    EXPECT_EQ(Read(Local(dir, "disk/b.txt")), old);
    EXPECT_EQ(StatOf(Local(dir, "disk/b.txt")).st_ino, inode);
    EXPECT_EQ(QDir(dir.path() + "/disk").entryList(QDir::Files | QDir::Hidden), (QStringList{"a.txt", "b.txt"}));
}

// Root writing a user's file leaves it the user's, with its group, its set-user-ID bit and its
// extended attributes (an ACL among them).
TEST(FileTarget, KeepsTheOwnerGroupAndAttributesOfTheFileItReplaces)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root gives a file to another user";
    QTemporaryDir dir;
    const std::string path = Local(dir, "doc.txt");
    ASSERT_TRUE(WriteWholeFile(Name(dir, "doc.txt"), "old"));
    ASSERT_EQ(chown(path.c_str(), 12345, 23456), 0);
    ASSERT_EQ(chmod(path.c_str(), 04750), 0);
    const bool attributes = setxattr(path.c_str(), "user.scx", "note", 4, 0) == 0;
    // version 2; the owner rw, user 4242 rw, the group r, the mask rw, others nothing
    const uint32_t acl[] = {2, 1 | 6u << 16, ~0u, 2 | 6u << 16, 4242, 4 | 4u << 16, ~0u, 0x10 | 6u << 16, ~0u, 0x20, ~0u};
    const bool acls = setxattr(path.c_str(), "system.posix_acl_access", acl, sizeof acl, 0) == 0;
    const struct stat before = StatOf(path);
    const std::string note = Attribute(path, "user.scx"), access = Attribute(path, "system.posix_acl_access");

    AnsiString error;
    ASSERT_TRUE(WriteFileSafely(Name(dir, "doc.txt"), "new", error)) << AnsiToUtf8(error);
    const struct stat after = StatOf(path);
    EXPECT_EQ(Read(path), "new");
    EXPECT_EQ(after.st_uid, 12345u);
    EXPECT_EQ(after.st_gid, 23456u);
    EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
    EXPECT_TRUE(after.st_mode & S_ISUID);
    if (attributes) {
        EXPECT_EQ(Attribute(path, "user.scx"), note);
    }
    if (acls) {
        EXPECT_EQ(Attribute(path, "system.posix_acl_access"), access);
    }
    EXPECT_EQ(Entries(dir), QStringList{"doc.txt"});
    if (!attributes || !acls)
        GTEST_SKIP() << "this file system keeps no extended attributes or ACLs";
}

// A user who may write another user's file writes it in place: it stays the other user's, in
// a sticky folder (such as /tmp) too, where it could not be replaced; so does root without the
// right to act as any file's owner, in a sticky folder of a third user.
TEST(FileTarget, AnotherUsersFileIsWrittenInPlaceAndKeepsItsOwner)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root makes files of other users";
    QTemporaryDir dir;
    ASSERT_EQ(chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    struct Case {
        const char *Folder;
        unsigned Mode;
        unsigned FolderOwner;
        std::function<bool()> DropRights;
    } cases[] = {{"plain", 0777, 0, BecomeNobody},
                 {"sticky", 01777, 0, BecomeNobody},
                 {"others", 01777, 23456, DropFileOwnerCapability}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Folder);
        const std::string sub = Local(dir, c.Folder);
        ASSERT_EQ(mkdir(sub.c_str(), 0777), 0);
        ASSERT_EQ(chmod(sub.c_str(), c.Mode), 0);
        ASSERT_EQ(chown(sub.c_str(), c.FolderOwner, c.FolderOwner), 0);
        const AnsiString name = Name(dir, c.Folder) + "/shared.txt";
        ASSERT_TRUE(WriteWholeFile(name, "old"));
        const std::string path = sub + "/shared.txt";
        ASSERT_EQ(chown(path.c_str(), 12345, 12345), 0);
        ASSERT_EQ(chmod(path.c_str(), 0666), 0);
        const ino_t inode = StatOf(path).st_ino;
        const TargetChild r = WriteInChild(name, "new", c.DropRights);
        EXPECT_EQ(r.Code, 0) << r.Said;
        EXPECT_EQ(Read(path), "new");
        const struct stat st = StatOf(path);
        EXPECT_EQ(st.st_uid, 12345u);
        EXPECT_EQ(st.st_ino, inode);
        EXPECT_EQ(QDir(QString::fromStdString(sub)).entryList(QDir::Files | QDir::Hidden), QStringList{"shared.txt"});
    }
}
