// Code-page converters: a byte text in one code page <-> UTF-16 or UTF-8.
// The system code page is 1251 (never the Linux locale) and its converter uses the platform's
// 1251 table; 1252 (WinAnsi) has a static table; other single-byte code pages come from iconv
// once; UTF-8 (65001) and UTF-16 (1200) pass through. Converters are made on first request and
// live until the program ends.
#pragma once

#include "pdf/QorCommonsText.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace qor {

constexpr uint32_t CP_SYSTEM = 1251;  // the system code page of the program
constexpr uint32_t CP_WINANSI = 1252;
constexpr uint32_t CP_UTF8 = 65001;
constexpr uint32_t CP_UTF16 = 1200;
constexpr uint32_t CP_RAWBYTESTRING = 65535;

// Stand-in of the platform's GetACP: always CP_SYSTEM.
uint32_t GetACP();
// True for 1250..1258, 819 and 65535.
bool IsFixedWidthCodePage(uint32_t codePage);
// GDI character set of a code page (1251 -> 204), 0 for unknown ones.
int CodePageToCharset(uint32_t codePage);

// General converter (multi-byte code pages through iconv). Characters that the code page cannot
// hold become '?'; invalid input bytes become '?' (decoding goes on).
// All "Buffer" operations append to dest.
class TQorAnsiConvert {
public:
    explicit TQorAnsiConvert(uint32_t codePage);
    virtual ~TQorAnsiConvert();
    TQorAnsiConvert(const TQorAnsiConvert &) = delete;
    TQorAnsiConvert &operator=(const TQorAnsiConvert &) = delete;

    // The shared converter of a code page; 0 gives the system code page's. Never null.
    static TQorAnsiConvert *Engine(uint32_t codePage);

    uint32_t CodePage() const { return codePage_; }
    virtual const char *ClassName() const { return "TQorAnsiConvert"; }

    virtual void AnsiToWideBuffer(std::u16string &dest, std::string_view source) const;
    virtual void AnsiToUtf8Buffer(RawUTF8 &dest, std::string_view source) const;
    virtual void WideToAnsiBuffer(std::string &dest, std::u16string_view source) const;
    virtual void Utf8ToAnsiBuffer(std::string &dest, std::string_view source) const;

    std::u16string AnsiToRawUnicode(std::string_view source) const;
    RawUTF8 AnsiBufferToUtf8(std::string_view source) const;
    virtual RawUTF8 AnsiTextToUtf8(std::string_view source) const { return AnsiBufferToUtf8(source); }
    std::string WideBufferToAnsi(std::u16string_view source) const;
    std::string Utf8BufferToAnsi(std::string_view source) const;
    virtual std::string Utf8TextToAnsi(std::string_view source) const { return Utf8BufferToAnsi(source); }

protected:
    uint32_t codePage_;
};

// Single-byte code page through two tables (256 code units, and 65536 bytes back).
class TQorAnsiFixedWidth : public TQorAnsiConvert {
public:
    // Raises EQorException for a code page that is not fixed-width.
    explicit TQorAnsiFixedWidth(uint32_t codePage);
    const char *ClassName() const override { return "TQorAnsiFixedWidth"; }

    void AnsiToWideBuffer(std::u16string &dest, std::string_view source) const override;
    void AnsiToUtf8Buffer(RawUTF8 &dest, std::string_view source) const override;
    void WideToAnsiBuffer(std::string &dest, std::u16string_view source) const override;
    void Utf8ToAnsiBuffer(std::string &dest, std::string_view source) const override;

    char16_t AnsiToWide(unsigned char b) const { return toWide_[b]; }
    // Byte of a UTF-16 unit; '?' when the code page lacks it.
    unsigned char WideToAnsi(char16_t u) const { return (*toAnsi_)[u]; }
    const std::array<char16_t, 256> &AnsiToWideTable() const { return toWide_; }

private:
    std::array<char16_t, 256> toWide_{};
    std::unique_ptr<std::array<unsigned char, 65536>> toAnsi_;
};

// UTF-8 as a code page: the byte text is UTF-8.
class TQorAnsiUTF8 : public TQorAnsiConvert {
public:
    explicit TQorAnsiUTF8(uint32_t codePage = CP_UTF8); // raises unless 65001
    const char *ClassName() const override { return "TQorAnsiUTF8"; }
    void AnsiToWideBuffer(std::u16string &dest, std::string_view source) const override;
    void AnsiToUtf8Buffer(RawUTF8 &dest, std::string_view source) const override;
    void WideToAnsiBuffer(std::string &dest, std::u16string_view source) const override;
    void Utf8ToAnsiBuffer(std::string &dest, std::string_view source) const override;
    RawUTF8 AnsiTextToUtf8(std::string_view source) const override { return RawUTF8(source); }
    std::string Utf8TextToAnsi(std::string_view source) const override { return std::string(source); }
};

// UTF-16 as a code page: the byte text holds UTF-16 little-endian units.
class TQorAnsiUTF16 : public TQorAnsiConvert {
public:
    explicit TQorAnsiUTF16(uint32_t codePage = CP_UTF16); // raises unless 1200
    const char *ClassName() const override { return "TQorAnsiUTF16"; }
    void AnsiToWideBuffer(std::u16string &dest, std::string_view source) const override;
    void AnsiToUtf8Buffer(RawUTF8 &dest, std::string_view source) const override;
    void WideToAnsiBuffer(std::string &dest, std::u16string_view source) const override;
    void Utf8ToAnsiBuffer(std::string &dest, std::string_view source) const override;
};

// The three converters made at first use: system code page, WinAnsi (fixed width), UTF-8.
TQorAnsiConvert &CurrentAnsiConvert();
TQorAnsiFixedWidth &WinAnsiConvert();
TQorAnsiUTF8 &Utf8AnsiConvert();

} // namespace qor
