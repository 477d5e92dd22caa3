// Helpers shared by the QorPdf*.cpp files only.
#pragma once

#include "pdf/QorCommonsCodePages.h"
#include "pdf/QorCommonsText.h"
#include "pdf/QorPdf.h"
#include "platform/Process.h"

#include <zlib.h>

#include <ctime>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qorpdf {

// zlib-format deflate of `height` rows of `rowBytes` bytes. The rows are cut into bands of
// kDeflateBandRows rows, deflated on `threads` worker threads at once (0: the cores this process
// may use) as raw deflate primed with the 32 KB before the band, and joined with sync flushes
// under one combined Adler-32. The output depends on the rows, the level and the zlib strategy
// only, never on the number of threads (Z_RLE: matches of the byte before only, about a third
// less work than the default search on palette pages, for about a fifth more bytes). writerForBand() is called once per band on its worker thread; the writer it
// returns is given that band's rows in increasing order (a few rows before the band first, for
// the priming) and fills dst with a row's bytes. No more than a few rows exist at a time.
using TRowWriter = std::function<void(int y, uint8_t *dst)>;
constexpr int kDeflateBandRows = 256;
std::string DeflateRows(int height, size_t rowBytes, const std::function<TRowWriter()> &writerForBand, int level,
                        unsigned threads = 0, int strategy = Z_DEFAULT_STRATEGY);

// zlib-format deflate of a whole buffer at the given level (qor::CompressStream).
std::string Deflate(std::string_view data, int level = 7);

// Put first in the body of a constructor whose base registered the object: when the body throws,
// the registry gives the object up again, so that it is freed once, by the failed construction.
class TWithdrawOnFailure {
public:
    TWithdrawOnFailure(TPdfDocument *doc, TPdfObject *object) : Doc_(doc), Object_(object) {}
    ~TWithdrawOnFailure()
    {
        if (std::uncaught_exceptions() > Exceptions_ && Doc_ && Object_->ObjectType == otIndirectObject)
            Doc_->Xref().Withdraw(Object_);
    }
    TWithdrawOnFailure(const TWithdrawOnFailure &) = delete;
    TWithdrawOnFailure &operator=(const TWithdrawOnFailure &) = delete;

private:
    TPdfDocument *Doc_;
    TPdfObject *Object_;
    int Exceptions_ = std::uncaught_exceptions();
};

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
