// TRawUTF8List: an ordered list of UTF-8 strings, each with an optional attached object, with an
// optional no-duplicate rule (hashed lookups from 32 entries on), a change event and its own
// re-entrant lock.
#pragma once

#include "pdf/QorCommonsClasses.h"
#include "pdf/QorCommonsDate.h"
#include "pdf/QorCommonsHash.h"
#include "pdf/QorCommonsText.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <type_traits>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qor {

enum TRawUTF8ListFlag : uint8_t {
    fObjectsOwned = 1,  // attached objects are freed (through the list's deleter) with their entry
    fCaseSensitive = 2, // comparisons respect case (otherwise ASCII letters fold)
    fNoDuplicate = 4,   // a string occurs once; lookups hashed
};

class TRawUTF8List {
public:
    // Frees an attached object of an fObjectsOwned list.
    using TObjectDeleter = std::function<void(void *)>;
    using TNotifyEvent = std::function<void(TRawUTF8List &sender)>;

    explicit TRawUTF8List(uint8_t flags = 0, TObjectDeleter deleter = {});
    virtual ~TRawUTF8List();
    TRawUTF8List(const TRawUTF8List &) = delete;
    TRawUTF8List &operator=(const TRawUTF8List &) = delete;

    static constexpr char NameValueSeparator = '=';
    static constexpr const char *ClassName() { return "TRawUTF8List"; }

    int Count() const { return count_; }
    uint8_t Flags() const { return flags_; }
    bool CaseSensitive() const { return flags_ & fCaseSensitive; }
    bool NoDuplicate() const { return flags_ & fNoDuplicate; }
    virtual void SetCaseSensitive(bool value);

    // Appends; returns the index, or -1 when a fNoDuplicate list already holds the string. With
    // raiseIfExisting a duplicate raises EQorException "TRawUTF8List.Add duplicate [s]" (unless
    // the same non-null object is offered again: then its index is returned). With existingObject
    // given, a duplicate frees the offered object and hands back the one already attached.
    int Add(std::string_view s, bool raiseIfExisting = false);
    int AddObject(std::string_view s, void *obj, bool raiseIfExisting = false,
                  void **existingObject = nullptr);
    // fNoDuplicate lists only: obj in/out (see AddObject's existingObject).
    void AddObjectUnique(std::string_view s, void **obj);

    void Delete(int index);                       // out of range (negative too): ignored
    int Delete(std::string_view s);               // index deleted, or -1
    virtual int DeleteFromName(std::string_view name);
    virtual void Clear();
    void SetCapacity(int capacity);

    int IndexOf(std::string_view s) const;
    // First entry beginning, ASCII case-insensitively, with name + '='.
    int IndexOfName(std::string_view name) const;
    std::string Get(int index) const;             // empty when out of range
    const std::string &operator[](int index) const; // index must be in range
    void *ObjectAt(int index) const;              // null when out of range or none
    void *GetObjectFrom(std::string_view s) const;
    template <class T>
    T *ObjectAs(int index) const { return static_cast<T *>(ObjectAt(index)); }

    // Entries separated by CR LF (a trailing separator adds no empty entry).
    void SetText(std::string_view text) { SetTextPtr(text, "\r\n"); }
    void SetTextPtr(std::string_view text, std::string_view separator);
    // Entries joined, each followed by CR LF.
    std::string GetText() const;

    void BeginUpdate();
    void EndUpdate();
    TNotifyEvent OnChange;

protected:
    virtual void Changed();

private:
    void DeleteAt(int index);
    std::string Key(std::string_view s) const;
    void EnsureHash() const;
    int Find(std::string_view s) const;

    mutable std::recursive_mutex lock_;
    std::vector<std::string> list_;
    std::vector<void *> objects_;
    int count_ = 0;
    uint8_t flags_;
    bool changePending_ = false;
    int updateDepth_ = 0;
    TNotifyEvent savedOnChange_;
    TObjectDeleter deleter_;
    mutable std::unordered_map<std::string, int> hash_; // key -> index
    mutable bool hashValid_ = false;
};

