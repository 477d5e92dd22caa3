// Streams of the support library: the abstract TStream and the in-memory and file streams the
// PDF writer writes through.
#pragma once

#include "pdf/QorCommonsText.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

namespace qor {

// Stream failure (short read or write, file that cannot be opened, allocation failure).
class EStreamError : public std::runtime_error {
public:
    explicit EStreamError(const std::string &message) : std::runtime_error(message) {}
};

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream {
public:
    virtual ~TStream() = default;
    // Counts below 1 read or write nothing. Return the bytes moved.
    virtual int64_t Read(void *buffer, int64_t count) = 0;
    virtual int64_t Write(const void *buffer, int64_t count) = 0;
    // Returns the new position.
    virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
    virtual int64_t Size();
    virtual void SetSize(int64_t size);

    int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
    void SetPosition(int64_t pos) { Seek(pos, TSeekOrigin::soBeginning); }
    // Exact transfers: raise EStreamError when fewer bytes move.
    void ReadBuffer(void *buffer, int64_t count);
    void WriteBuffer(const void *buffer, int64_t count);
    void WriteBuffer(std::string_view bytes) { WriteBuffer(bytes.data(), int64_t(bytes.size())); }
    // Copies count bytes from the source's position (count 0: the whole source from its start).
    int64_t CopyFrom(TStream &source, int64_t count);
};

// Growable memory block with a position. Clear / SetSize(0) release the memory.
class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;
    ~TMemoryStream() override;
    TMemoryStream(const TMemoryStream &) = delete;
    TMemoryStream &operator=(const TMemoryStream &) = delete;

    int64_t Read(void *buffer, int64_t count) override;
    int64_t Write(const void *buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override { return size_; }
    void SetSize(int64_t size) override;

    void Clear() { SetSize(0); }
    const uint8_t *Memory() const { return data_; }
    uint8_t *Memory() { return data_; }
    int64_t Capacity() const { return capacity_; }
    std::string_view View() const { return {reinterpret_cast<const char *>(data_), size_t(size_)}; }
    void SetCapacity(int64_t capacity);

protected:
    // New capacity for a request; 0 frees. Grows geometrically.
    virtual int64_t CapacityFor(int64_t request) const;

private:
    uint8_t *data_ = nullptr;
    int64_t size_ = 0;
    int64_t capacity_ = 0;
    int64_t position_ = 0;
};

// The memory stream the PDF writer compresses into: capacity in 16 KB steps, never shrinking
// while data is written, released when the size becomes 0.
class THeapMemoryStream : public TMemoryStream {
protected:
    int64_t CapacityFor(int64_t request) const override;
};

// A byte string with a position. Write sets the length to position + count (cutting what
// followed), as the page recorder expects.
class TRawByteStringStream : public TStream {
public:
    explicit TRawByteStringStream(RawByteString data = {}) : data_(std::move(data)) {}
    int64_t Read(void *buffer, int64_t count) override;
    int64_t Write(const void *buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override { return int64_t(data_.size()); }
    void SetSize(int64_t size) override; // size 0 releases the memory

    RawByteString &DataString() { return data_; }
    const RawByteString &DataString() const { return data_; }

private:
    RawByteString data_;
    int64_t position_ = 0;
};

// Moves nothing; measures what would be written.
class TFakeWriterStream : public TStream {
public:
    int64_t Read(void *, int64_t count) override { return count; }
    int64_t Write(const void *, int64_t count) override { return count; }
    int64_t Seek(int64_t offset, TSeekOrigin) override { return offset; }
};

enum class TFileMode { fmCreate, fmOpenRead, fmOpenReadWrite };

// A file on disk. The name is a file-system path (UTF-8 on Linux).
class TFileStream : public TStream {
public:
    // Raises EStreamError when the file cannot be created or opened.
    TFileStream(const std::string &fileName, TFileMode mode);
    ~TFileStream() override;
    TFileStream(const TFileStream &) = delete;
    TFileStream &operator=(const TFileStream &) = delete;

    int64_t Read(void *buffer, int64_t count) override;
    int64_t Write(const void *buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    void SetSize(int64_t size) override;
    const std::string &FileName() const { return fileName_; }

private:
    std::string fileName_;
    std::FILE *file_ = nullptr;
};

} // namespace qor
