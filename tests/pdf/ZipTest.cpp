/*
 * Checks that what CompressStream writes can be read back by zlib's inflate and, for the zlib
 * format, by the external zlib-flate tool. Compressed() runs the compressor into a memory stream
 * and Inflate() undoes it, so a test can compare the result with its input. TCountingStream also
 * records how the output was cut into writes. The last test covers failures: which codes raise,
 * with which exception type and text.
 */
#include "pdf/QorCommons.h"

#include "PdfSupportTestUtil.h"

#include <cstring>

#include <gtest/gtest.h>

#include <algorithm>
#include <zlib.h>

using namespace qor;

namespace {

// Records the size of every write.
class TCountingStream : public TMemoryStream {
public:
    int64_t Write(const void *buffer, int64_t count) override
    {
        writes.push_back(count);
        return TMemoryStream::Write(buffer, count);
    }
    std::vector<int64_t> writes;
};

// windowBits picks the wrapper: MAX_WBITS expects a zlib header and checksum, -MAX_WBITS bare
// deflate data. The loop drains up to 64 KB per turn and ends on the first code other than Z_OK,
// so damaged or cut input also leaves it and then fails the Z_STREAM_END check.
std::string Inflate(const std::string &data, int windowBits)
{
    z_stream z{};
    EXPECT_EQ(inflateInit2(&z, windowBits), Z_OK);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    z.avail_in = uInt(data.size());
    std::string out;
    char buf[65536];
    int code;
    do {
        z.next_out = reinterpret_cast<Bytef *>(buf);
        z.avail_out = sizeof buf;
        code = inflate(&z, Z_NO_FLUSH);
        out.append(buf, sizeof buf - z.avail_out);
    } while (code == Z_OK);
    EXPECT_EQ(code, Z_STREAM_END);
    inflateEnd(&z);
    return out;
}

std::string Compressed(const std::string &data, bool zlibFormat, int level, size_t bufferSize = 0)
{
    TMemoryStream s;
    const uint32_t n = CompressStream(data.data(), data.size(), s, bufferSize, zlibFormat, level);
    EXPECT_EQ(int64_t(n), s.Size());
    return std::string(s.View());
}

} // namespace

TEST(Deflate, InflatesWithZlibAndZlibFlate)
{
    std::mt19937 rng(21);
    const std::string texts[] = {std::string(5000, 'x'), pdfsup_test::RandomBytes(rng, 3000, 4),
                                 pdfsup_test::RandomBytes(rng, 777), "BT /F1 12 Tf 100 700 Td (Hello) Tj ET"};
    for (const std::string &data : texts)
        for (int level : {0, 1, 7, 9}) {
            const std::string z = Compressed(data, true, level);
            EXPECT_EQ(Inflate(z, MAX_WBITS), data);
            EXPECT_EQ(pdfsup_test::RunTool("zlib-flate -uncompress", z), data);
        }
}

TEST(Deflate, EmptyAndRawForms)
{
    const std::string empty = Compressed("", true, 7);
    // Two header bytes, a two-byte empty final block and the four-byte Adler-32 checksum make 8.
    EXPECT_EQ(empty.size(), 8u);
    EXPECT_EQ(Inflate(empty, MAX_WBITS), "");
    const std::string data = "raw deflate data, raw deflate data, raw deflate data";
    const std::string raw = Compressed(data, false, 7);
    EXPECT_NE(static_cast<unsigned char>(raw[0]), 0x78); // no zlib header
    EXPECT_EQ(Inflate(raw, -MAX_WBITS), data);
    EXPECT_EQ(Crc32OfText("abc"), 0x352441C2u);
    EXPECT_EQ(Crc32OfText(""), 0u);
}

TEST(Deflate, LargeOutputLeavesInPiecesOfTheBufferSize)
{
    std::mt19937 rng(8);
    const std::string data = pdfsup_test::RandomBytes(rng, 600000); // incompressible
    TCountingStream s;
    CompressStream(data.data(), data.size(), s, 0, true, 7);
    // 600000 / 131072 is about 4.6, so data that does not shrink needs at least five writes of the
    // permitted size.
    ASSERT_GT(s.writes.size(), 4u);
    for (int64_t w : s.writes)
        EXPECT_LE(w, 131072);
    EXPECT_EQ(Inflate(std::string(s.View()), MAX_WBITS), data);
    // A larger requested buffer is used as it is.
    TCountingStream big;
    CompressStream(data.data(), data.size(), big, 400000, true, 7);
    EXPECT_GT(*std::max_element(big.writes.begin(), big.writes.end()), 131072);
}

TEST(Deflate, FailuresRaise)
{
    TMemoryStream s;
    // An invalid level makes zlib refuse to start: an error, not an empty "success".
    EXPECT_THROW(CompressStream("abc", 3, s, 0, true, 42), EQorZipException);
    EXPECT_EQ(s.Size(), 0);
    try {
        // Z_DATA_ERROR is -3 and is not in the accepted list, so the number and the given name
        // appear in the message.
        ZipCheck(Z_DATA_ERROR, {Z_OK}, "CompressStream");
        FAIL();
    } catch (const EQorZipException &e) {
        EXPECT_STREQ(e.what(), "Error -3 during CompressStream process");
    }
    EXPECT_THROW(ZipCheck(Z_MEM_ERROR, {Z_OK}, "x"), std::bad_alloc);
    // A compressor without memory for its state: memory ran out, as the export tells the user.
    z_stream z{};
    // zlib puts in its default allocator only where zalloc is null, so this one stays in use and
    // its null result makes the start fail.
    z.zalloc = [](voidpf, uInt, uInt) -> voidpf { return nullptr; };
    EXPECT_THROW(DeflateInitStream(z, 6, false), std::bad_alloc);
    // A code in the accepted list is returned, not raised, even a negative one.
    EXPECT_EQ(ZipCheck(Z_BUF_ERROR, {Z_OK, Z_BUF_ERROR}, "x"), Z_BUF_ERROR);
}
