#include "platform/FileTarget.h"

#include "platform/FileSize.h"
#include "platform/Paths.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// Temporaries in the making, removed by a signal that ends the process. The handler may only
// touch these fixed buffers (and unlink).
constexpr int MaxTemps = 8;
char Temps[MaxTemps][PATH_MAX];
volatile sig_atomic_t TempUsed[MaxTemps];
// The signals that end the process when it is stopped from outside. One the process ignores or
// handles itself ends nothing: it is left alone, and the temporary stays.
constexpr int Signals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int SignalCount = int(std::size(Signals));
bool Caught[SignalCount];
int Registered = 0;
// While a file is written in place a signal waits for the end: the file is then either new or
// old again, never half written.
volatile sig_atomic_t DeferSignals = 0;
volatile sig_atomic_t DeferredSignal = 0;

extern "C" void RemoveTempsAndTerminate(int sig)
{
    if (DeferSignals) {
        DeferredSignal = sig;
        return;
    }
    for (int i = 0; i < MaxTemps; ++i)
        if (TempUsed[i])
            unlink(Temps[i]);
    // The default action, ending the process, takes the signal again.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    raise(sig);
}

void CatchSignals()
{
    struct sigaction sa {};
    sa.sa_handler = RemoveTempsAndTerminate;
    sigemptyset(&sa.sa_mask);
    for (int k = 0; k < SignalCount; ++k) {
        struct sigaction now {};
        Caught[k] = sigaction(Signals[k], nullptr, &now) == 0 && !(now.sa_flags & SA_SIGINFO) &&
                    now.sa_handler == SIG_DFL && sigaction(Signals[k], &sa, nullptr) == 0;
    }
}

void ReleaseSignals()
{
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for (int k = 0; k < SignalCount; ++k)
        if (std::exchange(Caught[k], false))
            sigaction(Signals[k], &dfl, nullptr);
}

// Registered before the file is made, so that a signal never finds it unregistered.
void RegisterTemp(const std::string &name)
{
    if (name.size() >= PATH_MAX)
        return;
    for (int i = 0; i < MaxTemps; ++i) {
        if (TempUsed[i])
            continue;
        std::memcpy(Temps[i], name.c_str(), name.size() + 1);
        std::atomic_thread_fence(std::memory_order_seq_cst); // the name is whole before it is used
        TempUsed[i] = 1;
        if (Registered++ == 0)
            CatchSignals();
        return;
    }
}

void UnregisterTemp(const std::string &name)
{
    for (int i = 0; i < MaxTemps; ++i) {
        if (!TempUsed[i] || name != Temps[i])
            continue;
        TempUsed[i] = 0;
        if (--Registered == 0)
            ReleaseSignals();
        return;
    }
}

// Makes a new temporary: prefix + six characters. Returns its descriptor and its name, or -1
// with errno. Nothing can fail once the file exists.
int CreateTemp(const std::string &prefix, std::string &name)
{
    static const char Letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::atomic<uint64_t> counter{0};
    std::string candidate;
    candidate.reserve(prefix.size() + 6);
    for (int attempt = 0; attempt < 100; ++attempt) {
        uint64_t v = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                     (++counter * 0x9E3779B97F4A7C15ull);
        candidate.assign(prefix);
        for (int k = 0; k < 6; ++k, v /= 62)
            candidate += Letters[v % 62];
        RegisterTemp(candidate);
        const int fd = open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            name.swap(candidate);
            return fd;
        }
        const int err = errno;
        UnregisterTemp(candidate);
        if (err != EEXIST) {
            errno = err;
            return -1;
        }
    }
    errno = EEXIST;
    return -1;
}

