// TTextWriter: buffered UTF-8 text and JSON writer. Output goes into a memory buffer that is
// written to a TStream (memory, byte string or file) when full; long or escaped output is
// written in chunks, never dropped. TTextWriterWithEcho also keeps a copy of what it flushed.
#pragma once

#include "pdf/QorCommonsDate.h"
#include "pdf/QorCommonsDynArray.h"
#include "pdf/QorCommonsRtti.h"
#include "pdf/QorCommonsStreams.h"
#include "pdf/QorCommonsText.h"
#include "pdf/QorCommonsVariant.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qor {

class TRawUTF8List;

// How strings, variants and arguments are written.
enum class TTextWriterKind : uint8_t {
    twNone,         // bytes as they are
    twJSONEscape,   // JSON escaping (string variants and arguments between double quotes)
    twOnSameLine,   // control characters become blanks
};

// Layouts of AddJSONReformat.
enum class TJSONWriterFormat : uint8_t {
    jsonCompact,               // no blanks
    jsonHumanReadable,         // CR LF and tab indentation, a blank after each colon
    jsonUnquotedPropName,      // as human-readable, identifier names without quotes
    jsonUnquotedPropNameCompact // compact, identifier names without quotes
};

enum TTextWriterOption : uint16_t {
    twoStreamIsOwned = 1 << 0,
    twoFixedBufferSize = 1 << 1,
    twoEnumSetsAsTextInRecord = 1 << 2,
    twoEnumSetsAsBooleanInRecord = 1 << 3,
    twoFullSetsAsStar = 1 << 4,
    twoTrimLeftEnumSets = 1 << 5,
    twoForceJSONExtended = 1 << 6,
    twoBufferIsExternal = 1 << 9,
};

// Nesting depth beyond which JSON input is refused (written as null by AddJSONReformat).
constexpr int kJSONMaxDepth = 512;

class TTextWriter {
public:
    // Own buffer of max(size, 256) bytes.
    explicit TTextWriter(TStream *stream, int bufferSize = 8192);
    // The caller's buffer (at least 17 bytes; it must outlive the writer).
    TTextWriter(TStream *stream, char *buffer, int bufferSize);
    virtual ~TTextWriter();
    TTextWriter(const TTextWriter &) = delete;
    TTextWriter &operator=(const TTextWriter &) = delete;
    virtual const char *ClassName() const { return "TTextWriter"; }

    // A writer over a new byte-string stream that it owns.
    static std::unique_ptr<TTextWriter> CreateOwnedStream(int bufferSize = 8192);

    // Buffer below 17 bytes: "TTextWriter.SetBuffer(size=%)". A null buffer allocates one.
    void SetBuffer(char *buffer, int size);
    // Frees an owned stream and attaches the new one (owned when asked).
    void SetStream(TStream *stream, bool owned = false);
    TStream *Stream() const { return stream_; }
    uint16_t Options = 0;
    int IndentLevel() const { return indent_; }
    void SetIndentLevel(int level) { indent_ = level < 0 ? 0 : level; }
    int BufferSize() const { return int(size_); }
    // Bytes written so far (flushed and buffered).
    int64_t TextLength() const { return totalWritten_ - initialPos_ + int64_t(pos_); }
    // Called with each block before it goes to the stream.
    std::function<void(const char *data, size_t len)> OnFlush;

    virtual void WriteToStream(const char *data, size_t len);
    virtual void FlushToStream();
    void FlushFinal();
    // Forgets everything written (the stream is rewound to where the writer started).
    void CancelAll();
    // The whole text written; other layouts reformat it (then the writer holds the new text).
    void SetText(RawUTF8 &text, TJSONWriterFormat layout = TJSONWriterFormat::jsonCompact);
    RawUTF8 Text(TJSONWriterFormat layout = TJSONWriterFormat::jsonCompact);

