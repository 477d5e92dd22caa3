/*
 * Computes 32-bit checksums and hashes over byte buffers and reads what the processor offers for
 * them. Crc32c and Crc32cBy4 consult Chosen(), which tests the instruction once and then sends
 * calls to the SSE4.2 forms or to the lookup tables; the two give the same values, so stored
 * checksums can move between machines. The tables, the feature flags and the choice are function
 * statics built on first use, so static initialisers elsewhere may call in at any time. XxHash32
 * and Hash32 are separate algorithms that share just Load32 with the CRC code.
 */
#include "pdf/QorCommonsHash.h"

#include <cpuid.h>
#include <cstring>
#include <random>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QOR_X86 1
#endif

namespace qor {

namespace {

// Tables for taking eight input bytes per step. t[0][i] is the effect of one byte i on the
// register, and t[k][i] is that effect after k further zero bytes, so the bytes of a block can be
// looked up independently and XORed.
struct TCrcTables {
    uint32_t t[8][256];
    TCrcTables()
    {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            // One shift per bit of the index. For i = 128 seven plain shifts leave 1 and the
            // eighth yields the polynomial itself, so t[0][128] is 0x82F63B78.
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? (c >> 1) ^ 0x82F63B78u : c >> 1;
            t[0][i] = c;
        }
        // Needs t[0] complete, since each further table pushes the previous one's entry through
        // one more byte step.
        for (uint32_t i = 0; i < 256; ++i)
            for (int k = 1; k < 8; ++k)
                t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    }
};

const TCrcTables &Tables()
{
    static const TCrcTables tables;
    return tables;
}

uint32_t Load32(const uint8_t *p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v; // little-endian machines only (x86-64, arm64)
}

#ifdef QOR_X86
__attribute__((target("rdrnd"))) bool RdRand(uint32_t &v)
{
    unsigned int r;
    // The instruction may find no number ready and report failure, so it is tried up to ten times;
    // v is written on success alone.
    for (int i = 0; i < 10; ++i)
        if (_rdrand32_step(&r)) {
            v = r;
            return true;
        }
    return false;
}
#endif

struct TFeatures {
    bool sse42 = false;
    bool popcnt = false;
    bool rdrand = false;
    TFeatures()
    {
#ifdef QOR_X86
        unsigned a, b, c, d;
        if (__get_cpuid(1, &a, &b, &c, &d)) {
            sse42 = c & bit_SSE4_2;
            popcnt = c & bit_POPCNT;
            rdrand = c & bit_RDRND;
        }
        // Some processors report the random instruction but return a constant: not trusted then.
        uint32_t r1 = 0, r2 = 0;
        if (rdrand && (!RdRand(r1) || !RdRand(r2) || r1 == r2))
            rdrand = false;
#endif
    }
};

const TFeatures &Features()
{
    static const TFeatures f;
    return f;
}

#ifdef QOR_X86
__attribute__((target("sse4.2"))) uint32_t Crc32cSse42(uint32_t crc, const uint8_t *p, size_t len)
{
    crc = ~crc;
    while (len && (reinterpret_cast<uintptr_t>(p) & 7)) {
        crc = _mm_crc32_u8(crc, *p++);
        --len;
    }
#ifdef __x86_64__
    uint64_t c64 = crc;
    for (; len >= 8; len -= 8, p += 8) {
        uint64_t v;
        std::memcpy(&v, p, 8);
        c64 = _mm_crc32_u64(c64, v);
    }
    crc = uint32_t(c64);
#endif
    for (; len >= 4; len -= 4, p += 4)
        crc = _mm_crc32_u32(crc, Load32(p));
    while (len--)
        crc = _mm_crc32_u8(crc, *p++);
    return ~crc;
}

__attribute__((target("sse4.2"))) uint32_t Crc32cBy4Sse42(uint32_t crc, uint32_t value)
{
    return _mm_crc32_u32(crc, value);
}

#endif

// The chosen routines; the hardware ones are checked once against the known value.
struct TChosen {
    bool hardware = false;
    TChosen()
    {
#ifdef QOR_X86
        if (Features().sse42) {
            // A throw here leaves the static in Chosen() unbuilt, so the next CRC call runs the
            // test again.
            if (Crc32cBy4Sse42(0, 1) != 0xDD45AAB8u)
                throw EQorException("Invalid crc32cBy4SSE42");
            hardware = true;
        }
#endif
    }
};

const TChosen &Chosen()
{
    static const TChosen c;
    return c;
}

} // namespace

bool HasSse42() { return Features().sse42; }
bool HasPopCnt() { return Features().popcnt; }