std::string FolderOf(const std::string &path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseOf(const std::string &path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a name stands for: symbolic links followed (also to a file that does not exist yet).
std::string ResolveLinks(std::string path)
{
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path;
        char buf[PATH_MAX];
        ssize_t n = readlink(path.c_str(), buf, sizeof buf - 1);
        if (n <= 0)
            return path;
        std::string to(buf, size_t(n));
        path = to.front() == '/' ? to : FolderOf(path) + "/" + to;
    }
    return path; // a loop of links: opening it names the cause
}

// The hidden temporaries of a target: "." + name + ".scx" + process id + "-" + six characters.
std::string TempPrefix(const std::string &base)
{
    // Kept short enough that the temporary's name stays within the file system's limit.
    return "." + base.substr(0, 200) + ".scx";
}

// Removes temporaries of the target that a process which no longer runs left behind.
void SweepStaleTemps(const std::string &folder, const std::string &base)
{
    const std::string prefix = TempPrefix(base);
    DIR *dir = opendir(folder.c_str());
    if (!dir)
        return;
    while (dirent *e = readdir(dir)) {
        std::string_view n(e->d_name);
        if (n.size() <= prefix.size() || n.compare(0, prefix.size(), prefix) != 0)
            continue;
        std::string_view rest = n.substr(prefix.size());
        size_t dash = rest.find('-');
        if (dash == 0 || dash == std::string_view::npos || rest.size() - dash - 1 != 6)
            continue;
        long pid = 0;
        bool digits = true;
        for (char c : rest.substr(0, dash)) {
            digits = digits && c >= '0' && c <= '9';
            pid = std::min(pid * 10 + (c - '0'), long(INT_MAX));
        }
        if (!digits || pid <= 0 || pid == long(getpid()))
            continue;
        if (kill(pid_t(pid), 0) != 0 && errno == ESRCH)
            unlink((folder + "/" + std::string(n)).c_str());
    }
    closedir(dir);
}

// Holds back the terminating signals while it lives; one that came meanwhile is acted on at its end.
class TSignalDeferral {
public:
    TSignalDeferral() { DeferSignals = 1; }
    ~TSignalDeferral()
    {
        DeferSignals = 0;
        if (const int sig = DeferredSignal) {
            DeferredSignal = 0;
            RemoveTempsAndTerminate(sig);
        }
    }
    TSignalDeferral(const TSignalDeferral &) = delete;
    TSignalDeferral &operator=(const TSignalDeferral &) = delete;
};

// Reads a list or a value of extended attributes whose size may change between the calls.
template <class Get>
bool ReadAttributeBytes(Get get, std::string &out)
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        const ssize_t size = get(nullptr, 0);
        if (size < 0)
            return false;
        out.assign(size_t(size), '\0');
        const ssize_t got = size == 0 ? 0 : get(out.data(), out.size());
        if (got >= 0) {
            out.resize(size_t(got));
            return true;
        }
        if (errno != ERANGE)
            return false;
    }
    return false;
}

// The names of a file's extended attributes; a file system without them has none.
template <class List>
bool AttributeNames(List list, std::vector<std::string> &names)
{
    std::string bytes;
    names.clear();
    if (!ReadAttributeBytes(list, bytes))
        return errno == ENOTSUP;
    for (size_t at = 0; at < bytes.size();) {
        size_t end = bytes.find('\0', at);
        if (end == std::string::npos)
            end = bytes.size();
        if (end > at)
            names.emplace_back(bytes, at, end - at);
        at = end + 1;
    }
    return true;
}

// Gives the open file exactly the extended attributes (ACLs among them) of the named one.
bool CopyAttributes(const std::string &from, int to)
{
    std::vector<std::string> theirs, ours;
    if (!AttributeNames([&](char *b, size_t n) { return listxattr(from.c_str(), b, n); }, theirs) ||
        !AttributeNames([&](char *b, size_t n) { return flistxattr(to, b, n); }, ours))
        return false;
    for (const std::string &name : ours) // inherited from the folder, say
        if (std::find(theirs.begin(), theirs.end(), name) == theirs.end() && fremovexattr(to, name.c_str()) != 0)
            return false;
    std::string value;
    for (const std::string &name : theirs) {
        if (!ReadAttributeBytes([&](char *b, size_t n) { return getxattr(from.c_str(), name.c_str(), b, n); }, value) ||
            fsetxattr(to, name.c_str(), value.data(), value.size(), 0) != 0)
            return false;
    }
    return true;
}

