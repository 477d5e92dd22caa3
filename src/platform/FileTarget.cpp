#include "platform/FileTarget.h"

#include "platform/Paths.h"

#include <QFile>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <utility>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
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

extern "C" void RemoveTempsAndTerminate(int sig)
{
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
        return head + Ansi("нельзя записать (ошибка ") + std::to_string(err) + ")";
    }
}

TFileTarget::TFileTarget(const AnsiString &fileName, TFileNaming naming) : Name_(fileName), Naming_(naming) {}

TFileTarget::~TFileTarget() { Discard(); }

bool TFileTarget::Fail(int err, bool creating)
{
    Errno_ = err;
    Error_ = FileWriteErrorMessage(Name_, err, creating);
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
    if (Exists_) {
        if (S_ISDIR(st.st_mode))
            return Fail(EISDIR, false);
        if (access(Target_.c_str(), W_OK) != 0)
            return Fail(errno, false);
        // EBUSY: another program holds a lock on it
        if (const int err = LocalFileBusyError(QFile::decodeName(Target_.c_str()), true))
            return Fail(err, false);
        Mode_ = unsigned(st.st_mode) & 07777u;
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
    // The data on the disk before the name points at it; then the name itself.
    if (fchmod(Fd_, Exists_ ? Mode_ : CreationMode()) != 0 || fsync(Fd_) != 0)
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
