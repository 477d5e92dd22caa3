// Helpers shared by the QorPdf*.cpp files only.
#pragma once

#include "pdf/QorPdf.h"

#include <string>
#include <string_view>
#include <vector>

namespace qorpdf {

// zlib-format deflate of a whole buffer at the given level.
std::string Deflate(std::string_view data, int level = 7);

// zlib-format deflate of a large content, cut into blocks compressed on worker threads (each
// primed with the previous block's last 32 KB) and joined into one stream. The output depends on
// the block size only, never on the number of threads. At most `threads` blocks are in flight.
class TBlockDeflater {
public:
    TBlockDeflater(std::string &out, int level = 7, size_t blockSize = size_t(2) << 20, unsigned threads = 0);
    ~TBlockDeflater();
    void Write(const void *data, size_t count);
    void Finish();

private:
    void Launch(bool last);
    void Collect(size_t keep);
    std::string &FOut;
    int FLevel;
    size_t FBlockSize;
    unsigned FThreads;
    std::string FCurrent, FDictionary;
    struct TPending;
    std::vector<std::unique_ptr<TPending>> FPending;
    unsigned long FAdler;
    bool FFinished = false;
};

// UTF-8 to UTF-16; invalid sequences stop the conversion.
std::u16string Utf8ToUtf16(std::string_view s);
std::string Utf16ToUtf8(std::u16string_view s);
// Byte of code page 1252 for a Unicode character, -1 when it has none.
int UnicodeToWinAnsi(char32_t c);
char16_t WinAnsiToUnicode(uint8_t b);

std::string Hex(std::string_view bytes, bool upper);
std::string Md5(std::string_view bytes);
uint32_t Crc32(std::string_view bytes);
uint32_t Crc32c(uint32_t crc, const void *data, size_t n);

// Number text: two decimals trimmed ("1.5", "2", "-3").
std::string FloatText(double v);

} // namespace qorpdf

namespace qorpdf {
// Installed TrueType families (UTF-8), sorted by bytes, without duplicates.
std::vector<std::string> EnumerateFontFamilies();

// Compression of recorded pages in memory (the library's LZ format).
std::string LzCompress(std::string_view plain);
std::string LzDecompress(std::string_view packed);
} // namespace qorpdf