// Gives the temporary (which has the mode already) the owner, group and extended attributes of
// the file it replaces; false when the process may not.
bool KeepOwnerAndAttributes(int fd, const std::string &target, unsigned uid, unsigned gid, unsigned mode)
{
    struct stat own {};
    if (fstat(fd, &own) != 0)
        return false;
    if (own.st_uid != uid || own.st_gid != gid) {
        if (fchown(fd, uid_t(uid), gid_t(gid)) != 0)
            return false;
        // A new owner costs the set-user-ID and set-group-ID bits.
        if ((mode & 06000u) && fchmod(fd, mode_t(mode)) != 0)
            return false;
    }
    return CopyAttributes(target, fd);
}

// A sticky folder (as /tmp) lets only a file's owner or its own replace or remove the file: a
// temporary given to another user could be neither renamed nor removed, nor that user's file
// replaced.
bool StickyForOthers(const std::string &folder, unsigned owner)
{
    struct stat st {};
    return stat(folder.c_str(), &st) == 0 && (st.st_mode & S_ISVTX) && owner != unsigned(geteuid()) &&
           st.st_uid != geteuid();
}

// Copies the whole contents of one open file over the start of another; 0 or the cause.
int CopyContents(int from, int to, off_t &copied)
{
    std::vector<char> buf(size_t(1) << 16);
    copied = 0;
    for (;;) {
        const ssize_t n = pread(from, buf.data(), buf.size(), copied);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return 0;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = pwrite(to, buf.data() + done, size_t(n - done), copied + done);
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                return errno;
            }
            done += w;
        }
        copied += n;
    }
}

// The contents of `from` become the whole of `to`, on the disk; 0 or the cause.
int ReplaceContents(int from, int to)
{
    off_t size = 0;
    if (const int err = CopyContents(from, to, size))
        return err;
    return ftruncate(to, size) == 0 && fsync(to) == 0 ? 0 : errno;
}

// A reason as the middle of a sentence: its first letter small (1251).
AnsiString InSentence(AnsiString reason)
{
    if (!reason.empty()) {
        unsigned char &c = reinterpret_cast<unsigned char &>(reason[0]);
        if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDF))
            c = static_cast<unsigned char>(c + 0x20);
        else if (c == 0xA8) // Ё
            c = 0xB8;
    }
    return reason;
}

unsigned CreationMode()
{
    const mode_t mask = umask(0);
    umask(mask);
    return 0666u & ~unsigned(mask);
}

} // namespace

AnsiString FileErrorReason(int err)
{
    switch (err) {
    case EACCES:
    case EPERM: return Ansi("Нет прав на запись");
    case EROFS: return Ansi("Диск доступен только для чтения");
    case ENOSPC: return Ansi("На диске нет места");
    case EDQUOT: return Ansi("Превышена дисковая квота");
    case ENOENT: return Ansi("Нет такой папки или файла");
    case ENOTDIR: return Ansi("Часть пути не является папкой");
    case EISDIR: return Ansi("Это папка, а не файл");
    case EEXIST: return Ansi("Файл уже существует");
    case ENAMETOOLONG: return Ansi("Слишком длинное имя");
    case EIO: return Ansi("Ошибка ввода-вывода");
    case ENODEV: return Ansi("Это не обычный файл");
    case EBUSY:
    case ETXTBSY: return Ansi("Файл занят другим Приложением");
    default: return Ansi("Системная ошибка ") + std::to_string(err);
    }
}

AnsiString FileWriteErrorMessage(const AnsiString &fileName, int err, bool creating)
{
    const AnsiString head = Ansi("Файл ") + fileName + "\r\n";
    switch (err) {
    case ENOSPC:
    case EDQUOT:
        return head + Ansi("нельзя записать: на диске нет места");
    case EFBIG:
        return head + Ansi("нельзя записать: файл слишком велик");
    case EROFS:
        return head + Ansi("нельзя записать: диск доступен только для чтения");
    case EACCES:
    case EPERM:
        return head + (creating ? Ansi("нельзя создать: нет прав на запись в папку")
                                : Ansi("нельзя записать: нет прав на запись в файл"));
    case ENOENT:
    case ENOTDIR:
        return head + Ansi("нельзя создать: нет такой папки");
    case EISDIR:
        return head + Ansi("нельзя записать: это папка");
    case ENAMETOOLONG:
        return head + Ansi("нельзя создать: слишком длинное имя");
    case ELOOP:
        return head + Ansi("нельзя записать: ссылки на файл образуют петлю");
    case EBUSY:
    case ETXTBSY:
        return FileBusyMessage(fileName);
    default:
        return head + Ansi("нельзя записать: ") + InSentence(FileErrorReason(err));
    }
}