uint32_t Crc32cSoftware(uint32_t crc, const void *data, size_t len)
{
    if (!data || len == 0)
        return crc;
    const auto &t = Tables().t;
    const auto *p = static_cast<const uint8_t *>(data);
    // Undoes the inversion that ended the previous call, so a buffer may be hashed in pieces:
    // passing the result for one part as crc for the next gives the value of the joined data.
    crc = ~crc;
    while (len && (reinterpret_cast<uintptr_t>(p) & 3)) {
        crc = t[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
        --len;
    }
    // The first byte of the block still has seven bytes behind it and uses t[7], the last uses
    // t[0]. The old register is four bytes wide and so is folded into lo alone. The result equals
    // eight of the single-byte steps.
    for (; len >= 8; len -= 8, p += 8) {
        const uint32_t lo = Load32(p) ^ crc;
        const uint32_t hi = Load32(p + 4);
        crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
              t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
    }
    while (len--)
        crc = t[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

uint32_t Crc32cHardware(uint32_t crc, const void *data, size_t len)
{
    if (!data || len == 0)
        return crc;
#ifdef QOR_X86
    if (Features().sse42)
        return Crc32cSse42(crc, static_cast<const uint8_t *>(data), len);
#endif
    return Crc32cSoftware(crc, data, len);
}

uint32_t Crc32c(uint32_t crc, const void *data, size_t len)
{
    return Chosen().hardware ? Crc32cHardware(crc, data, len) : Crc32cSoftware(crc, data, len);
}

uint32_t Crc32cBy4Software(uint32_t crc, uint32_t value)
{
    const auto &t = Tables().t;
    crc ^= value;
    return t[3][crc & 0xFF] ^ t[2][(crc >> 8) & 0xFF] ^ t[1][(crc >> 16) & 0xFF] ^ t[0][crc >> 24];
}

uint32_t Crc32cBy4(uint32_t crc, uint32_t value)
{
#ifdef QOR_X86
    if (Chosen().hardware)
        return Crc32cBy4Sse42(crc, value);
#endif
    return Crc32cBy4Software(crc, value);
}

void CrcBlock128(THash128 &state, const void *block16)
{
    const auto *p = static_cast<const uint8_t *>(block16);
    for (int i = 0; i < 4; ++i)
        state[size_t(i)] = Crc32cBy4(state[size_t(i)], Load32(p + 4 * i));
}

void CrcBlocks128(THash128 &state, const void *blocks, size_t count)
{
    const auto *p = static_cast<const uint8_t *>(blocks);
    for (size_t i = 0; i < count; ++i, p += 16)
        CrcBlock128(state, p);
}

uint32_t XxHash32(uint32_t seed, const void *data, size_t len)
{
    constexpr uint32_t P1 = 2654435761u, P2 = 2246822519u, P3 = 3266489917u, P4 = 668265263u, P5 = 374761393u;
    auto rotl = [](uint32_t x, int r) { return (x << r) | (x >> (32 - r)); };
    auto round = [&](uint32_t acc, uint32_t in) { return rotl(acc + in * P2, 13) * P1; };
    const auto *p = static_cast<const uint8_t *>(data);
    const uint8_t *end = p ? p + len : p;
    if (!p)
        len = 0;
    uint32_t h;
    if (len >= 16) {
        uint32_t v1 = seed + P1 + P2, v2 = seed + P2, v3 = seed, v4 = seed - P1;
        // Last position with a whole 16-byte stripe left. With len 40 it is offset 24: stripes run
        // at 0 and 16, p stops at 32, and the last 8 bytes go through two 4-byte steps.
        const uint8_t *limit = end - 16;
        do {
            v1 = round(v1, Load32(p));
            v2 = round(v2, Load32(p + 4));
            v3 = round(v3, Load32(p + 8));
            v4 = round(v4, Load32(p + 12));
            p += 16;
        } while (p <= limit);
        h = rotl(v1, 1) + rotl(v2, 7) + rotl(v3, 12) + rotl(v4, 18);
    } else {
        h = seed + P5;
    }
    h += uint32_t(len);
    for (; p && p + 4 <= end; p += 4)
        h = rotl(h + Load32(p) * P3, 17) * P4;
    for (; p && p < end; ++p)
        h = rotl(h + *p * P5, 11) * P1;
    h ^= h >> 15;
    h *= P2;
    h ^= h >> 13;
    h *= P3;
    h ^= h >> 16;
    return h;
}

uint32_t Hash32(const void *data, size_t len)
{
    if (!data)
        return 0;
    const auto *p = static_cast<const uint8_t *>(data);
    uint32_t s1 = 0, s2 = 0;
    // s2 sums the running values of s1, which makes word order count. Bytes 1, 0, 0, 0, 2 give s1
    // = 1 and s2 = 1, the leftover byte raises s1 to 3, and the result is 3 ^ (4 << 16) =
    // 0x00040003.
    for (; len >= 4; len -= 4, p += 4) {
        s1 += Load32(p);
        s2 += s1;
    }
    if (len) {
        uint32_t v = 0;
        for (size_t i = 0; i < len; ++i)
            v |= uint32_t(p[i]) << (8 * i);
        s1 += v;
    }
    return s1 ^ ((s2 + s1) << 16);
}

uint32_t DefaultHasher(uint32_t seed, const void *data, size_t len)
{
    return Crc32c(seed, data, len);
}

std::string TextHashHex(std::string_view text)
{
    return CardinalToHexUpper(Crc32c(0, text.data(), text.size()));
}

bool IsZero128(const THash128 &v) { return (v[0] | v[1] | v[2] | v[3]) == 0; }
bool IsEqual128(const THash128 &a, const THash128 &b) { return a == b; }

bool IsZeroBuffer(const void *data, size_t len)
{
    const auto *p = static_cast<const uint8_t *>(data);
    for (size_t i = 0; i < len; ++i)
        if (p[i])
            return false;
    return true;
}

void FillZero256(THash256 &v) { v.fill(0); }

uint32_t CpuIdQuery(uint32_t leaf, std::array<uint32_t, 4> &regs)
{
    // Zeroed first so that an unsupported leaf reports four zero words.
    regs = {0, 0, 0, 0};
#ifdef QOR_X86
    unsigned a, b, c, d;
    if (__get_cpuid_count(leaf, 0, &a, &b, &c, &d))
        regs = {a, b, c, d};
#else
    (void)leaf;
#endif
    return regs[0];
}

uint32_t HardwareRandom32()
{
#ifdef QOR_X86
    uint32_t v;
    if (Features().rdrand && RdRand(v))
        return v;
#endif
    // One device per thread, as a shared one would need a lock.
    static thread_local std::random_device rd;
    return rd();
}

} // namespace qor
