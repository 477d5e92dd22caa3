/*
 * Keeps values under a lock, holds pointers in lists that may own their objects, registers
 * compression algorithms by id and frees recorded objects at shutdown. An algorithm enters the
 * registry in its constructor and leaves it in its destructor, and lookups go through the same
 * mutex. The LZ algorithm is made before any other one is registered. The registry and the
 * shutdown record are function statics, built on first use, so they are ready even for callers
 * that run during static initialization.
 */
#include "pdf/QorCommonsClasses.h"

#include "pdf/QorCommonsHash.h"
#include "pdf/QorCommonsSort.h"
#include "pdf/QorLZ.h"

#include <algorithm>

namespace qor {

void TPaddedLock::SetLockedValue(int slot, TLockedValue value)
{
    if (slot < 0 || slot >= kSlots)
        return;
    Lock();
    slots_[size_t(slot)] = std::move(value);
    // The used count only grows. Setting slot 3 first makes it 4, and slots 0 to 2 then read as
    // empty values.
    if (used_ <= slot)
        used_ = slot + 1;
    UnLock();
}

TLockedValue TPaddedLock::LockedValue(int slot)
{
    if (slot < 0 || slot >= used_)
        return {};
    Lock();
    // Copied while the lock is held, so the caller's value is unaffected by later writes to the
    // slot.
    TLockedValue v = slots_[size_t(slot)];
    UnLock();
    return v;
}

TPaddedLock *NewLock()
{
    return new TPaddedLock;
}

void FreeLock(TPaddedLock *&lock)
{
    delete lock;
    lock = nullptr;
}

void TQorPersistent::Assign(const TQorPersistent *source)
{
    if (!source)
        throw EConvertError(std::string("Cannot assign a nil to a ") + ClassName());
    // The source decides whether it can fill this object; a class that does not override AssignTo
    // ends in the error below.
    source->AssignTo(*this);
}

void TQorPersistent::AssignTo(TQorPersistent &dest) const
{
    throw EConvertError(std::string("Cannot assign a ") + ClassName() + " to a " + dest.ClassName());
}

// ---------------------------------------------------------------------------------------------

int TQorList::Add(void *item)
{
    // The vector's size is the capacity and count_ the part in use, so it grows only when both are
    // equal.
    if (size_t(count_) == items_.size())
        items_.resize(NextGrow(items_.size()));
    items_[size_t(count_)] = item;
    return count_++;
}

void TQorList::Clear()
{
    // Swapping with an empty vector gives the memory back, which clear() need not do.
    std::vector<void *>().swap(items_);
    count_ = 0;
}

void TQorList::Delete(int index)
{
    if (index < 0 || index >= count_)
        return;
    items_.erase(items_.begin() + index);
    --count_;
    // The erase has already shortened the vector by one. Deleting from 100 items with capacity 200
    // leaves 199 slots for 99 items; 199 > 198, so the capacity drops to 99.
    if (count_ > 64 && int(items_.size()) > 2 * count_) {
        items_.resize(size_t(count_));
        items_.shrink_to_fit();
    } else {
        items_.push_back(nullptr); // keep the capacity
    }
}

int TQorList::IndexOf(void *item) const
{
    for (int i = 0; i < count_; ++i)
        if (items_[size_t(i)] == item)
            return i;
    return -1;
}

int TQorList::Remove(void *item)
{
    const int i = IndexOf(item);
    // Delete is virtual, so an owning list also frees the object. Only the first match is removed.
    if (i >= 0)
        Delete(i);
    return i;
}

TQorObjectList::~TQorObjectList()
{
    // The base class drops only the pointers, so owned objects have to be deleted here.
    Clear();
}

void TQorObjectList::Clear()
{
    if (owns_)
        for (int i = 0; i < count_; ++i)
            delete static_cast<TQorPersistent *>(items_[size_t(i)]);
    TQorList::Clear();
}

// Deletes in reverse order, so objects added later go before the earlier ones they may refer to.
void TQorObjectList::ClearFromLast()
{
    if (owns_)
        for (int i = count_ - 1; i >= 0; --i)
            delete static_cast<TQorPersistent *>(items_[size_t(i)]);
    TQorList::Clear();
}

void TQorObjectList::Delete(int index)
{
    if (index < 0 || index >= count_)
        return;
    // The object must go while its pointer is still in the list, hence the range check here ahead
    // of the base method's own.
    if (owns_)
        delete static_cast<TQorPersistent *>(items_[size_t(index)]);
    TQorList::Delete(index);
}

// ---------------------------------------------------------------------------------------------
// Compression algorithms

namespace {

struct TAlgoRegistry {
    std::mutex lock;
    std::vector<TAlgoCompress *> list; // not owning: each algorithm unregisters itself
};

TAlgoRegistry &Registry()
{
    // The constructor of an algorithm calls this, so the registry is complete before a static
    // algorithm is and is destroyed after it; the algorithm's destructor can still unregister.
    static TAlgoRegistry r;
    return r;
}

} // namespace

TAlgoCompress::TAlgoCompress(uint8_t id) : TAlgoCompress(id, "TAlgoCompress") {}

namespace {
// Set while the LZ algorithm itself is being made.
thread_local bool makingAlgoQorLZ = false;
} // namespace

TAlgoCompress::TAlgoCompress(uint8_t id, const char *className) : id_(id)
{
    // The LZ algorithm is always registered first, as at library start-up.
    if (!makingAlgoQorLZ)
        AlgoQorLZ();
    TAlgoRegistry &r = Registry();
    // Taken only after the LZ algorithm exists, because its constructor locks this same
    // non-recursive mutex.
    std::lock_guard<std::mutex> guard(r.lock);
    for (TAlgoCompress *a : r.list)
        if (a->id_ == id)
            throw EQorException(FormatUTF8("%.Create: AlgoID=% already registered by %", className, int(id),
                                           a->ClassName()));
    r.list.push_back(this);
}

TAlgoCompress::~TAlgoCompress()
{
    TAlgoRegistry &r = Registry();
    std::lock_guard<std::mutex> guard(r.lock);
    r.list.erase(std::remove(r.list.begin(), r.list.end(), this), r.list.end());
}

uint32_t TAlgoCompress::AlgoHash(uint32_t previousHash, const void *data, size_t len) const
{
    return Crc32c(previousHash, data, len);
}

TAlgoCompress *TAlgoCompress::Algo(uint8_t id)
{
    if (id <= 1)
        return &AlgoQorLZ();
    TAlgoRegistry &r = Registry();
    std::lock_guard<std::mutex> guard(r.lock);
    for (TAlgoCompress *a : r.list)
        if (a->id_ == id)
            return a;
    return nullptr;
}

size_t TAlgoQorLZ::CompressDestLen(size_t plainLen) const { return LzCompressDestLen(plainLen); }
size_t TAlgoQorLZ::Compress(const void *plain, size_t len, void *dest) const { return LzCompress(plain, len, dest); }
size_t TAlgoQorLZ::DecompressDestLen(const void *compressed, size_t len) const
{
    return LzDecompressDestLen(compressed, len);
}
size_t TAlgoQorLZ::Decompress(const void *compressed, size_t len, void *dest) const
{
    return LzDecompress(compressed, len, dest);
}
size_t TAlgoQorLZ::DecompressPartial(const void *compressed, size_t len, void *dest, size_t wanted,
                                     size_t destSize) const
{
    // The smaller limit wins: 1000 bytes wanted with room for 400 decompresses at most 400.
    return LzDecompressPartial(compressed, len, dest, std::min(wanted, destSize));
}

TAlgoCompress &AlgoQorLZ()
{
    static TAlgoQorLZ *const algo = [] {
        makingAlgoQorLZ = true;
        try {
            static TAlgoQorLZ lz;
            makingAlgoQorLZ = false;
            return &lz;
        } catch (...) {
            // The flag is reset on failure too; the static then stays unset, and the next call
            // tries again.
            makingAlgoQorLZ = false;
            throw;
        }
    }();
    return *algo;
}

TFormatArg::TFormatArg(const TQorPersistent *obj)
    : kind_(Kind::Text), s_(obj ? std::string_view(obj->ClassName()) : std::string_view())
{
}

RawUTF8 ClassNameToUtf8(const TQorPersistent *obj)
{
    return obj ? RawUTF8(obj->ClassName()) : RawUTF8();
}

// ---------------------------------------------------------------------------------------------
// Shutdown

namespace {

struct TShutdown {
    std::mutex lock;
    TQorObjectList objects;
    std::vector<std::function<void()>> releases;
    ~TShutdown()
    {
        // Done explicitly for the reverse order; the list's own destructor would delete from the
        // first, but finds it empty by then.
        objects.ClearFromLast();
        for (auto it = releases.rbegin(); it != releases.rend(); ++it)
            (*it)();
    }
};

TShutdown &Shutdown()
{
    static TShutdown s;
    return s;
}

} // namespace

TQorObjectList &GarbageCollector()
{
    return Shutdown().objects;
}

void GarbageCollectorRecord(std::function<void()> release)
{
    TShutdown &s = Shutdown();
    // The mutex guards the releases only; the list returned by GarbageCollector is used without
    // it.
    std::lock_guard<std::mutex> guard(s.lock);
    s.releases.push_back(std::move(release));
}

} // namespace qor