AnsiString FileReadErrorMessage(const AnsiString &fileName, int err)
{
    const AnsiString head = Ansi("Файл ") + fileName + "\r\n";
    switch (err) {
    case 0:
        return head + Ansi("нельзя прочитать");
    case EACCES:
    case EPERM:
        return head + Ansi("нельзя прочитать: нет прав на чтение");
    case ENOENT:
    case ENOTDIR:
        return head + Ansi("нельзя прочитать: нет такого файла");
    case EISDIR:
        return head + Ansi("нельзя прочитать: это папка");
    case EBUSY:
    case ETXTBSY:
        return FileBusyMessage(fileName);
    default:
        return head + Ansi("нельзя прочитать: ") + InSentence(FileErrorReason(err));
    }
}

TFileTarget::TFileTarget(const AnsiString &fileName, TFileNaming naming) : Name_(fileName), Naming_(naming) {}

TFileTarget::~TFileTarget() { Discard(); }

bool TFileTarget::Fail(int err, bool creating)
{
    return FailWith(err, FileWriteErrorMessage(Name_, err, creating));
}

bool TFileTarget::FailWith(int err, const AnsiString &message)
{
    Errno_ = err;
    Error_ = message;
    Discard();
    return false;
}

bool TFileTarget::Open()
{
    Discard();
    Error_.clear();
    Errno_ = 0;
    if (Name_.find_first_not_of(" \t") == AnsiString::npos) {
        Errno_ = ENOENT;
        Error_ = Ansi("Не задано имя файла");
        return false;
    }
    const QString localName = Naming_ == TFileNaming::Exact ? PlainLocalFileName(Name_) : LocalFileName(Name_);
    const std::string local = QFile::encodeName(localName).toStdString();
    if (local.empty() || local.back() == '/')
        return Fail(EISDIR, false);
    Target_ = ResolveLinks(local);
    struct stat st {};
    Exists_ = stat(Target_.c_str(), &st) == 0;
    InPlace_ = false;
    if (Exists_) {
        if (S_ISDIR(st.st_mode))
            return Fail(EISDIR, false);
        // A device, a FIFO or a socket is never replaced by a file, nor opened to be checked.
        if (!S_ISREG(st.st_mode))
            return FailWith(ENODEV, Ansi("Файл ") + Name_ + "\r\n" + Ansi("нельзя записать: ") + NotAFileReasonOfMode(st.st_mode));
        if (access(Target_.c_str(), W_OK) != 0)
            return Fail(errno, false);
        // EBUSY: another program holds a lock on it
        if (const int err = LocalFileBusyError(QFile::decodeName(Target_.c_str()), true))
            return Fail(err, false);
        Mode_ = unsigned(st.st_mode) & 07777u;
        Uid_ = unsigned(st.st_uid);
        Gid_ = unsigned(st.st_gid);
        // A new file under this name would leave the other names with the old contents.
        InPlace_ = st.st_nlink > 1;
    } else if (errno != ENOENT) {
        return Fail(errno, true);
    }
    const std::string folder = FolderOf(Target_), base = BaseOf(Target_);
    struct stat fs {};
    if (stat(folder.c_str(), &fs) != 0)
        return Fail(errno, true);
    if (!S_ISDIR(fs.st_mode))
        return Fail(ENOTDIR, true);
    SweepStaleTemps(folder, base);
    Fd_ = CreateTemp(folder + "/" + TempPrefix(base) + std::to_string(getpid()) + "-", Temp_);
    if (Fd_ < 0)
        return Fail(errno, true);
    return true;
}

bool TFileTarget::Write(std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t n = Fd_ >= 0 ? ::write(Fd_, bytes.data(), bytes.size()) : (errno = EBADF, -1);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return Fail(errno, false);
        }
        bytes.remove_prefix(size_t(n));
    }
    return true;
}

