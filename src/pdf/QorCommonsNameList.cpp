/*
 * Keeps an ordered list of strings, each with an optional object pointer, behind a recursive lock.
 * The string vector's size is the capacity, while a separate count says how many slots are in use.
 * Lookups go through one search routine, which scans short lists and uses a hash built on demand
 * for long lists without duplicates; edits that move entries or alter the comparison rule
 * invalidate that hash. Changes are reported to a handler, and an update block holds the lock and
 * merges its notifications into one.
 */
#include "pdf/QorCommonsNameList.h"

#include "pdf/QorCommonsSort.h"

namespace qor {

namespace {
constexpr int kHashThreshold = 32; // shorter lists are scanned
}

TRawUTF8List::TRawUTF8List(uint8_t flags, TObjectDeleter deleter) : flags_(flags), deleter_(std::move(deleter)) {}

TRawUTF8List::~TRawUTF8List()
{
    // Cleared first so that the notification sent by SetCapacity cannot reach a handler with a
    // list being destroyed.
    OnChange = nullptr;
    SetCapacity(0);
}

void TRawUTF8List::Changed()
{
    if (!OnChange)
        return;
    try {
        OnChange(*this);
    } catch (...) {
        // a failing handler never breaks the list
    }
}

// Hash keys are folded to upper case unless the list is case-sensitive, so building, adding to and
// searching the hash must all go through here.
std::string TRawUTF8List::Key(std::string_view s) const
{
    return CaseSensitive() ? std::string(s) : UpperCaseAscii(s);
}

void TRawUTF8List::EnsureHash() const
{
    if (hashValid_)
        return;
    hash_.clear();
    hash_.reserve(size_t(count_));
    for (int i = 0; i < count_; ++i)
        hash_.emplace(Key(list_[size_t(i)]), i);
    hashValid_ = true;
}

// Returns the index or -1; callers hold the lock, since the search may rebuild the hash.
int TRawUTF8List::Find(std::string_view s) const
{
    if (NoDuplicate() && count_ >= kHashThreshold) {
        EnsureHash();
        const auto it = hash_.find(Key(s));
        return it == hash_.end() ? -1 : it->second;
    }
    for (int i = 0; i < count_; ++i) {
        const std::string &e = list_[size_t(i)];
        if (CaseSensitive() ? e == s : (e.size() == s.size() && StrCompare(e, s) == 0))
            return i;
    }
    return -1;
}

void TRawUTF8List::SetCaseSensitive(bool value)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (value == CaseSensitive())
        return;
    flags_ = uint8_t(value ? flags_ | fCaseSensitive : flags_ & ~fCaseSensitive);
    // The stored keys were made under the previous case rule.
    hashValid_ = false;
    Changed();
}

int TRawUTF8List::Add(std::string_view s, bool raiseIfExisting)
{
    return AddObject(s, nullptr, raiseIfExisting);
}

// Returns the new index. In a list without duplicates, a known string gives its index if obj is
// the object already attached, otherwise -1 or an exception.
int TRawUTF8List::AddObject(std::string_view s, void *obj, bool raiseIfExisting, void **existingObject)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (NoDuplicate()) {
        const int i = Find(s);
        if (i >= 0) {
            void *attached = ObjectAt(i);
            if (obj && obj == attached)
                return i;
            if (existingObject) {
                // The caller gets the attached object in place of its own, so the rejected one is
                // released here and must not be used afterwards.
                if (obj && obj != attached && deleter_)
                    deleter_(obj);
                *existingObject = attached;
            }
            if (raiseIfExisting)
                throw EQorException(FormatUTF8("%.Add duplicate [%]", ClassName(), s));
            return -1;
        }
    }
    if (size_t(count_) == list_.size())
        list_.resize(NextGrow(list_.size()));
    const int result = count_;
    list_[size_t(result)].assign(s);
    ++count_;
    // The object array is created only at the first non-null object. With capacity 8, a first
    // object on the third string makes 8 null slots and fills slot 2.
    if (!objects_.empty() || obj) {
        if (objects_.size() <= size_t(result))
            objects_.resize(list_.size(), nullptr);
        objects_[size_t(result)] = obj;
    }
    // Appending moves no index, so a valid hash is extended instead of rebuilt.
    if (NoDuplicate() && hashValid_)
        hash_.emplace(Key(s), result);
    if (OnChange)
        Changed();
    return result;
}

void TRawUTF8List::AddObjectUnique(std::string_view s, void **obj)
{
    if (NoDuplicate() && obj)
        AddObject(s, *obj, false, obj);
}

// Needs the lock held and an index within 0 to count_ - 1; strings and objects shift together so
// that they stay paired.
void TRawUTF8List::DeleteAt(int index)
{
    list_.erase(list_.begin() + index);
    list_.emplace_back(); // keep the capacity
    --count_;
    if (size_t(index) < objects_.size()) {
        if ((flags_ & fObjectsOwned) && objects_[size_t(index)] && deleter_)
            deleter_(objects_[size_t(index)]);
        objects_.erase(objects_.begin() + index);
        objects_.push_back(nullptr);
    }
    hashValid_ = false; // indexes after it moved
    if (OnChange)
        Changed();
}

