/*
 * Pins the digests, checksums and hash functions to fixed results, so that a change in any of them
 * shows up as a wrong value. Published vectors and the md5sum tool serve as outside references,
 * and the software CRC, once checked against known values, becomes the reference for the hardware
 * one. Messages are also fed in pieces, because the result must not depend on how the caller
 * splits them. Random input comes from generators with fixed seeds, so a failing case can be
 * repeated.
 */
#include "pdf/QorCommons.h"

#include "PdfSupportTestUtil.h"

#include <array>
#include <cstring>

#include <gtest/gtest.h>

using namespace qor;

// RFC 1321 appendix A.5 vectors.
TEST(Md5, RfcVectors)
{
    const std::pair<const char *, const char *> vectors[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"}};
    for (const auto &[text, hex] : vectors)
        EXPECT_EQ(Md5DigestToHex(Md5Buf(text)), hex) << text;
    // An empty piece (even without a buffer) in the middle of a message changes nothing.
    TMd5 md5;
    md5.Update("ab", 2);
    md5.Update(nullptr, 0);
    md5.Update("c", 1);
    EXPECT_EQ(Md5DigestToHex(md5.Final()), "900150983cd24fb0d6963f7d28e17f72");
}

// Lengths around the 56- and 64-byte block edges, in pieces, against md5sum.
TEST(Md5, MatchesMd5sum)
{
    std::mt19937 rng(11);
    // MD5 padding needs one marker byte and an 8-byte length, so 55 bytes still fit one block (55
    // + 1 + 8 = 64) while 56 spill into a second. The same edge returns at 119 and 120.
    for (size_t len : {1, 55, 56, 57, 63, 64, 65, 119, 120, 128, 1000, 300000}) {
        const std::string data = pdfsup_test::RandomBytes(rng, len);
        // md5sum prints a file name after the digest, so only the 32 hex digits are kept.
        const std::string expected = pdfsup_test::RunTool("md5sum", data).substr(0, 32);
        EXPECT_EQ(Md5DigestToHex(Md5Buf(data)), expected) << len;
        TMd5 md5;
        // 7 does not divide 64, so pieces straddle the block edges and the buffered remainder is
        // exercised. A length of 64 becomes nine pieces of 7 and one of 1.
        for (size_t i = 0; i < len; i += 7)
            md5.Update(data.data() + i, std::min<size_t>(7, len - i));
        EXPECT_EQ(Md5DigestToHex(md5.Final()), expected) << len;
    }
}

TEST(Crc32c, KnownValues)
{
    EXPECT_EQ(Crc32cSoftware(0, "123456789", 9), 0xE3069283u);
    EXPECT_EQ(Crc32c(0, "123456789", 9), 0xE3069283u);
    EXPECT_EQ(TextHashHex("123456789"), "E3069283");
    // Without a buffer the seed comes back unchanged, even though the length given is 5.
    EXPECT_EQ(Crc32cSoftware(0x1234, nullptr, 5), 0x1234u);
    // RFC 3720 B.4.
    uint8_t buf[32];
    std::memset(buf, 0, 32);
    EXPECT_EQ(Crc32cSoftware(0, buf, 32), 0x8A9136AAu);
    std::memset(buf, 0xFF, 32);
    EXPECT_EQ(Crc32cSoftware(0, buf, 32), 0x62A8AB43u);
    for (int i = 0; i < 32; ++i)
        buf[i] = uint8_t(i);
    EXPECT_EQ(Crc32cSoftware(0, buf, 32), 0x46DD794Eu);
    for (int i = 0; i < 32; ++i)
        buf[i] = uint8_t(31 - i);
    EXPECT_EQ(Crc32cSoftware(0, buf, 32), 0x113FDB5Cu);
    // Chaining equals one pass.
    const char *text = "123456789";
    // The result for "1234" is passed on as the seed for "56789" just as it is; callers need no
    // extra step between pieces.
    EXPECT_EQ(Crc32cSoftware(Crc32cSoftware(0, text, 4), text + 4, 5), 0xE3069283u);
}

TEST(Crc32c, HardwareEqualsSoftwareAtEveryAlignment)
{
    // The hardware form depends on SSE4.2 instructions, so it must not be called on a processor
    // without them.
    if (!HasSse42())
        GTEST_SKIP() << "no SSE4.2";
    EXPECT_EQ(Crc32cBy4(0, 1), 0xDD45AAB8u);
    EXPECT_EQ(Crc32cBy4Software(0, 1), 0xDD45AAB8u);
    std::mt19937 rng(3);
    const std::string data = pdfsup_test::RandomBytes(rng, 100);
    // Eight consecutive offsets cover every position within an 8-byte word, wherever the buffer
    // itself starts. The furthest read ends at 7 + 80 = 87, inside the 100 bytes.
    for (size_t align = 0; align < 8; ++align)
        for (size_t len = 0; len <= 80; ++len)
            ASSERT_EQ(Crc32cHardware(0x5A5A, data.data() + align, len), Crc32cSoftware(0x5A5A, data.data() + align, len))
                << align << " " << len;
    for (uint32_t w : {0u, 1u, 0xFFFFFFFFu, 0x12345678u})
        EXPECT_EQ(Crc32cBy4(0xABCDEF, w), Crc32cBy4Software(0xABCDEF, w));
}

TEST(Hashes, OtherHashes)
{
    EXPECT_EQ(XxHash32(0, nullptr, 0), 0x02CC5D05u);
    EXPECT_EQ(XxHash32(0, "a", 1), 0x550D7456u);
    EXPECT_EQ(XxHash32(0, "abc", 3), 0x32D153FFu);
    const char *nobody = "Nobody inspects the spammish repetition";
    EXPECT_EQ(XxHash32(0, nobody, std::strlen(nobody)), 0xE2293B2Fu);
    // The expected values fit two sums, with s2 taking in s1 once more at the end. Four bytes give
    // s1 = 1 and s2 = 1 + 1 = 2, hence 0x20001; the fifth byte makes s1 = 3 and s2 = 1 + 3 = 4,
    // hence 0x40003.
    const uint8_t one[] = {1, 0, 0, 0, 2};
    EXPECT_EQ(Hash32(one, 4), 0x20001u);   // s1 = 1, s2 = 1
    EXPECT_EQ(Hash32(one, 5), 0x40003u);   // the tail byte goes to s1 only
    EXPECT_EQ(Hash32(nullptr, 3), 0u);
    THash128 state = {1, 2, 3, 4};
    const uint32_t block[4] = {10, 20, 30, 40};
    CrcBlock128(state, block);
    EXPECT_EQ(state[2], Crc32cBy4Software(3, 30));
    THash128 zero{};
    EXPECT_TRUE(IsZero128(zero));
    // Only the top byte of the last word is set, so a test that looked at part of the 16 bytes
    // could miss it.
    zero[3] = 0x01000000;
    EXPECT_FALSE(IsZero128(zero));
    EXPECT_TRUE(IsZeroBuffer("\0\0\0", 3));
    EXPECT_FALSE(IsZeroBuffer("\0\0\1", 3));
    EXPECT_EQ(DefaultHasher(0, "123456789", 9), 0xE3069283u); // same on every machine
    // The multi-block form is the single-block step repeated.
    const uint32_t blocks[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    THash128 once = {9, 9, 9, 9}, twice = once;
    CrcBlocks128(once, blocks, 2);
    CrcBlock128(twice, blocks);
    CrcBlock128(twice, blocks + 4);
    EXPECT_TRUE(IsEqual128(once, twice));
    // Lane 3 sees only the fourth word of each block, first 4 and then 8, each step seeded with
    // the one before.
    EXPECT_EQ(once[3], Crc32cBy4Software(Crc32cBy4Software(9, 4), 8));
}

TEST(Hashes, ProcessorQueries)
{
    std::array<uint32_t, 4> regs{};
    const uint32_t maxLeaf = CpuIdQuery(0, regs);
    EXPECT_EQ(maxLeaf, regs[0]);
#if defined(__x86_64__) || defined(__i386__)
    EXPECT_GT(maxLeaf, 0u);
    // Leaf 0 names the vendor in 12 printable characters (EBX, EDX, ECX).
    char vendor[12];
    // The array is in the order EAX, EBX, ECX, EDX, so the text is put together from elements 1, 3
    // and 2.
    std::memcpy(vendor, &regs[1], 4);
    std::memcpy(vendor + 4, &regs[3], 4);
    std::memcpy(vendor + 8, &regs[2], 4);
    for (char c : vendor)
        EXPECT_TRUE(c >= 0x20 && c < 0x7F);
#endif
    // Two random values in a row are equal once in 2^32 tries.
    EXPECT_NE(HardwareRandom32(), HardwareRandom32());
}