    // ---- adding
    void Add(char c);
    void Add(char c1, char c2);
    void CancelLastComma();
    char LastChar() const { return pos_ ? buf_[pos_ - 1] : lastFlushed_; }
    void AddShort(std::string_view text) { AddNoJSONEscape(text.data(), text.size()); }
    void AddString(std::string_view text) { AddNoJSONEscape(text.data(), text.size()); }
    void AddNoJSONEscape(const void *data, size_t len);
    void AddNoJSONEscape(std::string_view text) { AddNoJSONEscape(text.data(), text.size()); }
    void AddRawJSON(std::string_view json); // "null" when empty
    void AddTrimLeftLowerCase(std::string_view text);
    void Add(int32_t v);
    void Add(int64_t v);
    void AddU(uint32_t v);
    void AddQWord(uint64_t v);
    void AddCurr64(int64_t v); // 1/10000 units
    void Add(double v, int precision);
    void AddDouble(double v);
    void AddSingle(float v);
    void Add(bool v);
    void Add(const TGUID &g);
    void AddTimeLog(uint64_t stamp);
    // Nothing for 0 without quote; the date part when not 0, 'T' + time when a fraction is set.
    void AddDateTime(TDateTime dt, char firstChar = 'T', char quote = 0, bool withMs = false);
    void AddBinToHex(const void *data, size_t len);
    void AddByteToHex(uint8_t b);
    // Lower-case hex, last byte first (quoted when asked).
    void AddBinToHexDisplayLower(const void *data, size_t len, bool quoted = false);
    // The same without leading zero bytes (at least one byte).
    void AddBinToHexDisplayMinChars(const void *data, size_t len);
    void AddPointer(const void *p);
    // JSON string content of UTF-8 bytes (by length; NUL becomes \u0000). Invalid UTF-8 is
    // written as U+FFFD per maximal ill-formed subpart, so the output is always valid UTF-8.
    void AddJSONEscape(std::string_view text);
    void AddJSONEscape(const void *data, size_t len) { AddJSONEscape({static_cast<const char *>(data), len}); }
    void AddJSONEscapeW(std::u16string_view text);
    void AddNoJSONEscapeW(std::u16string_view text);
    void AddOnSameLine(std::string_view text);
    void Add(std::string_view text, TTextWriterKind mode);
    void AddW(std::u16string_view text, TTextWriterKind mode);
    // Bytes of a code page: 1200 UTF-16LE, 65001 UTF-8, 65534 raw binary (EF BF B0 + Base64),
    // 65535 unconverted, others converted to UTF-8 first.
    void AddAnyAnsiBuffer(const void *data, size_t len, uint32_t codePage, TTextWriterKind mode);
    void AddAnsiString(std::string_view text, TTextWriterKind mode);
    void AddAnyAnsiString(std::string_view text, TTextWriterKind mode, uint32_t codePage);
    void AddFieldName(std::string_view name);
    void AddClassName(const char *className) { AddNoJSONEscape(std::string_view(className)); }
    void AddInstanceName(const void *instance, const char *className, char separator,
                         bool withPointer = true);
    void AddCRAndIndent();
    void WrBase64(const void *data, size_t len, bool withMagic);
    // '%' takes the next argument; a '%' beyond the last argument writes nothing.
    void AddFormat(std::string_view format, std::span<const TFormatArg> args,
                   TTextWriterKind mode = TTextWriterKind::twNone);
    template <class A0, class... A>
    void Add(std::string_view format, const A0 &a0, const A &...args)
    {
        const TFormatArg list[] = {TFormatArg(a0), TFormatArg(args)...};
        AddFormat(format, list);
    }
    void AddVariant(const TVariant &value, TTextWriterKind mode = TTextWriterKind::twJSONEscape);
    // Enumeration value: name (quoted) with option bit 2, "name":true with bit 3, else ordinal.
    void AddTypedJSON(const TEnumType &type, int value);
    // Set value (bits of the enumeration).
    void AddTypedJSONSet(const TEnumType &type, uint64_t set);
    template <class T>
    void AddDynArrayJSON(const TDynArray<T> &array);
    // Reads one JSON value from json and writes it in the layout; returns the bytes consumed
    // (value and the separator after it, whose byte goes to endChar).
    size_t AddJSONReformat(std::string_view json, TJSONWriterFormat layout, char &endChar);
    void AddJSONReformat(std::string_view json, TJSONWriterFormat layout = TJSONWriterFormat::jsonCompact);
    // Objects: null -> "null"; exceptions -> {"Class":"message"}; string lists -> array.
    void WriteObject(const std::exception *e);
    void WriteObject(const TRawUTF8List *list);
    void WriteObject(std::nullptr_t) { AddNoJSONEscape("null", 4); }

