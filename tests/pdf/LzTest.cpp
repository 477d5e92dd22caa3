#include "pdf/QorCommons.h"

#include "PdfSupportTestUtil.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace qor;
using pdfsup_test::Bytes;

namespace {

std::string RoundTrip(const std::string &plain)
{
    const std::string c = LzCompressString(plain);
    EXPECT_LE(c.size(), LzCompressDestLen(plain.size()));
    return LzDecompressString(c);
}

} // namespace

TEST(Lz, ExactBlocks)
{
    EXPECT_EQ(LzCompressString(""), Bytes({0, 0}));
    // 40 equal bytes stay literals: header, control word, 32 literals, control word, 8 literals.
    const std::string same(40, 'z');
    const std::string c40 = LzCompressString(same);
    EXPECT_EQ(c40, Bytes({40, 0, 0, 0, 0, 0}) + std::string(32, 'z') + Bytes({0, 0, 0, 0}) + std::string(8, 'z'));
    // "abc" x 18: a, b, c, one copy of 50 bytes (slot word with m = 0 and the byte 32), and c.
    std::string abc;
    for (int i = 0; i < 18; ++i)
        abc += "abc";
    const std::string c54 = LzCompressString(abc);
    const uint32_t x = 'a' | 'b' << 8 | 'c' << 16;
    const unsigned slot = (x ^ (x >> 12)) & 0xFFF;
    EXPECT_EQ(c54, Bytes({54, 0, 8, 0, 0, 0, 'a', 'b', 'c', int(slot << 4 & 0xFF), int(slot >> 4), 32, 'c'}));
    EXPECT_EQ(LzDecompressString(c54), abc);
    // Partial decoding.
    char out[64];
    std::memset(out, '#', sizeof out);
    EXPECT_EQ(LzDecompressPartial(c54.data(), c54.size(), out, 10), 10u);
    EXPECT_EQ(std::string(out, 11), abc.substr(0, 10) + "#");
    EXPECT_EQ(LzDecompressPartial(c54.data(), c54.size(), out, 0), 0u);
    EXPECT_EQ(LzDecompressPartial(c54.data(), c54.size(), out, 1000), 54u);
    // Exactly 32 literals end with an empty control word.
    const std::string lit32 = LzCompressString("0123456789abcdefghijklmnopqrstuv");
    EXPECT_EQ(lit32.size(), 2u + 4 + 32 + 4);
    EXPECT_EQ(lit32.substr(lit32.size() - 4), Bytes({0, 0, 0, 0}));
    EXPECT_EQ(LzDecompressString(lit32), "0123456789abcdefghijklmnopqrstuv");
}

TEST(Lz, HeadersAndShortInputs)
{
    const std::string a(32767, 'q'), b(32768, 'q');
    const std::string ca = LzCompressString(a), cb = LzCompressString(b);
    EXPECT_EQ(ca.substr(0, 2), Bytes({0xFF, 0x7F}));
    EXPECT_EQ(cb.substr(0, 4), Bytes({0x00, 0x80, 0x01, 0x00}));
    EXPECT_EQ(LzDecompressDestLen(cb.data(), cb.size()), 32768u);
    EXPECT_EQ(LzDecompressString(ca), a);
    EXPECT_EQ(LzDecompressString(cb), b);
    // Inputs shorter than 12 bytes are all literals, even when they repeat.
    for (size_t n = 1; n < 12; ++n) {
        const std::string s(n, 'r');
        EXPECT_EQ(LzCompressString(s).size(), 2 + 4 + n) << n;
        EXPECT_EQ(RoundTrip(s), s);
    }
    EXPECT_EQ(LzCompressString("abcabcabcabc").size(), 18u);
}

TEST(Lz, RandomRoundTrips)
{
    std::mt19937 rng(2024);
    std::uniform_int_distribution<int> lenD(0, 70000);
    for (int i = 0; i < 60; ++i) {
        const int alphabet = 1 << (1 + i % 8);
        std::string s = pdfsup_test::RandomBytes(rng, size_t(lenD(rng)) >> (i % 5), alphabet);
        // Runs and repeats of earlier parts, as recorded pages have.
        for (int k = 0; k < 5 && s.size() > 600; ++k)
            s.replace(size_t(k * 97), 300, s.substr(size_t(k * 31 + 200), 300));
        ASSERT_EQ(RoundTrip(s), s) << i;
    }
    // Runs of one byte stay literals in this format (distance 1); repeated phrases compress.
    std::string big;
    while (big.size() < 170000)
        big += "0 0 595 842 re f q 1 0 0 1 72 720 cm ";
    big += pdfsup_test::RandomBytes(rng, 1000);
    const std::string c = LzCompressString(big);
    EXPECT_LT(c.size(), big.size() / 20);
    EXPECT_EQ(LzDecompressString(c), big);
}

// Corrupt blocks give wrong bytes, never reads or writes outside the buffers (ASan watches).
TEST(Lz, CorruptBlocksStayInBounds)
{
    std::mt19937 rng(77);
    std::string plain = pdfsup_test::RandomBytes(rng, 5000, 8);
    const std::string good = LzCompressString(plain);
    for (int i = 0; i < 3000; ++i) {
        std::string bad = good;
        const int edits = 1 + i % 6;
        for (int k = 0; k < edits; ++k)
            bad[2 + rng() % (bad.size() - 2)] = char(rng());
        if (i % 3 == 0)
            bad.resize(2 + rng() % (bad.size() - 2));
        std::vector<char> out(LzDecompressDestLen(bad.data(), bad.size()));
        EXPECT_EQ(LzDecompress(bad.data(), bad.size(), out.data()), out.size());
    }
    // A copy from a slot that was never filled, and blocks shorter than their header.
    const std::string noSlot = Bytes({10, 0, 1, 0, 0, 0, 0x31, 0x00});
    std::vector<char> out(10, '#');
    EXPECT_EQ(LzDecompress(noSlot.data(), noSlot.size(), out.data()), 10u);
    EXPECT_EQ(std::string(out.begin(), out.end()), std::string(10, '\0'));
    EXPECT_EQ(LzDecompressDestLen("\x05", 1), 0u);
    EXPECT_EQ(LzDecompressDestLen("\x00\x80\x01", 3), 0u);
}

TEST(Lz, AlgorithmRegistry)
{
    EXPECT_EQ(TAlgoCompress::Algo(0), &AlgoQorLZ());
    EXPECT_EQ(TAlgoCompress::Algo(1), &AlgoQorLZ());
    EXPECT_EQ(TAlgoCompress::Algo(2), nullptr);
    EXPECT_EQ(AlgoQorLZ().AlgoID(), 1);
    EXPECT_THROW(TAlgoQorLZ(), EQorException); // id 1 is taken
    EXPECT_EQ(AlgoQorLZ().AlgoHash(0, "123456789", 9), 0xE3069283u);
    const std::string plain = "hello hello hello hello hello";
    std::string c(AlgoQorLZ().CompressDestLen(plain.size()), '\0');
    c.resize(AlgoQorLZ().Compress(plain.data(), plain.size(), c.data()));
    std::string back(AlgoQorLZ().DecompressDestLen(c.data(), c.size()), '\0');
    AlgoQorLZ().Decompress(c.data(), c.size(), back.data());
    EXPECT_EQ(back, plain);
}