// Key hashing of TQorDictionary: the key type's own hash when it has one, else its raw bytes
// through the default hasher (seed 0); likewise its own equality, else byte-wise equality.
template <class K>
struct TDictionaryKeyHash {
    size_t operator()(const K &k) const
    {
        if constexpr (requires { std::hash<K>{}(k); })
            return std::hash<K>{}(k);
        else
            return DefaultHasher(0, &k, sizeof k);
    }
};
template <class K>
struct TDictionaryKeyEqual {
    bool operator()(const K &a, const K &b) const
    {
        if constexpr (requires { bool(a == b); })
            return a == b;
        else
            return std::memcmp(&a, &b, sizeof a) == 0;
    }
};

// Thread-safe key/value store: keys and values in two parallel arrays (value i belongs to key i),
// keys found through a hash index, optional expiry per entry (refreshed on lookup). String keys
// may be compared without regard to ASCII case.
template <class TKey, class TValue>
class TQorDictionary : public TQorPersistentLock {
public:
    explicit TQorDictionary(bool keyCaseInsensitive = false, uint32_t timeOutSeconds = 0,
                            TAlgoCompress *compressor = nullptr)
        : caseInsensitive_(keyCaseInsensitive), timeOutSeconds_(timeOutSeconds),
          compressor_(compressor ? compressor : &AlgoQorLZ())
    {
    }
    const char *ClassName() const override { return "TQorDictionary"; }

    // Index of the new entry, or -1 when the key is present (nothing changes then).
    int Add(const TKey &key, const TValue &value)
    {
        std::lock_guard<TQorDictionary> guard(*this);
        const auto [it, added] = index_.emplace(HashKey(key), int(keys_.size()));
        if (!added)
            return -1;
        keys_.push_back(key);
        values_.push_back(value);
        if (timeOutSeconds_)
            timeOuts_.push_back(Now() + timeOutSeconds_);
        return it->second;
    }
    // Index of the key or -1; with refresh and a time-out the entry's expiry moves to now + time-out.
    int FindIndex(const TKey &key, bool refresh = false)
    {
        std::lock_guard<TQorDictionary> guard(*this);
        const auto it = index_.find(HashKey(key));
        if (it == index_.end())
            return -1;
        if (refresh && timeOutSeconds_)
            timeOuts_[size_t(it->second)] = Now() + timeOutSeconds_;
        return it->second;
    }
    TValue *FindValue(const TKey &key, bool refresh = false, int *index = nullptr)
    {
        std::lock_guard<TQorDictionary> guard(*this);
        const int i = FindIndex(key, refresh);
        if (index)
            *index = i;
        return i < 0 ? nullptr : &values_[size_t(i)];
    }
    int Count() const { return int(keys_.size()); }
    const TKey &KeyAt(int i) const { return keys_.at(size_t(i)); }
    // Expiry of entry i in units of 1024 ms of the tick counter (0 without time-out).
    uint32_t TimeOutAt(int i) const { return timeOutSeconds_ ? timeOuts_.at(size_t(i)) : 0; }
    TAlgoCompress &Compressor() const { return *compressor_; }

    // std::lock_guard support.
    void lock() const { Lock(); }
    void unlock() const { UnLock(); }

private:
    static uint32_t Now() { return uint32_t(GetTickCount64Compat() >> 10); }
    TKey HashKey(const TKey &key) const
    {
        if constexpr (std::is_same_v<TKey, std::string>)
            return caseInsensitive_ ? UpperCaseAscii(key) : key;
        else
            return key;
    }

    bool caseInsensitive_;
    uint32_t timeOutSeconds_;
    TAlgoCompress *compressor_;
    std::vector<TKey> keys_;
    std::vector<TValue> values_;
    std::vector<uint32_t> timeOuts_;
    std::unordered_map<TKey, int, TDictionaryKeyHash<TKey>, TDictionaryKeyEqual<TKey>> index_;
};

} // namespace qor
