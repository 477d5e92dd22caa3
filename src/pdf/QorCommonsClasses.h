// Small building blocks: the persistent root classes, pointer and object lists, the registry of
// compression algorithms with the LZ algorithm, and the objects freed at shutdown.
#pragma once

#include "pdf/QorCommonsText.h"

#include <cstddef>
#include <cstdint>
#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qor {

// Conversion failure of Assign/AssignTo ("Cannot assign a %s to a %s").
class EConvertError : public std::runtime_error {
public:
    explicit EConvertError(const std::string &message) : std::runtime_error(message) {}
};

// A re-entrant lock with up to seven values kept under it.
using TLockedValue = std::variant<std::monostate, int64_t, double, bool, std::string>;
class TPaddedLock {
public:
    static constexpr int kSlots = 7;
    void Lock()
    {
        cs_.lock();
        locked_ = true;
    }
    void UnLock()
    {
        locked_ = false;
        cs_.unlock();
    }
    bool IsLocked() const { return locked_; }
    // Slots 0..6; other slots are ignored. Raises the used count to slot + 1.
    void SetLockedValue(int slot, TLockedValue value);
    void SetLockedInt64(int slot, int64_t value) { SetLockedValue(slot, value); }
    TLockedValue LockedValue(int slot);
    int UsedCount() const { return used_; }

private:
    std::recursive_mutex cs_;
    bool locked_ = false;
    std::array<TLockedValue, kSlots> slots_;
    int used_ = 0;
};

// A lock record on the heap (Init on creation); FreeLock releases it and empties the variable.
TPaddedLock *NewLock();
void FreeLock(TPaddedLock *&lock);

class TQorPersistent {
public:
    virtual ~TQorPersistent() = default;
    virtual const char *ClassName() const { return "TQorPersistent"; }
    // Null source: "Cannot assign a nil to a <class>"; else source->AssignTo(*this).
    virtual void Assign(const TQorPersistent *source);

protected:
    virtual void AssignTo(TQorPersistent &dest) const; // raises
};

// With a lock of its own.
class TQorPersistentLock : public TQorPersistent {
public:
    const char *ClassName() const override { return "TQorPersistentLock"; }
    void Lock() const { lock_->Lock(); }
    void UnLock() const { lock_->UnLock(); }
    TPaddedLock &Safe() const { return *lock_; }

private:
    std::unique_ptr<TPaddedLock> lock_ = std::make_unique<TPaddedLock>();
};

// List of pointers (not owned).
class TQorList : public TQorPersistent {
public:
    const char *ClassName() const override { return "TQorList"; }
    int Count() const { return count_; }
    int Capacity() const { return int(items_.size()); }
    void *operator[](int i) const { return items_[size_t(i)]; }
    virtual int Add(void *item);
    virtual void Clear();
    // Removes index; with more than 64 items left and capacity above twice the count, the
    // capacity is cut to the count.
    virtual void Delete(int index);
    virtual int IndexOf(void *item) const;
    virtual bool Exists(void *item) const { return IndexOf(item) >= 0; }
    virtual int Remove(void *item);

protected:
    std::vector<void *> items_;
    int count_ = 0;
};

// Owning list of objects.
class TQorObjectList : public TQorList {
public:
    explicit TQorObjectList(bool ownObjects = true) : owns_(ownObjects) {}
    ~TQorObjectList() override;
    const char *ClassName() const override { return "TQorObjectList"; }
    // Items are TQorPersistent objects (this hides the pointer form of Add).
    int Add(TQorPersistent *obj) { return TQorList::Add(obj); }
    TQorPersistent *At(int i) const { return static_cast<TQorPersistent *>(items_[size_t(i)]); }
    void Clear() override;
    void ClearFromLast();
    void Delete(int index) override;

private:
    bool owns_;
};

// A compression algorithm with a one-byte id; creation registers it.
class TAlgoCompress : public TQorPersistent {
public:
    explicit TAlgoCompress(uint8_t id); // raises when the id is already registered
    ~TAlgoCompress() override;
    const char *ClassName() const override { return "TAlgoCompress"; }
    uint8_t AlgoID() const { return id_; }
    virtual uint32_t AlgoHash(uint32_t previousHash, const void *data, size_t len) const;
    virtual size_t CompressDestLen(size_t plainLen) const = 0;
    virtual size_t Compress(const void *plain, size_t len, void *dest) const = 0;
    virtual size_t DecompressDestLen(const void *compressed, size_t len) const = 0;
    virtual size_t Decompress(const void *compressed, size_t len, void *dest) const = 0;
    virtual size_t DecompressPartial(const void *compressed, size_t len, void *dest, size_t wanted,
                                     size_t destSize) const = 0;
    // Ids 0 and 1: the LZ algorithm; others searched in the registry; null when absent.
    static TAlgoCompress *Algo(uint8_t id);

protected:
    // For descendants: className names the new algorithm in the "already registered" message.
    TAlgoCompress(uint8_t id, const char *className);

private:
    uint8_t id_;
};

class TAlgoQorLZ : public TAlgoCompress {
public:
    TAlgoQorLZ() : TAlgoCompress(1, "TAlgoQorLZ") {}
    const char *ClassName() const override { return "TAlgoQorLZ"; }
    size_t CompressDestLen(size_t plainLen) const override;
    size_t Compress(const void *plain, size_t len, void *dest) const override;
    size_t DecompressDestLen(const void *compressed, size_t len) const override;
    size_t Decompress(const void *compressed, size_t len, void *dest) const override;
    size_t DecompressPartial(const void *compressed, size_t len, void *dest, size_t wanted,
                             size_t destSize) const override;
};

// The LZ algorithm, made on first use.
TAlgoCompress &AlgoQorLZ();

// Class name of an object; empty for null.
RawUTF8 ClassNameToUtf8(const TQorPersistent *obj);

// Objects freed at shutdown (from last to first).
TQorObjectList &GarbageCollector();
// Runs release at shutdown; releases run last recorded first, after the GarbageCollector objects.
void GarbageCollectorRecord(std::function<void()> release);
// Stores obj in var and records var: at shutdown the object it then holds is freed and var
// emptied. var must live until shutdown (a global or static variable).
template <class T>
void GarbageCollectorFreeAndNil(T *&var, T *obj)
{
    var = obj;
    T **place = &var;
    GarbageCollectorRecord([place] {
        delete *place;
        *place = nullptr;
    });
}

} // namespace qor
