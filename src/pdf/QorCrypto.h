// MD5 (RFC 1321): the PDF file identifier.
#pragma once

#include "pdf/QorCommonsText.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qor {

using TMd5Digest = std::array<uint8_t, 16>;

// Incremental MD5; the message length is kept in 64 bits.
class TMd5 {
public:
    TMd5() { Init(); }
    void Init();
    void Update(const void *data, size_t len);
    TMd5Digest Final();

private:
    void Transform(const uint8_t *block);
    uint32_t state_[4];
    uint8_t buffer_[64];
    uint64_t length_ = 0; // bytes
};

TMd5Digest Md5Buf(const void *data, size_t len);
inline TMd5Digest Md5Buf(std::string_view data) { return Md5Buf(data.data(), data.size()); }
// 32 lower-case hexadecimal characters, byte 0 first.
RawUTF8 Md5DigestToHex(const TMd5Digest &digest);

} // namespace qor
