// CRC-32C (software and SSE4.2 forms, same results), a 128-bit CRC-32C variant, xxHash32, a light
// Fletcher-style hash and 128/256-bit value helpers.
#pragma once

#include "pdf/QorCommonsText.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qor {

using THash128 = std::array<uint32_t, 4>;
using THash256 = std::array<uint32_t, 8>;

// CRC-32C (Castagnoli, reflected 0x82F63B78) with pre- and post-inversion; null or empty data
// return crc unchanged.
uint32_t Crc32cSoftware(uint32_t crc, const void *data, size_t len);
// The same through the processor's CRC32 instruction; only call when HasSse42().
uint32_t Crc32cHardware(uint32_t crc, const void *data, size_t len);
// The routine chosen once from the processor's features (results identical everywhere).
uint32_t Crc32c(uint32_t crc, const void *data, size_t len);
inline uint32_t Crc32c(uint32_t crc, std::string_view data) { return Crc32c(crc, data.data(), data.size()); }
// One 4-byte step, no inversion.
uint32_t Crc32cBy4(uint32_t crc, uint32_t value);
uint32_t Crc32cBy4Software(uint32_t crc, uint32_t value);
// Each 32-bit lane i of state becomes Crc32cBy4(lane, block word i).
void CrcBlock128(THash128 &state, const void *block16);
void CrcBlocks128(THash128 &state, const void *blocks, size_t count);
uint32_t XxHash32(uint32_t seed, const void *data, size_t len);
uint32_t Hash32(const void *data, size_t len);
// The library's default 32-bit hasher: CRC-32C on every machine (stored values never differ).
uint32_t DefaultHasher(uint32_t seed, const void *data, size_t len);
// CRC-32C (seed 0) of the text as 8 upper-case hexadecimal digits.
std::string TextHashHex(std::string_view text);

bool IsZero128(const THash128 &v);
bool IsEqual128(const THash128 &a, const THash128 &b);
bool IsZeroBuffer(const void *data, size_t len);
void FillZero256(THash256 &v);

bool HasSse42();
bool HasPopCnt();
// cpuid of a leaf; returns the first word (0 when the processor has no such leaf).
uint32_t CpuIdQuery(uint32_t leaf, std::array<uint32_t, 4> &regs);
// A hardware random number (RDRAND when present, else the system's random device).
uint32_t HardwareRandom32();

} // namespace qor