bool TFileTarget::Commit()
{
    if (Fd_ < 0 || Temp_.empty())
        return Fail(EBADF, false);
    // A program that wrote the temporary by name may have made it anew: the file under the name
    // is the one that counts.
    struct stat own {}, named {};
    if (fstat(Fd_, &own) != 0 || stat(Temp_.c_str(), &named) != 0)
        return Fail(errno, false);
    if (own.st_ino != named.st_ino || own.st_dev != named.st_dev) {
        close(Fd_);
        Fd_ = open(Temp_.c_str(), O_RDWR | O_CLOEXEC);
        if (Fd_ < 0)
            return Fail(errno, false);
    }
    if (InPlace_)
        return CommitInPlace();
    if (fchmod(Fd_, Exists_ ? Mode_ : CreationMode()) != 0)
        return Fail(errno, false);
    // A file whose owner or attributes the temporary cannot take is written in place.
    if (Exists_ && (StickyForOthers(FolderOf(Target_), Uid_) || !KeepOwnerAndAttributes(Fd_, Target_, Uid_, Gid_, Mode_))) {
        InPlace_ = true;
        return CommitInPlace();
    }
    // The data on the disk before the name points at it; then the name itself.
    if (fsync(Fd_) != 0)
        return Fail(errno, false);
    const std::string folder = FolderOf(Target_); // nothing may fail once the name is taken
    const int fd = Fd_;
    Fd_ = -1;
    if (close(fd) != 0)
        return Fail(errno, false);
    if (rename(Temp_.c_str(), Target_.c_str()) != 0)
        return Fail(errno, false);
    UnregisterTemp(Temp_);
    Temp_.clear();
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return true;
}

bool TFileTarget::CommitInPlace()
{
    // The target keeps its inode, so its other names, owner and attributes stay; its old contents
    // wait in a copy beside it until the new ones are on the disk.
    const TSignalDeferral deferral;
    const int target = open(Target_.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (target < 0)
        return Fail(errno, false);
    struct stat st {};
    if (fstat(target, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int err = S_ISREG(st.st_mode) || st.st_mode == 0 ? errno : ENODEV;
        close(target);
        return Fail(err, false);
    }
    std::string backup;
    const int kept = CreateTemp(FolderOf(Target_) + "/" + TempPrefix(BaseOf(Target_)) + std::to_string(getpid()) + "-", backup);
    if (kept < 0) {
        const int err = errno;
        close(target);
        return Fail(err, true);
    }
    const auto dropBackup = [&] {
        close(kept);
        unlink(backup.c_str());
        UnregisterTemp(backup);
    };
    off_t oldSize = 0;
    int err = CopyContents(target, kept, oldSize);
    if (!err && fsync(kept) != 0)
        err = errno;
    if (err) {
        close(target);
        dropBackup();
        return Fail(err, false);
    }
    err = ReplaceContents(Fd_, target);
    if (err && ReplaceContents(kept, target) != 0) {
        // The old contents could not be written back: their copy stays, and the message names it.
        close(target);
        close(kept);
        UnregisterTemp(backup);
        return FailWith(err, FileWriteErrorMessage(Name_, err, false) + "\r\n" +
                                 Ansi("Прежнее содержимое файла сохранено в ") + FromLocalFileName(QFile::decodeName(backup.c_str())));
    }
    close(target);
    dropBackup();
    if (err)
        return Fail(err, false);
    Discard();
    return true;
}

bool TFileTarget::DiskFull() const
{
    // Below what a writer's buffer holds: its last write did not fit.
    constexpr uint64_t Room = 64 * 1024;
    struct statvfs fs {};
    const int ok = Fd_ >= 0 ? fstatvfs(Fd_, &fs) : statvfs(FolderOf(Target_).c_str(), &fs);
    return ok == 0 && uint64_t(fs.f_bavail) * fs.f_frsize < Room;
}

void TFileTarget::Discard()
{
    if (Fd_ >= 0) {
        close(Fd_);
        Fd_ = -1;
    }
    if (!Temp_.empty()) {
        unlink(Temp_.c_str());
        UnregisterTemp(Temp_);
        Temp_.clear();
    }
}

bool WriteFileSafely(const AnsiString &fileName, std::string_view bytes, AnsiString &error, TFileNaming naming)
{
    TFileTarget target(fileName, naming);
    bool ok = target.Open() && target.Write(bytes) && target.Commit();
    error = ok ? AnsiString() : target.Error();
    return ok;
}
