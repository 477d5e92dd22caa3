#include "platform/Process.h"

#include "platform/Paths.h"
#include "platform/ProgramFolder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSemaphore>
#include <QStandardPaths>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

namespace {

QString ProgramName(const AnsiString &program)
{
    if (program.find('/') != AnsiString::npos || program.find('\\') != AnsiString::npos)
        return LocalFileName(program);
    return ToQStringRaw(program);
}

QStringList Arguments(const std::vector<AnsiString> &args)
{
    QStringList list;
    for (const auto &a : args)
        list << ToQStringRaw(a);
    return list;
}

std::string Bytes(const QByteArray &b)
{
    return std::string(b.constData(), size_t(b.size()));
}

// Starts the program with its input written and closed; false with r.Error set when it could not
// be started.
bool Start(QProcess &p, TProcessResult &r, const AnsiString &program, const std::vector<AnsiString> &args,
           int timeoutMs, const AnsiString &workDir, const std::string &stdinData)
{
    if (!workDir.empty())
        p.setWorkingDirectory(LocalFileName(workDir));
    // The program ends with this process, also when it is killed: nothing outlives it.
    const pid_t parent = getpid();
    p.setChildProcessModifier([parent] {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) // gone before the request was made
            _exit(127);
    });
    p.start(ProgramName(program), Arguments(args));
    if (!p.waitForStarted(timeoutMs < 0 ? -1 : std::max(timeoutMs, 1000))) {
        r.Error = FromQStringRaw(p.errorString());
        return false;
    }
    r.Started = true;
    if (!stdinData.empty())
        p.write(stdinData.data(), qint64(stdinData.size()));
    p.closeWriteChannel();
    return true;
}

// Waits for the end of a process that was killed or has ended, and takes its output and status.
void Finish(QProcess &p, TProcessResult &r)
{
    if (p.state() != QProcess::NotRunning)
        p.waitForFinished(-1);
    r.StdOut = Bytes(p.readAllStandardOutput());
    r.StdErr = Bytes(p.readAllStandardError());
    const bool stopped = r.TimedOut || r.Cancelled;
    if (r.Cancelled)
        r.Error = "cancelled";
    else if (r.TimedOut)
        r.Error = "timed out";
    if (p.exitStatus() == QProcess::CrashExit)
        r.Crashed = true;
    else if (!stopped)
        r.ExitCode = p.exitCode();
    if (r.Crashed && !stopped)
        r.Error = "crashed";
}

} // namespace

TProcessResult RunProcess(const AnsiString &program, const std::vector<AnsiString> &args, int timeoutMs,
                          const AnsiString &workDir, const std::string &stdinData)
{
    TProcessResult r;
    QProcess p;
    if (!Start(p, r, program, args, timeoutMs, workDir, stdinData))
        return r;
    if (!p.waitForFinished(timeoutMs < 0 ? -1 : timeoutMs)) {
        r.TimedOut = true;
        p.kill();
    }
    Finish(p, r);
    return r;
}

TProcessResult RunProcessResponsive(const AnsiString &program, const std::vector<AnsiString> &args,
                                    const TProcessRun &run)
{
    TProcessResult r;
    QProcess p;
    if (!Start(p, r, program, args, run.TimeoutMs, run.WorkDir, run.StdinData))
        return r;
    QElapsedTimer clock;
    clock.start();
    const int poll = std::max(run.PollMs, 1);
    // True when the run must stop: the caller cancelled it or its time is up.
    auto stopRequested = [&] {
        if (run.Cancel && run.Cancel())
            r.Cancelled = true;
        else if (run.TimeoutMs >= 0 && clock.elapsed() >= run.TimeoutMs)
            r.TimedOut = true;
        else
            return false;
        p.kill();
        return true;
    };
    if (QCoreApplication::instance()) {
        QEventLoop loop;
        QTimer timer;
        timer.setInterval(poll);
        QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
        QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
            if (p.state() == QProcess::NotRunning || stopRequested())
                loop.quit();
        });
        timer.start();
        if (p.state() != QProcess::NotRunning)
            loop.exec();
    } else {
        while (!p.waitForFinished(poll) && p.state() != QProcess::NotRunning && !stopRequested()) {
        }
    }
    Finish(p, r);
    return r;
}

