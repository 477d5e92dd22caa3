/*
 * Implements streams over a heap block, a byte string and a C file handle. The base class builds
 * size queries, exact transfers and copying from the virtual Read, Write and Seek, so a subclass
 * can supply those three and inherit the rest. Memory streams track size, capacity and position
 * separately: growing goes through the virtual CapacityFor, which picks the new capacity, and then
 * SetCapacity, which reallocates. Read and Write report short transfers by their count, and
 * ReadBuffer and WriteBuffer turn a short count into EStreamError.
 */
#include "pdf/QorCommonsStreams.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unistd.h>

namespace qor {

// ---------------------------------------------------------------------------------------------
// TStream

int64_t TStream::Size()
{
    // The size is found by seeking to the end, so the position is saved first and restored
    // afterwards.
    const int64_t pos = Seek(0, TSeekOrigin::soCurrent);
    const int64_t size = Seek(0, TSeekOrigin::soEnd);
    Seek(pos, TSeekOrigin::soBeginning);
    return size;
}

void TStream::SetSize(int64_t)
{
    throw EStreamError("Stream size cannot be changed");
}

void TStream::ReadBuffer(void *buffer, int64_t count)
{
    // Bytes moved before a short transfer stay moved; the position is not rolled back when this
    // throws.
    if (count > 0 && Read(buffer, count) != count)
        throw EStreamError("Stream read error");
}

void TStream::WriteBuffer(const void *buffer, int64_t count)
{
    if (count > 0 && Write(buffer, count) != count)
        throw EStreamError("Stream write error");
}

int64_t TStream::CopyFrom(TStream &source, int64_t count)
{
    if (count == 0) {
        // Rewinding comes first because the base Size restores the position it finds, here 0,
        // which is where copying must start.
        source.SetPosition(0);
        count = source.Size();
    }
    char buf[65536];
    int64_t left = count;
    while (left > 0) {
        // A count of 150000 is copied as 65536, 65536 and 18928 bytes. A short read throws, so
        // left cannot stall above zero.
        const int64_t n = std::min<int64_t>(left, sizeof buf);
        source.ReadBuffer(buf, n);
        WriteBuffer(buf, n);
        left -= n;
    }
    return count;
}

// ---------------------------------------------------------------------------------------------
// TMemoryStream

TMemoryStream::~TMemoryStream()
{
    std::free(data_);
}

int64_t TMemoryStream::CapacityFor(int64_t request) const
{
    if (request <= 0)
        return 0;
    if (request <= capacity_)
        return capacity_;
    // Geometric growth, in 8 KB steps.
    const int64_t grown = std::max(request, capacity_ + capacity_ / 2);
    // Rounds up to a multiple of 8192. With capacity 8192 and a request of 9000, grown is 12288
    // and the result is 16384.
    return (grown + 8191) & ~int64_t(8191);
}

void TMemoryStream::SetCapacity(int64_t capacity)
{
    if (capacity <= 0) {
        std::free(data_);
        data_ = nullptr;
        capacity_ = 0;
        return;
    }
    if (capacity == capacity_)
        return;
    // The result goes to a separate pointer because a failed realloc leaves the old block
    // allocated, and data_ must still own it when the exception leaves.
    void *p = std::realloc(data_, size_t(capacity));
    if (!p)
        throw EStreamError("THeapMemoryStream");
    data_ = static_cast<uint8_t *>(p);
    capacity_ = capacity;
}

void TMemoryStream::SetSize(int64_t size)
{
    if (size < 0)
        size = 0;
    const int64_t cap = CapacityFor(size);
    if (cap != capacity_)
        SetCapacity(cap);
    // Set only after SetCapacity has succeeded, so a failed allocation leaves size and position
    // unchanged.
    size_ = size;
    if (position_ > size_)
        position_ = size_;
}

int64_t TMemoryStream::Read(void *buffer, int64_t count)
{
    if (count <= 0 || position_ >= size_)
        return 0;
    const int64_t n = std::min(count, size_ - position_);
    std::memcpy(buffer, data_ + position_, size_t(n));
    position_ += n;
    return n;
}

int64_t TMemoryStream::Write(const void *buffer, int64_t count)
{
    if (count <= 0)
        return 0;
    const int64_t end = position_ + count;
    if (end > capacity_)
        SetCapacity(CapacityFor(end));
    // Seek may place the position beyond the size. With size 10 and position 15, bytes 10 to 14
    // are cleared here, after the growth above has made room for them.
    if (position_ > size_)
        std::memset(data_ + size_, 0, size_t(position_ - size_));
    std::memcpy(data_ + position_, buffer, size_t(count));
    position_ = end;
    // Overwriting in the middle keeps the bytes that follow; the size only grows here.
    if (end > size_)
        size_ = end;
    return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin)
{
    switch (origin) {
    case TSeekOrigin::soBeginning: position_ = offset; break;
    case TSeekOrigin::soCurrent: position_ += offset; break;
    case TSeekOrigin::soEnd: position_ = size_ + offset; break;
    }
    if (position_ < 0)
        position_ = 0;
    return position_;
}

int64_t THeapMemoryStream::CapacityFor(int64_t request) const
{
    if (request <= 0)
        return 0;
    if (request <= Capacity())
        return Capacity(); // never shrinks while data is written
    // 16 KB steps, and geometric growth so that a large stream is not copied quadratically.
    const int64_t grown = std::max(request, Capacity() + Capacity() / 4);
    // Rounds up to a multiple of 16384: capacity 16384 and a request of 16385 give 20480, then
    // 32768.
    return (grown + 16383) & ~int64_t(16383);
}

// ---------------------------------------------------------------------------------------------
// TRawByteStringStream

int64_t TRawByteStringStream::Read(void *buffer, int64_t count)
{
    const int64_t size = int64_t(data_.size());
    // The position can lie past the end if the string was shortened through DataString, hence the
    // comparison with >=.
    if (count <= 0 || position_ >= size)
        return 0;
    const int64_t n = std::min(count, size - position_);
    std::memcpy(buffer, data_.data() + position_, size_t(n));
    position_ += n;
    return n;
}

int64_t TRawByteStringStream::Write(const void *buffer, int64_t count)
{
    if (count <= 0)
        return 0;
    data_.resize(size_t(position_ + count)); // what followed is cut, as documented
    std::memcpy(data_.data() + position_, buffer, size_t(count));
    position_ += count;
    return count;
}

int64_t TRawByteStringStream::Seek(int64_t offset, TSeekOrigin origin)
{
    const int64_t size = int64_t(data_.size());
    switch (origin) {
    case TSeekOrigin::soBeginning: position_ = offset; break;
    case TSeekOrigin::soCurrent: position_ += offset; break;
    case TSeekOrigin::soEnd: position_ = size - offset; break;
    }
    // Clamping to the current length means that Write, unlike the one in TMemoryStream, has no gap
    // to fill after a seek.
    position_ = std::clamp<int64_t>(position_, 0, size);
    return position_;
}

void TRawByteStringStream::SetSize(int64_t size)
{
    if (size <= 0) {
        RawByteString().swap(data_); // really release the memory
    } else {
        data_.resize(size_t(size));
    }
    if (position_ > int64_t(data_.size()))
        position_ = int64_t(data_.size());
}

// ---------------------------------------------------------------------------------------------
// TFileStream

TFileStream::TFileStream(const std::string &fileName, TFileMode mode) : fileName_(fileName)
{
    // "w+b" empties an existing file, while "r+b" requires the file to exist and keeps its
    // content.
    const char *m = mode == TFileMode::fmCreate ? "w+b" : mode == TFileMode::fmOpenRead ? "rb" : "r+b";
    file_ = std::fopen(fileName.c_str(), m);
    if (!file_)
        throw EStreamError(std::string(mode == TFileMode::fmCreate ? "Cannot create file \"" : "Cannot open file \"") +
                           fileName + "\"");
}

TFileStream::~TFileStream()
{
    if (file_)
        std::fclose(file_);
}

int64_t TFileStream::Read(void *buffer, int64_t count)
{
    if (count <= 0)
        return 0;
    return int64_t(std::fread(buffer, 1, size_t(count), file_));
}

int64_t TFileStream::Write(const void *buffer, int64_t count)
{
    if (count <= 0)
        return 0;
    return int64_t(std::fwrite(buffer, 1, size_t(count), file_));
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin)
{
    const int whence = origin == TSeekOrigin::soBeginning ? SEEK_SET : origin == TSeekOrigin::soCurrent ? SEEK_CUR : SEEK_END;
    if (fseeko(file_, off_t(offset), whence) != 0)
        throw EStreamError("Seek error in \"" + fileName_ + "\"");
    return int64_t(ftello(file_));
}

void TFileStream::SetSize(int64_t size)
{
    // Buffered output must reach the file first; flushed after the cut, it could extend the file
    // again.
    std::fflush(file_);
    if (ftruncate(fileno(file_), off_t(size)) != 0)
        throw EStreamError("Cannot set the size of \"" + fileName_ + "\"");
    // ftruncate does not move the file position, so it is pulled back to the new end; otherwise
    // the next write would leave a gap.
    if (Position() > size)
        Seek(size, TSeekOrigin::soBeginning);
}

} // namespace qor
