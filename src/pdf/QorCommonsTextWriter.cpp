/*
 * Builds UTF-8 text and JSON in a memory buffer that spills into a stream, and rewrites existing
 * JSON in another layout by the same route. The typed writers turn a value into characters and
 * pass them on through AddNoJSONEscape or Reserve, which flush only when the next bytes need room.
 * Buffer, write position, running total and option flags are shared state, and a flush may replace
 * the buffer, so pointers into it do not outlive the next write. SetText does the last flush and
 * takes the result out of the stream. The free functions near the end wrap a short-lived writer
 * around a local string stream.
 */
#include "pdf/QorCommonsTextWriter.h"

#include "pdf/QorCommonsClasses.h"
#include "pdf/QorCommonsCodePages.h"
#include "pdf/QorCommonsDocVariant.h"
#include "pdf/QorCommonsJson.h"
#include "pdf/QorCommonsNameList.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>

namespace qor {

namespace {

const char kHexUpper[] = "0123456789ABCDEF";
const char kHexLower[] = "0123456789abcdef";

// 0 copy unchanged, 1 backslash + letter, 2 backslash + char, 3 \u00XX.
constexpr std::array<uint8_t, 256> kJsonEscape = [] {
    // Entries left at zero are copied as they are, 127 and the forward slash among them. Bytes
    // from 0x80 up are also zero, but AddJSONEscape sorts those out before it consults the table.
    std::array<uint8_t, 256> t{};
    for (int c = 0; c < 32; ++c)
        t[size_t(c)] = 3;
    // Has to come after the loop above, because it overwrites five of the control codes that were
    // just set to 3 with the shorter two-character form.
    for (const int c : {8, 9, 10, 12, 13})
        t[size_t(c)] = 1;
    t['"'] = 2;
    t['\\'] = 2;
    return t;
}();

// Valid only for codes in class 1 of kJsonEscape. The default branch stands for 13, so any other
// byte would come out as 'r' too.
char EscapeLetter(unsigned char c)
{
    switch (c) {
    case 8: return 'b';
    case 9: return 't';
    case 10: return 'n';
    case 12: return 'f';
    default: return 'r';
    }
}

// Length of the well-formed UTF-8 sequence at p, or (as a negative number) the length of the
// maximal ill-formed subpart to replace by one U+FFFD.
int Utf8SequenceLength(const unsigned char *p, size_t avail)
{
    // The lead byte fixes how many continuation bytes follow and, for four leads, narrows the
    // range of the first one. For E2 82 41 the second byte fits but 41 does not, so the result is
    // -2: two bytes become one replacement character and the 'A' is read again as a character of
    // its own.
    const unsigned char c = p[0];
    int need;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        need = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
        need = 2;
        // E0 followed by less than A0 would be an overlong form, and ED followed by more than 9F
        // would encode a surrogate.
        if (c == 0xE0)
            lo = 0xA0;
        else if (c == 0xED)
            hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        need = 3;
        // F0 below 90 is overlong again; F4 above 8F would pass U+10FFFF, the last code point.
        if (c == 0xF0)
            lo = 0x90;
        else if (c == 0xF4)
            hi = 0x8F;
    } else {
        // Stray continuation bytes, C0, C1 and F5 to FF can never start a sequence, so one byte is
        // given up.
        return -1;
    }
    for (int i = 1; i <= need; ++i) {
        // Text that ends inside a sequence counts as ill-formed; the bytes seen so far are
        // replaced together. This test must precede the read of p[i].
        if (size_t(i) >= avail)
            return -i;
        const unsigned char b = p[i];
        if (i == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF))
            return -i;
    }
    return need + 1;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Buffer and stream

TTextWriter::TTextWriter(TStream *stream, int bufferSize)
{
    SetStream(stream);
    // A size below 256 is raised here, so this constructor never reaches the exception in
    // SetBuffer. The constructor taking a caller's buffer passes its size on unchanged and can.
    SetBuffer(nullptr, std::max(bufferSize, 256));
}

// The buffer stays the caller's property and must live as long as the writer uses it. Growth in
// FlushToStream can move the writer to a heap buffer of its own, after which the caller's memory
// is no longer written.
TTextWriter::TTextWriter(TStream *stream, char *buffer, int bufferSize)
{
    SetStream(stream);
    SetBuffer(buffer, bufferSize);
}

TTextWriter::~TTextWriter()
{
    if (Options & twoStreamIsOwned)
        delete stream_;
}

std::unique_ptr<TTextWriter> TTextWriter::CreateOwnedStream(int bufferSize)
{
    auto w = std::make_unique<TTextWriter>(new TRawByteStringStream(), bufferSize);
    // The flag passes ownership to the writer, whose destructor then deletes the stream.
    w->Options |= twoStreamIsOwned;
    return w;
}

// The old contents are not carried over, so callers must have nothing pending or reset pos_
// themselves. Clearing the external flag records that the buffer now belongs to own_.
void TTextWriter::AllocateBuffer(size_t size)
{
    own_.reset(new char[size]);
    buf_ = own_.get();
    size_ = size;
    Options &= uint16_t(~twoBufferIsExternal);
}

void TTextWriter::SetBuffer(char *buffer, int size)
{
    if (size < 17)
        throw EQorException::CreateUTF8("%.SetBuffer(size=%)", ClassName(), size);
    if (buffer) {
        own_.reset();
        buf_ = buffer;
        size_ = size_t(size);
        Options |= twoBufferIsExternal;
    } else {
        AllocateBuffer(size_t(size));
    }
    // Text still pending in the previous buffer is dropped, not flushed.
    pos_ = 0;
}

// Deletes the previous stream if it was owned. The buffer is left alone, so text still pending
// goes to the new stream.
void TTextWriter::SetStream(TStream *stream, bool owned)
{
    if (Options & twoStreamIsOwned) {
        delete stream_;
        Options &= uint16_t(~twoStreamIsOwned);
    }
    stream_ = stream;
    if (owned)
        Options |= twoStreamIsOwned;
    // Output starts where the stream stands now. Whatever lies before that position belongs to the
    // caller: SetText leaves it out and CancelAll does not remove it.
    initialPos_ = stream_ ? stream_->Position() : 0;
    totalWritten_ = initialPos_;
}

void TTextWriter::WriteToStream(const char *data, size_t len)
{
    // The callback sees the bytes before the stream does, and also runs when there is no stream.
    // The total counts them in both cases.
    if (OnFlush)
        OnFlush(data, len);
    if (stream_)
        stream_->WriteBuffer(data, int64_t(len));
    totalWritten_ += int64_t(len);
    // Remembers the final byte, since the buffer no longer holds it after a flush.
    if (len)
        lastFlushed_ = data[len - 1];
}

void TTextWriter::FlushToStream()
{
    if (pos_ > 0)
        WriteToStream(buf_, pos_);
    // The position is reset before any growth below, because AllocateBuffer does not keep old
    // contents.
    pos_ = 0;
    if (Options & twoFixedBufferSize)
        return;
    // Growth follows what this writer has produced, not the stream's size. A 256-byte buffer
    // doubles to 512 once more than 1024 bytes are out, then to 1024 after more than 2048. From
    // 49152 up doubling stops, and the only step left is the jump to 1048576 once the total
    // reaches 41943041 bytes.
    const int64_t written = totalWritten_ - initialPos_;
    size_t newSize = 0;
    if (size_ < 49152 && written > int64_t(4 * size_))
        newSize = 2 * size_;
    else if (size_ < 1048576 && written >= 41943041)
        newSize = 1048576;
    if (newSize)
        AllocateBuffer(newSize);
}

void TTextWriter::FlushFinal()
{
    // Enlarging the buffer would be wasted work on the last flush. The flag is not cleared here,
    // so the size stays fixed for later writes as well.
    Options |= twoFixedBufferSize;
    FlushToStream();
}

// Rewinds the stream to where this writer began and cuts it there, then forgets the pending bytes.
// Text flushed earlier has still gone through OnFlush.
void TTextWriter::CancelAll()
{
    if (totalWritten_ != initialPos_ && stream_) {
        stream_->Seek(initialPos_, TSeekOrigin::soBeginning);
        stream_->SetSize(initialPos_);
        totalWritten_ = initialPos_;
    }
    pos_ = 0;
    lastFlushed_ = 0;
}

void TTextWriter::SetText(RawUTF8 &text, TJSONWriterFormat layout)
{
    // The stream must hold everything before it is read back. Without a stream the result is an
    // empty string.
    FlushFinal();
    text.clear();
    if (auto *rs = dynamic_cast<TRawByteStringStream *>(stream_)) {
        if (initialPos_ == 0) {
            // Swapping hands the string over without a copy and leaves the stream empty, so the
            // next call returns only what was added since. The other branches copy and leave the
            // stream's text in place.
            text.swap(rs->DataString());
            rs->Seek(0, TSeekOrigin::soBeginning);
            totalWritten_ = 0;
        } else {
            text = rs->DataString().substr(size_t(initialPos_));
        }
    } else if (auto *ms = dynamic_cast<TMemoryStream *>(stream_)) {
        text = RawUTF8(ms->View().substr(size_t(initialPos_)));
    } else if (stream_) {
        const int64_t n = totalWritten_ - initialPos_;
        text.resize(size_t(n));
        // Reading back moves the stream position; it is restored so that later writes still
        // append.
        const int64_t back = stream_->Position();
        stream_->Seek(initialPos_, TSeekOrigin::soBeginning);
        stream_->ReadBuffer(text.data(), n);
        stream_->Seek(back, TSeekOrigin::soBeginning);
    }
    // Second pass for other layouts: the compact text is taken out, the writer is emptied, and the
    // reformatted version is written through the same buffer. The nested call asks for compact and
    // therefore ends the recursion after one level.
    if (layout != TJSONWriterFormat::jsonCompact) {
        CancelAll();
        const RawUTF8 src = std::move(text);
        AddJSONReformat(src, layout);
        SetText(text, TJSONWriterFormat::jsonCompact);
    }
}

RawUTF8 TTextWriter::Text(TJSONWriterFormat layout)
{
    RawUTF8 s;
    SetText(s, layout);
    return s;
}

// Returns a place for n contiguous bytes but does not advance pos_; the caller does that after
// filling them. n must not exceed the buffer size, as a flush can free no more than that. Use the
// pointer before the next write, which may flush and reallocate.
char *TTextWriter::Reserve(size_t n)
{
    if (pos_ + n > size_)
        FlushToStream();
    return buf_ + pos_;
}

// ---------------------------------------------------------------------------------------------
// Plain output

void TTextWriter::Add(char c)
{
    *Reserve(1) = c;
    ++pos_;
}

void TTextWriter::Add(char c1, char c2)
{
    char *p = Reserve(2);
    p[0] = c1;
    p[1] = c2;
    pos_ += 2;
}

// Lets loops write a comma after each item and take back the last one. Flushes triggered by
// writing happen before the new bytes are stored, so a comma just added is still in the buffer. An
// explicit flush in between would put it out of reach. After an empty list the last byte is the
// opening bracket and nothing changes.
void TTextWriter::CancelLastComma()
{
    if (pos_ > 0 && buf_[pos_ - 1] == ',')
        --pos_;
}

void TTextWriter::AddNoJSONEscape(const void *data, size_t len)
{
    const char *p = static_cast<const char *>(data);
    // Copies in pieces, so the text may be longer than the buffer. A buffer that is exactly full
    // stays pending until more bytes arrive.
    while (len > 0) {
        if (pos_ == size_)
            FlushToStream();
        const size_t n = std::min(len, size_ - pos_);
        std::memcpy(buf_ + pos_, p, n);
        pos_ += n;
        p += n;
        len -= n;
    }
}

// Empty input becomes null so that a value is present where JSON needs one.
void TTextWriter::AddRawJSON(std::string_view json)
{
    if (json.empty())
        AddNoJSONEscape("null", 4);
    else
        AddNoJSONEscape(json);
}

void TTextWriter::AddTrimLeftLowerCase(std::string_view text) { AddNoJSONEscape(TrimLowerPrefix(text)); }

void TTextWriter::Add(int32_t v)
{
    // Digits are produced from the end of tmp towards its start, and b marks the first character.
    // The longest 64-bit value takes 20 characters, sign included.
    char tmp[24];
    char *b = Int32ToTextBackwards(v, tmp + sizeof tmp);
    AddNoJSONEscape(b, size_t(tmp + sizeof tmp - b));
}

void TTextWriter::Add(int64_t v)
{
    char tmp[24];
    char *b = Int64ToTextBackwards(v, tmp + sizeof tmp);
    AddNoJSONEscape(b, size_t(tmp + sizeof tmp - b));
}

void TTextWriter::AddU(uint32_t v)
{
    if (v < 1000) {
        AddNoJSONEscape(SmallUInt32Utf8(v));
        return;
    }
    char tmp[24];
    char *b = UInt32ToTextBackwards(v, tmp + sizeof tmp);
    AddNoJSONEscape(b, size_t(tmp + sizeof tmp - b));
}

void TTextWriter::AddQWord(uint64_t v)
{
    char tmp[24];
    char *b = UInt64ToTextBackwards(v, tmp + sizeof tmp);
    AddNoJSONEscape(b, size_t(tmp + sizeof tmp - b));
}

void TTextWriter::AddCurr64(int64_t v) { AddNoJSONEscape(CurrencyToUtf8(v)); }

void TTextWriter::Add(double v, int precision) { AddNoJSONEscape(ExtendedToJsonShort(v, precision, false)); }
void TTextWriter::AddDouble(double v) { Add(v, 15); }
void TTextWriter::AddSingle(float v) { Add(double(v), 8); }

void TTextWriter::Add(bool v)
{
    if (v)
        AddNoJSONEscape("true", 4);
    else
        AddNoJSONEscape("false", 5);
}

void TTextWriter::Add(const TGUID &g) { AddNoJSONEscape(GuidToChars(g)); }

void TTextWriter::AddTimeLog(uint64_t stamp) { AddNoJSONEscape(TimeLogToIso8601(stamp, true, 'T')); }

void TTextWriter::AddDateTime(TDateTime dt, char firstChar, char quote, bool withMs)
{
    // A zero date writes nothing when unquoted, but an empty pair of quotes when a quote character
    // is given, which keeps the value present in JSON.
    if (dt == 0 && quote == 0)
        return;
    if (quote)
        Add(quote);
    if (dt != 0)
        AddNoJSONEscape(DateTimeToIso8601Auto(dt, true, firstChar, withMs));
    if (quote)
        Add(quote);
}

void TTextWriter::AddBinToHex(const void *data, size_t len)
{
    const auto *p = static_cast<const uint8_t *>(data);
    for (size_t i = 0; i < len; ++i)
        AddByteToHex(p[i]);
}

void TTextWriter::AddByteToHex(uint8_t b) { Add(kHexUpper[b >> 4], kHexUpper[b & 15]); }

void TTextWriter::AddBinToHexDisplayLower(const void *data, size_t len, bool quoted)
{
    const auto *p = static_cast<const uint8_t *>(data);
    if (quoted)
        Add('"');
    // Bytes go out last to first, so a little-endian integer reads as a number: the bytes 34 12
    // give "1234".
    for (size_t i = len; i-- > 0;)
        Add(kHexLower[p[i] >> 4], kHexLower[p[i] & 15]);
    if (quoted)
        Add('"');
}

void TTextWriter::AddBinToHexDisplayMinChars(const void *data, size_t len)
{
    const auto *p = static_cast<const uint8_t *>(data);
    // Drops the high zero bytes but keeps at least one, so zero shows as "00". On a little-endian
    // machine an 8-byte 0x1234 shows as "1234".
    while (len > 1 && p[len - 1] == 0)
        --len;
    AddBinToHexDisplayLower(p, len);
}

void TTextWriter::AddPointer(const void *ptr)
{
    const auto v = reinterpret_cast<uintptr_t>(ptr);
    AddBinToHexDisplayMinChars(&v, sizeof v);
}

void TTextWriter::AddJSONEscape(std::string_view text)
{
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    const auto *end = p + text.size();
    while (p < end) {
        // run of bytes copied unchanged
        const auto *run = p;
        // Plain ASCII is gathered into one run and copied in a single call; only bytes that need a
        // decision reach the code below.
        while (p < end && *p < 0x80 && kJsonEscape[*p] == 0)
            ++p;
        if (p > run)
            AddNoJSONEscape(run, size_t(p - run));
        if (p >= end)
            break;
        const unsigned char c = *p;
        if (c >= 0x80) {
            const int n = Utf8SequenceLength(p, size_t(end - p));
            if (n > 0) {
                AddNoJSONEscape(p, size_t(n));
                p += n;
            } else {
                // One U+FFFD replaces the whole ill-formed part, whose length comes back negated.
                // It is at least one, so the loop always moves on.
                AddNoJSONEscape("\xEF\xBF\xBD", 3);
                p += -n;
            }
            continue;
        }
        char *d = Reserve(6);
        switch (kJsonEscape[c]) {
        case 1:
            d[0] = '\\';
            d[1] = EscapeLetter(c);
            pos_ += 2;
            break;
        case 2:
            d[0] = '\\';
            d[1] = char(c);
            pos_ += 2;
            break;
        default:
            std::memcpy(d, "\\u00", 4);
            d[4] = kHexUpper[c >> 4];
            d[5] = kHexUpper[c & 15];
            pos_ += 6;
        }
        ++p;
    }
}

void TTextWriter::AddJSONEscapeW(std::u16string_view text)
{
    const char16_t *p = text.data();
    const char16_t *end = p + text.size();
    while (p < end) {
        // Only ASCII can need a JSON escape, so it takes the byte version. Everything else is
        // converted one code point at a time, at most 4 bytes, and copied directly.
        if (*p < 0x80) {
            const char c = char(*p++);
            AddJSONEscape(std::string_view(&c, 1));
        } else {
            char tmp[4];
            const int n = Utf16CharToUtf8(tmp, p, end);
            AddNoJSONEscape(tmp, size_t(n));
        }
    }
}

void TTextWriter::AddNoJSONEscapeW(std::u16string_view text)
{
    AddNoJSONEscape(RawUnicodeToUtf8(text, ccfReplacementCharacterForUnmatchedSurrogate));
}

void TTextWriter::AddOnSameLine(std::string_view text)
{
    for (const char c : text)
        Add(static_cast<unsigned char>(c) < 32 ? ' ' : c);
}

void TTextWriter::Add(std::string_view text, TTextWriterKind mode)
{
    switch (mode) {
    case TTextWriterKind::twNone: AddNoJSONEscape(text); break;
    case TTextWriterKind::twJSONEscape: AddJSONEscape(text); break;
    case TTextWriterKind::twOnSameLine: AddOnSameLine(text); break;
    }
}

void TTextWriter::AddW(std::u16string_view text, TTextWriterKind mode)
{
    switch (mode) {
    case TTextWriterKind::twNone: AddNoJSONEscapeW(text); break;
    case TTextWriterKind::twJSONEscape: AddJSONEscapeW(text); break;
    case TTextWriterKind::twOnSameLine:
        AddOnSameLine(RawUnicodeToUtf8(text, ccfReplacementCharacterForUnmatchedSurrogate));
        break;
    }
}

void TTextWriter::AddAnyAnsiBuffer(const void *data, size_t len, uint32_t codePage, TTextWriterKind mode)
{
    const std::string_view bytes(static_cast<const char *>(data), len);
    switch (codePage) {
    case CP_UTF16: {
        // Units are put together low byte first, whatever the machine's own order. An odd last
        // byte is ignored.
        std::u16string w(len / 2, u'\0');
        for (size_t i = 0; i < w.size(); ++i)
            w[i] = char16_t(uint8_t(bytes[2 * i]) | (uint8_t(bytes[2 * i + 1]) << 8));
        AddW(w, mode);
        return;
    }
    case CP_UTF8:
        Add(bytes, mode);
        return;
    case 65534:
        AddNoJSONEscape("\xEF\xBF\xB0", 3);
        WrBase64(data, len, false);
        return;
    case CP_RAWBYTESTRING:
        Add(bytes, mode);
        return;
    default:
        break;
    }
    // The leading ASCII part needs no conversion and is written directly. Only the remainder, from
    // the first byte of 127 or more, goes through the code page engine.
    size_t ascii = 0;
    while (ascii < len && static_cast<unsigned char>(bytes[ascii]) < 127)
        ++ascii;
    Add(bytes.substr(0, ascii), mode);
    if (ascii < len)
        AppendAnsiToWriter(bytes.substr(ascii), codePage, *this, mode);
}

void AppendAnsiToWriter(std::string_view ansi, uint32_t codePage, TTextWriter &writer, TTextWriterKind mode)
{
    RawUTF8 utf8;
    TQorAnsiConvert::Engine(codePage)->AnsiToUtf8Buffer(utf8, ansi);
    writer.Add(utf8, mode);
}

void TTextWriter::AddAnsiString(std::string_view text, TTextWriterKind mode)
{
    AddAnyAnsiBuffer(text.data(), text.size(), GetACP(), mode);
}

void TTextWriter::AddAnyAnsiString(std::string_view text, TTextWriterKind mode, uint32_t codePage)
{
    // Text that already carries the three-byte marker also written by WrBase64 is passed through
    // untouched, whatever the mode or code page.
    if (text.starts_with("\xEF\xBF\xB0"))
        AddNoJSONEscape(text);
    else
        AddAnyAnsiBuffer(text.data(), text.size(), codePage, mode);
}

void TTextWriter::AddFieldName(std::string_view name)
{
    // In extended mode the name is written with neither quotes nor escaping, so it has to be
    // usable as a bare identifier.
    if (Options & twoForceJSONExtended) {
        AddNoJSONEscape(name);
    } else {
        Add('"');
        AddJSONEscape(name);
        Add('"');
    }
    Add(':');
}

void TTextWriter::AddInstanceName(const void *instance, const char *className, char separator, bool withPointer)
{
    AddClassName(className);
    if (withPointer) {
        Add('(');
        AddPointer(instance);
        Add(')');
    }
    if (separator)
        Add(separator);
}

void TTextWriter::AddCRAndIndent()
{
    // A tab at the end means the line has just been indented. AddReformat relies on this: a nested
    // array asks for a new line right after its parent did, and the second request is skipped.
    if (LastChar() == '\t')
        return;
    Add('\r', '\n');
    for (int i = 0; i < indent_; ++i)
        Add('\t');
}

void TTextWriter::WrBase64(const void *data, size_t len, bool withMagic)
{
    if (withMagic) {
        // With the marker, empty data becomes null; without it, empty data writes nothing.
        if (len == 0) {
            AddNoJSONEscape("null", 4);
            return;
        }
        // Four bytes: the opening quote and the three-byte marker. The closing quote follows at
        // the end.
        AddNoJSONEscape("\"\xEF\xBF\xB0", 4);
    }
    const auto *p = static_cast<const uint8_t *>(data);
    size_t groups = len / 3;
    while (groups > 0) {
        // Encodes straight into the buffer, as many whole groups of 3 bytes to 4 characters as
        // fit. Seven bytes give two groups, 8 characters, and the one byte left over gives a final
        // 4, so 12 in all.
        size_t room = (size_ - pos_) / 4;
        if (room == 0) {
            FlushToStream();
            room = (size_ - pos_) / 4;
        }
        const size_t n = std::min(groups, room);
        Base64EncodeMain(buf_ + pos_, p, n * 3);
        pos_ += n * 4;
        p += n * 3;
        groups -= n;
    }
    if (const size_t rest = len % 3) {
        // Must come last, since the padded tail may only end the encoding.
        Base64EncodeTail(Reserve(4), p, rest);
        pos_ += 4;
    }
    if (withMagic)
        Add('"');
}

void TTextWriter::AddFormat(std::string_view format, std::span<const TFormatArg> args, TTextWriterKind mode)
{
    auto writeArg = [&](const TFormatArg &a) {
        // Variants go to AddVariant, which adds quotes around strings in JSON mode. Plain text
        // arguments are escaped but not quoted.
        if (const TVariant *v = a.VariantValue()) {
            AddVariant(*v, mode);
            return;
        }
        switch (a.kind()) {
        case TFormatArg::Kind::Text:
            Add(a.TextValue(), mode);
            break;
        case TFormatArg::Kind::WideText:
            AddW(a.WideTextValue(), mode);
            break;
        default: {
            RawUTF8 s;
            a.AppendTo(s);
            Add(s, mode);
        }
        }
    };
    if (format == "%" && !args.empty()) {
        writeArg(args[0]);
        return;
    }
    // Each '%' takes the next argument, so "%=%" with 1 and 2 gives 1=2. A '%' with no argument
    // left writes nothing, and surplus arguments are ignored. The mode applies to the arguments
    // only; the format's own characters are written as they stand.
    size_t a = 0;
    for (const char c : format) {
        if (c != '%')
            Add(c);
        else if (a < args.size())
            writeArg(args[a++]);
    }
}

void TTextWriter::AddVariant(const TVariant &value, TTextWriterKind mode)
{
    const TVariant &t = VariantDeref(value);
    // Strings get quotes only in JSON mode, so the other modes yield bare text. Dates are quoted
    // in every mode.
    const auto quoted = [&](auto &&body) {
        if (mode == TTextWriterKind::twJSONEscape)
            Add('"');
        body();
        if (mode == TTextWriterKind::twJSONEscape)
            Add('"');
    };
    std::visit(
        [&](const auto &x) {
            using X = std::decay_t<decltype(x)>;
            // A reference that is still there after VariantDeref is written as null, like an empty
            // value.
            if constexpr (std::is_same_v<X, std::monostate> || std::is_same_v<X, TVarNull> ||
                          std::is_same_v<X, TVarByRef>) {
                AddNoJSONEscape("null", 4);
            } else if constexpr (std::is_same_v<X, bool>) {
                // bool and the unsigned types must be tested before the is_integral branch, which
                // would otherwise catch them and print them as signed 32-bit numbers.
                Add(x);
            } else if constexpr (std::is_same_v<X, uint64_t>) {
                AddQWord(x);
            } else if constexpr (std::is_same_v<X, uint8_t> || std::is_same_v<X, uint16_t> ||
                                 std::is_same_v<X, uint32_t>) {
                AddU(uint32_t(x));
            } else if constexpr (std::is_same_v<X, int64_t>) {
                Add(int64_t(x));
            } else if constexpr (std::is_integral_v<X>) {
                Add(int32_t(x));
            } else if constexpr (std::is_same_v<X, float>) {
                AddSingle(x);
            } else if constexpr (std::is_same_v<X, double>) {
                AddDouble(x);
            } else if constexpr (std::is_same_v<X, TCurrency>) {
                AddCurr64(x.value);
            } else if constexpr (std::is_same_v<X, TVarDate>) {
                AddDateTime(x.value, 'T', '"');
            } else if constexpr (std::is_same_v<X, std::u16string>) {
                quoted([&] { AddW(x, mode); });
            } else if constexpr (std::is_same_v<X, RawByteString>) {
                quoted([&] { Add(x, mode); });
            } else if constexpr (std::is_same_v<X, TDocBox>) {
                x->ToJSON(*this);
            }
        },
        t.v);
}

void TTextWriter::AddTypedJSON(const TEnumType &type, int value)
{
    std::string_view name = GetEnumName(type, value);
    if (Options & twoTrimLeftEnumSets)
        name = TrimLowerPrefix(name);
    // The boolean form is tested first and wins if both flags are set. It writes a name and true
    // without braces, so the caller must already be inside an object.
    if (Options & twoEnumSetsAsBooleanInRecord) {
        Add('"');
        AddJSONEscape(name);
        AddNoJSONEscape("\":true", 6);
    } else if (Options & twoEnumSetsAsTextInRecord) {
        Add('"');
        AddJSONEscape(name);
        Add('"');
    } else {
        Add(int32_t(value));
    }
}

// Bit i of the set stands for the name at index i. With three names and the value 5, the boolean
// form gives true, false, true, the text form lists the first and third names, and the numeric
// form writes 5.
void TTextWriter::AddTypedJSONSet(const TEnumType &type, uint64_t set)
{
    const int n = int(type.Names.size());
    if (n == 0) {
        AddNoJSONEscape("null", 4);
        return;
    }
    auto name = [&](int i) {
        std::string_view s = type.Names[size_t(i)];
        return (Options & twoTrimLeftEnumSets) ? TrimLowerPrefix(s) : s;
    };
    if (Options & twoEnumSetsAsBooleanInRecord) {
        Add('{');
        for (int i = 0; i < n; ++i) {
            AddFieldName(name(i));
            // The bound comes first because shifting a 64-bit value by 64 or more is undefined;
            // members beyond bit 63 are written as false.
            Add(i < 64 && (set >> i) & 1);
            Add(',');
        }
        CancelLastComma();
        Add('}');
    } else if (Options & twoEnumSetsAsTextInRecord) {
        // Mask of the bits that have a name, 7 for three names. 64 or more names need their own
        // case for the same shift limit. Bits above the mask do not stop a set from counting as
        // full.
        const uint64_t all = n >= 64 ? ~uint64_t(0) : (uint64_t(1) << n) - 1;
        if ((Options & twoFullSetsAsStar) && (set & all) == all) {
            AddNoJSONEscape("[\"*\"]", 5);
            return;
        }
        Add('[');
        for (int i = 0; i < n && i < 64; ++i)
            if ((set >> i) & 1) {
                Add('"');
                AddJSONEscape(name(i));
                Add('"', ',');
            }
        CancelLastComma();
        Add(']');
    } else {
        // The number is cut to the smallest of 8, 16, 32 or 64 bits that has a bit for each name,
        // up to 64.
        if (n <= 8)
            AddU(uint32_t(set & 0xFF));
        else if (n <= 16)
            AddU(uint32_t(set & 0xFFFF));
        else if (n <= 32)
            AddU(uint32_t(set));
        else
            AddQWord(set);
    }
}

void TTextWriter::AddJSONValue(const RawUTF8 &v)
{
    Add('"');
    AddJSONEscape(v);
    Add('"');
}

void TTextWriter::AddJSONValue(const std::u16string &v)
{
    Add('"');
    AddJSONEscapeW(v);
    Add('"');
}

// ---------------------------------------------------------------------------------------------
// Reformatting

void TTextWriter::AddReformat(std::string_view &json, TJSONWriterFormat layout, char &endChar, int depth)
{
    // Writes one value from the front of json, which serves as a cursor, and also consumes the
    // delimiter after it, reported in endChar. In {"a":[1,2]} the item 1 reports ',' and 2 reports
    // ']', which ends the array loop. The array itself then reports '}', which ends the object
    // loop, and the object reports 0.
    const bool human = layout == TJSONWriterFormat::jsonHumanReadable ||
                       layout == TJSONWriterFormat::jsonUnquotedPropName;
    const bool unquoted = layout == TJSONWriterFormat::jsonUnquotedPropName ||
                          layout == TJSONWriterFormat::jsonUnquotedPropNameCompact;
    auto skipBlanks = [&] {
        while (!json.empty() && static_cast<unsigned char>(json.front()) <= 32)
            json.remove_prefix(1);
    };
    auto takeEnd = [&] {
        skipBlanks();
        // Zero means that the input ended or that something other than a delimiter follows.
        endChar = 0;
        if (!json.empty() && (json.front() == ',' || json.front() == ']' || json.front() == '}' ||
                              json.front() == ':')) {
            endChar = json.front();
            json.remove_prefix(1);
        }
    };
    // Stands in for an unusable value: writes null, skips the item, then reads the delimiter so
    // that the enclosing loop can go on.
    auto invalid = [&] {
        AddNoJSONEscape("null", 4);
        SkipJSONItem(json);
        takeEnd();
    };
    skipBlanks();
    endChar = 0;
    if (json.empty()) {
        AddNoJSONEscape("null", 4);
        return;
    }
    const char c = json.front();
    // Limits the recursion. A container nested this deep is replaced as a whole by null.
    if ((c == '[' || c == '{') && depth >= kJSONMaxDepth) {
        invalid();
        return;
    }
    if (c == '"') {
        std::string_view s = json;
        if (!SkipJsonString(s)) {
            invalid();
            return;
        }
        // SkipJsonString works on a copy of the cursor, and the + 1 takes in the closing quote.
        // The string is copied with its escapes exactly as in the source.
        const size_t len = size_t(s.data() - json.data()) + 1;
        AddNoJSONEscape(json.substr(0, len));
        json.remove_prefix(len);
        takeEnd();
        return;
    }
    if (c == '[') {
        json.remove_prefix(1);
        skipBlanks();
        // Empty containers are dealt with before any line break, so they stay on one line in each
        // layout.
        if (!json.empty() && json.front() == ']') {
            json.remove_prefix(1);
            Add('[', ']');
            takeEnd();
            return;
        }
        // The opening bracket of a filled array gets a line of its own at the parent's indent; an
        // object's brace stays on the current line.
        if (human)
            AddCRAndIndent();
        ++indent_;
        Add('[');
        char sep = 0;
        for (;;) {
            if (human)
                AddCRAndIndent();
            AddReformat(json, layout, sep, depth + 1);
            // The closing bracket was already consumed by the last item. Any delimiter but a comma
            // ends the loop, and the matching bracket is then written, so input cut off after an
            // item is still closed.
            if (sep != ',')
                break;
            Add(',');
        }
        --indent_;
        if (human)
            AddCRAndIndent();
        Add(']');
        takeEnd();
        return;
    }
    if (c == '{') {
        json.remove_prefix(1);
        skipBlanks();
        Add('{');
        if (!json.empty() && json.front() == '}') {
            json.remove_prefix(1);
            Add('}');
            takeEnd();
            return;
        }
        ++indent_;
        for (;;) {
            if (human)
                AddCRAndIndent();
            skipBlanks();
            RawUTF8 name;
            if (!ReadPropName(json, name)) {
                AddNoJSONEscape("null", 4);
                SkipJSONItem(json);
                break;
            }
            // Quotes are dropped only for names that are identifiers. Others keep them even in the
            // unquoted layouts.
            if (unquoted && IsJSONIdentifier(name)) {
                AddNoJSONEscape(name);
            } else {
                Add('"');
                AddJSONEscape(name);
                Add('"');
            }
            if (human)
                Add(':', ' ');
            else
                Add(':');
            char sep = 0;
            AddReformat(json, layout, sep, depth + 1);
            if (sep != ',')
                break;
            Add(',');
        }
        --indent_;
        if (human)
            AddCRAndIndent();
        Add('}');
        takeEnd();
        return;
    }
    // number, true, false, null
    size_t n = 0;
    while (n < json.size() && static_cast<unsigned char>(json[n]) > 32 && json[n] != ',' &&
           json[n] != ']' && json[n] != '}' && json[n] != ':')
        ++n;
    // A token that is neither a known literal nor a number is replaced by null, so abc comes out
    // as null.
    const std::string_view token = json.substr(0, n);
    if (token == "true" || token == "false" || token == "null" || IsJSONNumber(token))
        AddNoJSONEscape(token);
    else
        AddNoJSONEscape("null", 4);
    json.remove_prefix(n);
    takeEnd();
}

size_t TTextWriter::AddJSONReformat(std::string_view json, TJSONWriterFormat layout, char &endChar)
{
    std::string_view rest = json;
    AddReformat(rest, layout, endChar, 0);
    // The count includes blanks and the delimiter that was consumed: for "1,2" it is 2 and endChar
    // is ','. A caller can resume from there.
    return json.size() - rest.size();
}

void TTextWriter::AddJSONReformat(std::string_view json, TJSONWriterFormat layout)
{
    char end;
    AddJSONReformat(json, layout, end);
}

void TTextWriter::WriteObject(const std::exception *e)
{
    if (!e) {
        AddNoJSONEscape("null", 4);
        return;
    }
    // The class name as the source writes it: "EDocVariant" for the library's own classes,
    // "std::out_of_range" for others.
    int status = 0;
    // __cxa_demangle allocates its result with malloc, hence std::free as the deleter. The holder
    // must outlive cls, which is only a view into that memory. typeid on the dereferenced
    // exception gives its actual class, not std::exception.
    std::unique_ptr<char, void (*)(void *)> demangled(abi::__cxa_demangle(typeid(*e).name(), nullptr, nullptr, &status),
                                                      std::free);
    std::string_view cls = status == 0 && demangled ? demangled.get() : typeid(*e).name();
    if (cls.starts_with("qor::"))
        cls.remove_prefix(5);
    Add('{', '"');
    AddJSONEscape(cls);
    AddNoJSONEscape("\":\"", 3);
    AddJSONEscape(e->what());
    Add('"', '}');
}

void TTextWriter::WriteObject(const TRawUTF8List *list)
{
    if (!list) {
        AddNoJSONEscape("null", 4);
        return;
    }
    Add('[');
    for (int i = 0; i < list->Count(); ++i) {
        Add('"');
        AddJSONEscape((*list)[i]);
        Add('"', ',');
    }
    CancelLastComma();
    Add(']');
}

void TTextWriterWithEcho::FlushToStream()
{
    // Has to run before the base flush, which resets the pending text. Line ends are trimmed from
    // the echoed copy only; the stream still receives them. EchoText grows only while handlers are
    // present.
    if (!EchoHandlers.empty()) {
        std::string_view pending = Buffered();
        while (!pending.empty() && (pending.back() == '\r' || pending.back() == '\n'))
            pending.remove_suffix(1);
        EchoText += pending;
        for (auto &h : EchoHandlers)
            h(*this, 0, pending);
    }
    TTextWriter::FlushToStream();
}

// ---------------------------------------------------------------------------------------------

void VariantSaveJSON(const TVariant &value, RawUTF8 &result, TTextWriterKind mode)
{
    // Declared before the writer, so it is destroyed after it. The stack buffer spares small
    // results a heap buffer; only past 32768 written bytes can a flush move the writer to the
    // heap.
    TRawByteStringStream stream;
    char stack[8192];
    TTextWriter w(&stream, stack, sizeof stack);
    w.AddVariant(value, mode);
    w.SetText(result);
}

RawUTF8 VariantSaveJSON(const TVariant &value, TTextWriterKind mode)
{
    RawUTF8 s;
    VariantSaveJSON(value, s, mode);
    return s;
}

RawUTF8 JSONReformat(std::string_view json, TJSONWriterFormat layout)
{
    TRawByteStringStream stream;
    // This size is already beyond the doubling range in FlushToStream, so only the jump for very
    // large output can still apply.
    TTextWriter w(&stream, 65536);
    w.AddJSONReformat(json, layout);
    return w.Text();
}

} // namespace qor
