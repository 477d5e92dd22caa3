// White page images of the page device (Devices.h), three bytes a pixel, reused: at most a few
// exist at once, and one comes back when the last copy of it is dropped, painted white again
// there on all cores. Reused images cost no page faults and no fill on the drawing thread.
#pragma once

#include <QImage>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

class TPagePool {
public:
    // At most count images exist at once.
    explicit TPagePool(int count);
    // Images still out are freed when they come back.
    ~TPagePool();
    TPagePool(const TPagePool &) = delete;
    TPagePool &operator=(const TPagePool &) = delete;

    // How many images a pipeline of drawing and encoding may hold: two, one while drawing the
    // next page; one on two cores or fewer, or when memory is short.
    static int PipelineCount();
    // Bytes of one page image.
    static size_t PageBytes();

    // A white page image; waits while count images are out. Null when stopped or out of memory.
    QImage Take();
    // Ends every wait of Take, now and later.
    void Stop();

private:
    struct TState;
    struct TBack;
    // A buffer back from its image: white again for the next page, or freed when the pool is gone.
    static void GiveBack(const std::shared_ptr<TState> &state, uchar *buffer) noexcept;
    std::shared_ptr<TState> S_;
};