void TRawUTF8List::Delete(int index)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (index < 0 || index >= count_)
        return;
    DeleteAt(index);
}

int TRawUTF8List::Delete(std::string_view s)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    const int i = Find(s);
    if (i >= 0)
        DeleteAt(i);
    return i;
}

int TRawUTF8List::DeleteFromName(std::string_view name)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    const int i = IndexOfName(name);
    if (i >= 0)
        DeleteAt(i);
    return i;
}

void TRawUTF8List::Clear()
{
    SetCapacity(0);
}

void TRawUTF8List::SetCapacity(int capacity)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // Uses count_ as its upper bound, so it must run before count_ is lowered: going from 10
    // entries to 6 releases the objects at 6 to 9.
    auto freeFrom = [this](int from) {
        if ((flags_ & fObjectsOwned) && deleter_)
            for (size_t i = size_t(from); i < objects_.size() && i < size_t(count_); ++i)
                if (objects_[i])
                    deleter_(objects_[i]);
    };
    if (capacity <= 0) {
        freeFrom(0);
        std::vector<void *>().swap(objects_);
        std::vector<std::string>().swap(list_); // really release the memory
        count_ = 0;
        hash_.clear();
        hashValid_ = false;
        Changed();
    } else if (capacity < count_) {
        freeFrom(capacity);
        if (objects_.size() > size_t(capacity))
            objects_.resize(size_t(capacity));
        list_.resize(size_t(capacity));
        count_ = capacity;
        hashValid_ = false;
        // A capacity between count_ and the present size falls through all the branches: with 5
        // entries in 20 slots, asking for 10 changes nothing.
        Changed();
    } else if (size_t(capacity) > list_.size()) {
        list_.resize(size_t(capacity));
        if (!objects_.empty())
            objects_.resize(size_t(capacity), nullptr);
    }
}

int TRawUTF8List::IndexOf(std::string_view s) const
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return Find(s);
}

int TRawUTF8List::IndexOfName(std::string_view name) const
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    std::string key = UpperCopy255(name);
    // With the separator in the key, a name that is only the beginning of a longer name does not
    // match.
    key += NameValueSeparator;
    for (int i = 0; i < count_; ++i)
        if (StartsWithUpper(list_[size_t(i)], key))
            return i;
    return -1;
}

std::string TRawUTF8List::Get(int index) const
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (index < 0 || index >= count_)
        return {};
    return list_[size_t(index)];
}

// The reference points into the list's storage, so a later change to the list can invalidate it.
const std::string &TRawUTF8List::operator[](int index) const
{
    return list_.at(size_t(index));
}

void *TRawUTF8List::ObjectAt(int index) const
{
    if (index < 0 || index >= count_ || size_t(index) >= objects_.size())
        return nullptr;
    return objects_[size_t(index)];
}

void *TRawUTF8List::GetObjectFrom(std::string_view s) const
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (objects_.empty())
        return nullptr;
    // An unknown string gives index -1, which ObjectAt turns into null.
    return ObjectAt(Find(s));
}

void TRawUTF8List::SetTextPtr(std::string_view text, std::string_view separator)
{
    BeginUpdate();
    try {
        Clear();
        if (!text.empty() && !separator.empty()) {
            size_t pos = 0;
            for (;;) {
                const size_t sep = text.find(separator, pos);
                if (sep == std::string_view::npos) {
                    AddObject(text.substr(pos), nullptr);
                    break;
                }
                AddObject(text.substr(pos, sep - pos), nullptr);
                pos = sep + separator.size();
                // A trailing separator adds no empty entry: "a,b," split at "," gives "a" and "b",
                // while "a,,b" keeps the empty middle one.
                if (pos >= text.size())
                    break;
            }
        }
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

std::string TRawUTF8List::GetText() const
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    std::string s;
    for (int i = 0; i < count_; ++i) {
        s += list_[size_t(i)];
        s += "\r\n";
    }
    return s;
}

// Every call needs a matching EndUpdate on the same thread, because the lock stays held until the
// outermost one.
void TRawUTF8List::BeginUpdate()
{
    lock_.lock();
    if (++updateDepth_ == 1) {
        savedOnChange_ = std::move(OnChange);
        OnChange = [this](TRawUTF8List &) { changePending_ = true; };
        changePending_ = false;
    } else {
        lock_.unlock(); // held once, from the outermost BeginUpdate
    }
}

void TRawUTF8List::EndUpdate()
{
    if (updateDepth_ <= 0)
        return;
    if (--updateDepth_ > 0)
        return;
    OnChange = std::move(savedOnChange_);
    savedOnChange_ = nullptr;
    // The real handler is back in place by now, so it runs once for the whole block, still under
    // the lock, and not at all if nothing changed.
    if (changePending_ && OnChange)
        Changed();
    changePending_ = false;
    lock_.unlock();
}

} // namespace qor