bool StartDetached(const AnsiString &program, const std::vector<AnsiString> &args, const AnsiString &workDir,
                   AnsiString *error)
{
    QProcess p;
    p.setProgram(ProgramName(program));
    p.setArguments(Arguments(args));
    if (!workDir.empty())
        p.setWorkingDirectory(LocalFileName(workDir));
    p.setStandardInputFile(QProcess::nullDevice());
    qint64 pid = 0;
    if (p.startDetached(&pid))
        return true;
    if (error)
        *error = FromQStringRaw(p.errorString());
    return false;
}

AnsiString GhostscriptExecutable()
{
    QFileInfo shipped(LocalFileName(GsFilesFolder() + "gs"));
    if (shipped.isFile() && shipped.isExecutable())
        return FromLocalFileName(shipped.absoluteFilePath());
    return FromLocalFileName(QStandardPaths::findExecutable(QStringLiteral("gs")));
}

unsigned UsableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return unsigned(std::max(1, CPU_COUNT(&set)));
    return std::max(1u, std::thread::hardware_concurrency());
}

namespace {

// The first number in a small text file (a /proc or /sys entry) after the given label; nullopt
// when the file or the label is missing or the value is no number ("max").
std::optional<uint64_t> NumberIn(const char *path, std::string_view label = {})
{
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    char buf[8192];
    size_t len = 0;
    for (ssize_t n; len < sizeof buf - 1 && (n = read(fd, buf + len, sizeof buf - 1 - len)) > 0;)
        len += size_t(n);
    close(fd);
    std::string_view text(buf, len);
    size_t at = 0;
    if (!label.empty()) {
        at = text.find(label);
        if (at == std::string_view::npos)
            return std::nullopt;
        at += label.size();
    }
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
        ++at;
    uint64_t v = 0;
    const auto r = std::from_chars(text.data() + at, text.data() + text.size(), v);
    if (r.ec != std::errc())
        return std::nullopt;
    return v;
}

// The process's control group (version 2) folder, from /proc/self/cgroup ("0::/path").
std::string CgroupFolder()
{
    QFile f(QStringLiteral("/proc/self/cgroup"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("0::"))
            return "/sys/fs/cgroup" + line.mid(3).toStdString();
    return {};
}

} // namespace

uint64_t AvailableMemory()
{
    uint64_t left = UINT64_MAX;
    struct rlimit as {};
    if (getrlimit(RLIMIT_AS, &as) == 0 && as.rlim_cur != RLIM_INFINITY) {
        const uint64_t used = NumberIn("/proc/self/status", "VmSize:").value_or(0) * 1024;
        left = std::min<uint64_t>(left, as.rlim_cur > used ? as.rlim_cur - used : 0);
    }
    static const std::string cgroup = CgroupFolder();
    if (!cgroup.empty()) {
        const std::optional<uint64_t> max = NumberIn((cgroup + "/memory.max").c_str());
        const std::optional<uint64_t> now = NumberIn((cgroup + "/memory.current").c_str());
        if (max && now)
            left = std::min<uint64_t>(left, *max > *now ? *max - *now : 0);
    }
    if (const std::optional<uint64_t> free = NumberIn("/proc/meminfo", "MemAvailable:"))
        left = std::min<uint64_t>(left, *free * 1024);
    return left;
}

namespace {

// Stack of a helper of RunParts.
constexpr size_t kPartStack = size_t(2) << 20;

// A thread with a stack of kPartStack that runs one part; Start is false when none began.
class TPartThread {
public:
    TPartThread(const std::function<void(unsigned)> &run, unsigned part) : Run_(run), Part_(part) {}
    TPartThread(const TPartThread &) = delete;
    TPartThread &operator=(const TPartThread &) = delete;
    ~TPartThread() { Join(); }
    bool Start()
    {
        pthread_attr_t attr;
        if (pthread_attr_init(&attr) != 0)
            return false;
        pthread_attr_setstacksize(&attr, kPartStack);
        Started_ = pthread_create(&Thread_, &attr, &TPartThread::Body, this) == 0;
        pthread_attr_destroy(&attr);
        return Started_;
    }
    void Join()
    {
        if (Started_)
            pthread_join(Thread_, nullptr);
        Started_ = false;
    }

private:
    static void *Body(void *self)
    {
        auto *t = static_cast<TPartThread *>(self);
        t->Run_(t->Part_);
        return nullptr;
    }
    const std::function<void(unsigned)> &Run_;
    unsigned Part_;
    pthread_t Thread_{};
    bool Started_ = false;
};

} // namespace

void RunParts(unsigned count, const std::function<void(unsigned part)> &part)
{
    std::exception_ptr failure;
    std::mutex failureMutex;
    const std::function<void(unsigned)> run = [&](unsigned k) noexcept {
        try {
            part(k);
        } catch (...) {
            std::lock_guard<std::mutex> lock(failureMutex);
            if (!failure)
                failure = std::current_exception();
        }
    };
    std::vector<std::unique_ptr<TPartThread>> helpers;
    unsigned started = 1; // parts 1 .. started - 1 run on helpers
    try {
        helpers.reserve(count > 1 ? count - 1 : 0);
        for (; started < count; ++started) {
            helpers.push_back(std::make_unique<TPartThread>(run, started));
            if (!helpers.back()->Start()) {
                helpers.pop_back();
                break;
            }
        }
    } catch (...) { // no further thread: the remaining parts run here
    }
    if (count > 0)
        run(0);
    for (unsigned k = started; k < count; ++k)
        run(k);
    for (auto &t : helpers)
        t->Join();
    if (failure)
        std::rethrow_exception(failure);
}

void KeepHeapCompact()
{
    static const bool done = [] {
        struct rlimit as {};
        const bool limited = getrlimit(RLIMIT_AS, &as) == 0 && as.rlim_cur != RLIM_INFINITY;
        return mallopt(M_ARENA_MAX, limited ? 1 : 2) != 0 && mallopt(M_MMAP_THRESHOLD, 1 << 20) != 0;
    }();
    (void)done;
}

namespace {

std::mutex DrawingMutex;
int DrawingDepth = 0;
int SavedExpiry = 0, SavedMaxThreads = 0;
unsigned SavedStack = 0;

// A thread of the pool is a stack of this size and little more: fills and conversions keep
// their buffers small.
constexpr unsigned kPoolStack = 1u << 20;
// Left free after a thread is started: its first allocations and those of the drawing.
constexpr uint64_t kPoolMargin = 32u << 20;

// Whether a thread with a pool thread's stack starts now. Its stack, kept by the C library for
// the next thread of that size, serves the pool thread started after it.
bool PoolThreadStarts()
{
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0)
        return false;
    pthread_attr_setstacksize(&attr, kPoolStack);
    pthread_t thread;
    const int rc = pthread_create(&thread, &attr, [](void *) -> void * { return nullptr; }, nullptr);
    pthread_attr_destroy(&attr);
    if (rc != 0)
        return false;
    pthread_join(thread, nullptr);
    return true;
}

// Starts up to `wanted` threads in the pool, one after another: each holds its thread until all
// have begun, so that as many run at once. A thread that does not begin
// in time ends the starting: one that could not be started never begins, and its slot stays
// taken (counted as active), so the pool never starts another in its place.
void StartPoolThreads(QThreadPool &pool, int wanted)
{
    struct TGate {
        QSemaphore Begun, Go;
    };
    auto gate = std::make_shared<TGate>();
    const int taken = pool.activeThreadCount(); // slots of threads lost before, when nothing draws
    int begun = 0;
    while (begun < wanted && AvailableMemory() >= kPoolStack + kPoolMargin && PoolThreadStarts()) {
        pool.setMaxThreadCount(taken + begun + 1);
        pool.start([gate] {
            gate->Begun.release();
            gate->Go.acquire();
        });
        if (!gate->Begun.tryAcquire(1, 5000))
            break;
        ++begun;
    }
    gate->Go.release(wanted);
}

} // namespace

TDrawingThreads::TDrawingThreads()
{
    KeepHeapCompact(); // before the pool's threads take arenas of their own
    std::lock_guard<std::mutex> lock(DrawingMutex);
    if (DrawingDepth++ > 0)
        return;
    QThreadPool *pool = QThreadPool::globalInstance();
    SavedExpiry = pool->expiryTimeout();
    SavedMaxThreads = pool->maxThreadCount();
    SavedStack = pool->stackSize();
    pool->setExpiryTimeout(-1); // a thread once started stays
    pool->setStackSize(kPoolStack);
    const int wanted = std::clamp(std::min(QThread::idealThreadCount(), int(UsableCores())), 1, 64);
    StartPoolThreads(*pool, wanted);
}

TDrawingThreads::~TDrawingThreads()
{
    std::lock_guard<std::mutex> lock(DrawingMutex);
    if (--DrawingDepth > 0)
        return;
    QThreadPool *pool = QThreadPool::globalInstance();
    pool->setStackSize(SavedStack);
    pool->setMaxThreadCount(SavedMaxThreads);
    pool->setExpiryTimeout(SavedExpiry);
}
