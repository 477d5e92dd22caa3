// Helpers shared by the QorPdf*.cpp files only.
#pragma once

#include "pdf/QorCommonsCodePages.h"
#include "pdf/QorCommonsText.h"
#include "pdf/QorPdf.h"

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace qorpdf {

// zlib-format deflate of a large content, cut into blocks compressed on worker threads (each
// primed with the previous block's last 32 KB) and joined into one stream. The output depends on
// the block size only, never on the number of threads. At most `threads` blocks are in flight.
// Page images of hundreds of megabytes need it; smaller contents go through qor::CompressStream.
class TBlockDeflater {
public:
    TBlockDeflater(std::string &out, int level = 7, size_t blockSize = size_t(2) << 20, unsigned threads = 0);
    ~TBlockDeflater();
    void Write(const void *data, size_t count);
    void Finish();
    struct TPending; // a block in flight: its deflated bytes, checksum and length

private:
    void Launch(bool last);
    void Collect(size_t keep);
    std::string &FOut;
    int FLevel;
    size_t FBlockSize;
    unsigned FThreads;
    std::string FCurrent, FDictionary;
    std::vector<std::unique_ptr<TPending>> FPending;
    unsigned long FAdler;
    bool FFinished = false;
};

// zlib-format deflate of a whole buffer at the given level (qor::CompressStream).
std::string Deflate(std::string_view data, int level = 7);

// Byte of code page 1252 for a character, -1 when it has none.
inline int UnicodeToWinAnsi(char32_t c) { return c > 0xFFFF ? -1 : qor::WideCharToWinAnsi(char16_t(c)); }
inline char16_t WinAnsiToUnicode(uint8_t b) { return qor::WinAnsiConvert().AnsiToWide(b); }

// Calendar fields of a time in UTC.
std::tm UtcTime(TPdfDateTime t);

// Number text: two decimals trimmed ("1.5", "2", "-3").
std::string FloatText(double v);

} // namespace qorpdf

namespace qorpdf {
// Installed TrueType families (UTF-8), sorted by bytes, without duplicates.
std::vector<std::string> EnumerateFontFamilies();
} // namespace qorpdf
