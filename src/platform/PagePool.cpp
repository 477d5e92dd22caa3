#include "platform/PagePool.h"

#include "platform/Devices.h"
#include "platform/Process.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr int kLine = (PageDevice.Width * 3 + 3) & ~3;
constexpr size_t kBytes = size_t(kLine) * size_t(PageDevice.Height);

// Paints a page buffer white on all cores (also when it is given back by an image being freed,
// where nothing may be thrown).
void Whiten(uchar *buffer, size_t bytes) noexcept
{
    const unsigned n = std::clamp<unsigned>(UsableCores(), 1, 8);
    const size_t part = (bytes / n + 4095) & ~size_t(4095);
    try {
        RunParts(n, [=](unsigned k) {
            if (part * k < bytes)
                std::memset(buffer + part * k, 0xFF, std::min(part, bytes - part * k));
        });
    } catch (...) { // not even the parts' list: all of it here
        std::memset(buffer, 0xFF, bytes);
    }
}

} // namespace

struct TPagePool::TState {
    explicit TState(int count) : Count(count) { Free.reserve(size_t(count)); }
    ~TState()
    {
        for (uchar *b : Free)
            std::free(b);
    }
    const int Count;
    int Made = 0;
    bool Stop = false;
    bool Closed = false;    // the pool is gone: buffers coming back are freed
    std::vector<uchar *> Free; // never grows beyond Count (nothing may be thrown on the way back)
    std::mutex Mutex;
    std::condition_variable Changed;
};

struct TPagePool::TBack {
    std::shared_ptr<TState> State;
    uchar *Buffer;
};

void TPagePool::GiveBack(const std::shared_ptr<TState> &state, uchar *buffer) noexcept
{
    TState &s = *state;
    std::unique_lock<std::mutex> lock(s.Mutex);
    if (s.Closed) {
        lock.unlock();
        std::free(buffer);
        return;
    }
    lock.unlock();
    Whiten(buffer, kBytes);
    lock.lock();
    s.Free.push_back(buffer);
    lock.unlock();
    s.Changed.notify_all();
}

TPagePool::TPagePool(int count) : S_(std::make_shared<TState>(std::max(count, 1))) {}

TPagePool::~TPagePool()
{
    std::lock_guard<std::mutex> lock(S_->Mutex);
    S_->Closed = true;
    S_->Stop = true;
    S_->Changed.notify_all();
}

int TPagePool::PipelineCount()
{
    return UsableCores() <= 2 || AvailableMemory() / 4 < kBytes ? 1 : 2;
}

size_t TPagePool::PageBytes()
{
    return kBytes;
}

QImage TPagePool::Take()
{
    TState &s = *S_;
    std::unique_lock<std::mutex> lock(s.Mutex);
    s.Changed.wait(lock, [&] { return !s.Free.empty() || s.Made < s.Count || s.Stop; });
    if (s.Stop)
        return {};
    uchar *buffer = nullptr;
    if (!s.Free.empty()) {
        buffer = s.Free.back();
        s.Free.pop_back();
    } else {
        buffer = static_cast<uchar *>(std::malloc(kBytes));
        if (!buffer)
            return {};
        ++s.Made;
        lock.unlock();
        Whiten(buffer, kBytes);
    }
    if (lock.owns_lock())
        lock.unlock();
    TBack *back = new (std::nothrow) TBack{S_, buffer};
    QImage image;
    if (back)
        image = QImage(buffer, PageDevice.Width, PageDevice.Height, kLine, QImage::Format_RGB888,
                       [](void *info) {
                           auto *b = static_cast<TBack *>(info);
                           GiveBack(b->State, b->Buffer);
                           delete b;
                       },
                       back);
    if (image.isNull()) { // no room for the image's own data: the buffer waits for the next try
        delete back;
        GiveBack(S_, buffer);
    }
    return image;
}

void TPagePool::Stop()
{
    {
        std::lock_guard<std::mutex> lock(S_->Mutex);
        S_->Stop = true;
    }
    S_->Changed.notify_all();
}