    // Element output of AddDynArrayJSON.
    void AddJSONValue(bool v) { Add(v); }
    void AddJSONValue(uint8_t v) { AddU(v); }
    void AddJSONValue(uint16_t v) { AddU(v); }
    void AddJSONValue(int32_t v) { Add(v); }
    void AddJSONValue(uint32_t v) { AddU(v); }
    void AddJSONValue(int64_t v) { Add(v); }
    void AddJSONValue(uint64_t v) { AddQWord(v); }
    void AddJSONValue(float v) { AddSingle(v); }
    void AddJSONValue(double v) { AddDouble(v); }
    void AddJSONValue(TCurrency v) { AddCurr64(v.value); }
    void AddJSONValue(const RawUTF8 &v);
    void AddJSONValue(const std::u16string &v);
    void AddJSONValue(const TVariant &v) { AddVariant(v); }
    void AddJSONValue(const THash128 &v) { AddBinToHexDisplayLower(v.data(), sizeof v, true); }
    void AddJSONValue(const THash256 &v) { AddBinToHexDisplayLower(v.data(), sizeof v, true); }
    template <class U>
    void AddJSONValue(const std::vector<U> &v);

protected:
    // Room for n bytes (n at most the buffer size), flushing when needed.
    char *Reserve(size_t n);
    void Advance(size_t n) { pos_ += n; }
    std::string_view Buffered() const { return {buf_, pos_}; }

private:
    void AllocateBuffer(size_t size);
    void AddReformat(std::string_view &json, TJSONWriterFormat layout, char &endChar, int depth);

    TStream *stream_ = nullptr;
    int64_t initialPos_ = 0;
    int64_t totalWritten_ = 0;
    std::unique_ptr<char[]> own_;
    char *buf_ = nullptr;
    size_t size_ = 0;
    size_t pos_ = 0;   // bytes in the buffer
    char lastFlushed_ = 0;
    int indent_ = 0;
};

// Keeps, in EchoText, a copy of the flushed text without trailing CR/LF bytes.
class TTextWriterWithEcho : public TTextWriter {
public:
    using TTextWriter::TTextWriter;
    const char *ClassName() const override { return "TTextWriterWithEcho"; }
    using TEchoEvent = std::function<bool(TTextWriter &writer, int level, std::string_view text)>;
    std::vector<TEchoEvent> EchoHandlers;
    RawUTF8 EchoText;
    void FlushToStream() override;
};

// Text of one variant through a writer (JSON or plain per mode).
void VariantSaveJSON(const TVariant &value, RawUTF8 &result,
                     TTextWriterKind mode = TTextWriterKind::twJSONEscape);
RawUTF8 VariantSaveJSON(const TVariant &value, TTextWriterKind mode = TTextWriterKind::twJSONEscape);
// Reformats JSON text (layouts as AddJSONReformat).
RawUTF8 JSONReformat(std::string_view json, TJSONWriterFormat layout);
// The converter hand-over: UTF-8 bytes written per mode.
void AppendAnsiToWriter(std::string_view ansi, uint32_t codePage, TTextWriter &writer, TTextWriterKind mode);

// ---------------------------------------------------------------------------------------------

template <class U>
void TTextWriter::AddJSONValue(const std::vector<U> &v)
{
    std::vector<U> &values = const_cast<std::vector<U> &>(v);
    AddDynArrayJSON(TDynArray<U>(values));
}

template <class T>
void TTextWriter::AddDynArrayJSON(const TDynArray<T> &array)
{
    const int n = array.Count();
    if (n == 0) {
        Add('[', ']');
        return;
    }
    constexpr bool kKnown = requires(TTextWriter & w, const T &x) { w.AddJSONValue(x); };
    if constexpr (kKnown) {
        Add('[');
        for (int i = 0; i < n; ++i) {
            AddJSONValue(array.Values()[size_t(i)]);
            Add(',');
        }
        CancelLastComma();
        Add(']');
    } else {
        const RawByteString bin = array.SaveTo();
        WrBase64(bin.data(), bin.size(), true);
    }
}

} // namespace qor
