/*
 * Names code pages for iconv and converts bytes between them. ConvertCodePage opens a converter
 * for one call, feeds it the input through a fixed buffer, steps over what cannot be converted,
 * and finally flushes the converter's shift state. TIconv closes the handle on every way out.
 */
#include "platform/CodePages.h"

#include <algorithm>
#include <cerrno>
#include <iconv.h>

namespace {

// Converter handle; invalid when iconv does not know one of the code pages.
class TIconv {
public:
    // iconv_open takes the target first, then the source.
    TIconv(const std::string &to, const std::string &from) : h_(iconv_open(to.c_str(), from.c_str())) {}
    ~TIconv()
    {
        if (valid())
            iconv_close(h_);
    }
    // A copy would close the same handle a second time.
    TIconv(const TIconv &) = delete;
    TIconv &operator=(const TIconv &) = delete;
    bool valid() const { return h_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return h_; }

private:
    iconv_t h_;
};

} // namespace

std::string CodePageName(uint32_t codePage)
{
    switch (codePage) {
    case 1201: return "UTF-16BE";
    case 12000: return "UTF-32LE";
    case 12001: return "UTF-32BE";
    case 20127: return "ASCII";
    case 20866: return "KOI8-R";
    case 21866: return "KOI8-U";
    case 20932: return "EUC-JP";
    case 50220: return "ISO-2022-JP";
    case 50221: return "ISO-2022-JP-1";
    case 50222: return "ISO-2022-JP";
    case 50225: return "ISO-2022-KR";
    case 50227: return "ISO-2022-CN";
    case 65000: return "UTF-7";
    case 51949: return "EUC-KR";
    case 54936: return "GB18030";
    default: break;
    }
    // The numbers run in step with the ISO parts: 28595 - 28590 = 5 gives "ISO-8859-5".
    if (codePage >= 28591 && codePage <= 28606)
        return "ISO-8859-" + std::to_string(codePage - 28590);
    return "CP" + std::to_string(codePage);
}

bool CanConvertCodePage(const std::string &from, const std::string &to)
{
    return TIconv(to, from).valid();
}

bool ConvertCodePage(const std::string &from, const std::string &to, std::string_view in, size_t skip,
                     std::string_view replacement, std::string &out)
{
    TIconv cd(to, from);
    if (!cd.valid())
        return false;
    // A skip of 0 would leave the loop on the same bad byte forever.
    skip = std::max<size_t>(skip, 1);
    char *src = const_cast<char *>(in.data());
    size_t srcLeft = in.size();
    char buf[4096];
    while (srcLeft > 0) {
        char *dst = buf;
        size_t dstLeft = sizeof buf;
        const size_t r = iconv(cd.get(), &src, &srcLeft, &dst, &dstLeft);
        // Saved at once, since the append below may change errno.
        const int err = errno;
        out.append(buf, size_t(dst - buf));
        if (r == size_t(-1)) {
            // Only the buffer was full: src already stands after the converted part, so the loop
            // goes on with an empty buffer.
            if (err == E2BIG)
                continue;
            // Appended as it is, without conversion, so the caller must supply it in the target
            // encoding.
            out.append(replacement);
            if (err == EINVAL) // incomplete sequence at the end
                break;
            // Limited to what is left, so a skip of 2 with one byte remaining moves by 1 and
            // srcLeft cannot wrap round.
            const size_t n = std::min(skip, srcLeft);
            src += n;
            srcLeft -= n;
        }
    }
    // Stateful encodings end with their reset sequence.
    char *dst = buf;
    size_t dstLeft = sizeof buf;
    if (iconv(cd.get(), nullptr, nullptr, &dst, &dstLeft) != size_t(-1))
        out.append(buf, size_t(dst - buf));
    return true;
}
