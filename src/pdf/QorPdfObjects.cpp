/*
 * Provides the low-level half of the PDF writer: output streams, a buffered formatter, the PDF
 * object types and the cross-reference registry. Objects are built in memory inside arrays and
 * dictionaries, which own direct objects but hold registered ones as references by number. The
 * registry owns the numbered objects, resolves those references and finally prints the table of
 * offsets. On output an object renders itself through TPdfWrite, which gathers bytes in a buffer;
 * they reach the target stream when the buffer runs full or Flush is called.
 */
#include "pdf/QorPdf.h"
#include "pdf/QorPdfPrivate.h"

#include "platform/AnsiString.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <ctime>
#include <ostream>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

using namespace qorpdf;

std::function<TPdfDateTime()> PdfClock;
std::optional<uint32_t> PdfFileIdSeed;

// ---------------------------------------------------------------------------------------------
// Streams

TPdfFileStream::TPdfFileStream(const std::string &fileName) : FFileName(fileName)
{
    FFile = std::fopen(fileName.c_str(), "wb");
    if (!FFile)
        throw std::system_error(errno, std::generic_category(), "Cannot create file " + fileName);
}

// Resumes a partly written file: bytes past position are cut off and writing goes on from there. A
// file shorter than position is refused, because ftruncate would otherwise extend it with zero
// bytes.
TPdfFileStream::TPdfFileStream(const std::string &fileName, int64_t position) : FFileName(fileName)
{
    FFile = std::fopen(fileName.c_str(), "r+b");
    if (!FFile)
        throw std::runtime_error("Cannot open file " + fileName + ": " + std::strerror(errno));
    struct stat st {};
    if (fstat(fileno(FFile), &st) != 0 || int64_t(st.st_size) < position || position < 0 ||
        ftruncate(fileno(FFile), off_t(position)) != 0 || fseeko(FFile, off_t(position), SEEK_SET) != 0) {
        // The destructor does not run when a constructor throws, so the file is closed by hand.
        std::fclose(FFile);
        FFile = nullptr;
        throw std::runtime_error("Cannot write " + fileName + ": it no longer holds what was written");
    }
    FPosition = position;
}

TPdfFileStream::~TPdfFileStream()
{
    if (FFile)
        std::fclose(FFile);
}

void TPdfFileStream::Write(const void *data, size_t count)
{
    if (!FFile)
        throw std::runtime_error("Cannot write " + FFileName + ": file is closed");
    if (count && std::fwrite(data, 1, count, FFile) != count)
        throw std::system_error(errno, std::generic_category(), "Cannot write " + FFileName);
    FPosition += int64_t(count);
}

void TPdfFileStream::Commit()
{
    if (FFile && std::fflush(FFile) != 0)
        throw std::system_error(errno, std::generic_category(), "Cannot write " + FFileName);
}

// Reports data that could not be written, which the destructor cannot do. FFile is cleared first,
// so a failure here does not lead to a second fclose, and fclose runs even when the flush has
// failed.
void TPdfFileStream::Close()
{
    if (!FFile)
        return;
    std::FILE *f = FFile;
    FFile = nullptr;
    bool ok = std::fflush(f) == 0;
    int err = errno;
    ok = std::fclose(f) == 0 && ok;
    if (!ok)
        throw std::system_error(err ? err : errno, std::generic_category(), "Cannot write " + FFileName);
}

TPdfStdStream::TPdfStdStream(std::ostream &out) : FOut(out) {}

void TPdfStdStream::Commit()
{
    if (!FOut.flush())
        throw std::runtime_error("Cannot write the PDF stream");
}

void TPdfStdStream::Write(const void *data, size_t count)
{
    FOut.write(static_cast<const char *>(data), std::streamsize(count));
    if (!FOut)
        throw std::runtime_error("Cannot write the PDF stream");
    FPosition += int64_t(count);
}

// ---------------------------------------------------------------------------------------------
// TPdfWrite

TPdfWrite::TPdfWrite(TPdfDocument *doc, TPdfOutStream &dest)
    : Doc(doc), DestStream(&dest), DestStreamPosition(dest.Position())
{
}

// Bytes still in the buffer are dropped, so Flush must be called before the writer goes away.
TPdfWrite::~TPdfWrite() = default;

// Makes room behind FPos and allocates the buffer on first use. Callers then write to FBuf
// unchecked, so the amount asked for must cover their longest output and must not exceed kBufSize.
void TPdfWrite::Room(size_t needed)
{
    if (!FBuf)
        FBuf = std::make_unique_for_overwrite<char[]>(kBufSize);
    if (FPos + needed > kBufSize)
        Flush();
}

TPdfWrite &TPdfWrite::Flush()
{
    if (FPos) {
        size_t n = FPos;
        // Reset before the write, so bytes whose write throws are not sent again by a later Flush.
        FPos = 0;
        DestStream->Write(FBuf.get(), n);
        DestStreamPosition += int64_t(n);
    }
    return *this;
}

// Counts buffered bytes as if written, so an offset can be taken without flushing. The start was
// read once in the constructor, so the result holds as long as nothing else writes to the same
// stream.
int64_t TPdfWrite::Position() const { return DestStreamPosition + int64_t(FPos); }

// For a memory target the result is the whole stream; for other targets it is just what still sits
// in the buffer, without the bytes already flushed.
std::string TPdfWrite::ToRawString()
{
    auto *mem = dynamic_cast<TPdfMemoryStream *>(DestStream);
    if (!mem)
        return FPos ? std::string(FBuf.get(), FPos) : std::string();
    Flush();
    return mem->Data;
}

TPdfWrite &TPdfWrite::Add(char c)
{
    Room(1);
    FBuf[FPos++] = c;
    return *this;
}

TPdfWrite &TPdfWrite::Add(int value) { return Add(int64_t(value)); }

TPdfWrite &TPdfWrite::Add(int64_t value)
{
    Room(25);
    auto r = std::to_chars(FBuf.get() + FPos, FBuf.get() + kBufSize, value);
    FPos = size_t(r.ptr - FBuf.get());
    return *this;
}

TPdfWrite &TPdfWrite::AddWithSpace(int value)
{
    Room(17);
    Add(value);
    return Add(' ');
}

TPdfWrite &TPdfWrite::Add(double value) { return Add(std::string_view(FloatText(value))); }

// Values closer to zero than 0.01 are written as 0, so 0.004 and -0.004 both give "0 ".
TPdfWrite &TPdfWrite::AddWithSpace(double value)
{
    Room(33);
    if (std::fabs(value) < 0.01)
        return Add("0 ");
    Add(value);
    return Add(' ');
}

TPdfWrite &TPdfWrite::AddFixed(double value, int decimals)
{
    char buf[400];
    if (!std::isfinite(value))
        value = std::isnan(value) ? 0 : value;
    value = std::clamp(value, -1e15, 1e15); // as the plain number text
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, std::clamp(decimals, 0, 10));
    if (r.ec != std::errc())
        return Add("0 ");
    Add(std::string_view(buf, size_t(r.ptr - buf)));
    return Add(' ');
}

// Pads with leading zeros and ends in a space: 1234 at ten digits gives "0000001234 ". A longer
// value is written in full and widens the field, which WriteTable has to rule out for offsets.
TPdfWrite &TPdfWrite::AddPadded(int64_t value, int digits)
{
    if (value < 0)
        value = 0;
    if (digits > 15)
        digits = 15;
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    int len = int(r.ptr - buf);
    Room(size_t(std::max(digits, len)) + 1);
    for (int i = len; i < digits; ++i)
        FBuf[FPos++] = '0';
    std::memcpy(FBuf.get() + FPos, buf, size_t(len));
    FPos += size_t(len);
    FBuf[FPos++] = ' ';
    return *this;
}

TPdfWrite &TPdfWrite::Add(std::string_view bytes) { return Add(bytes.data(), bytes.size()); }

TPdfWrite &TPdfWrite::Add(const void *data, size_t count)
{
    if (FPos + count > kBufSize) {
        // Buffered bytes go out first to keep the order; a block larger than the buffer then goes
        // straight to the target.
        Flush();
        if (count > kBufSize) {
            DestStream->Write(data, count);
            DestStreamPosition += int64_t(count);
            return *this;
        }
    }
    // Needed even though the block fits, since this may be the first write and the buffer may not
    // exist yet.
    Room(count);
    std::memcpy(FBuf.get() + FPos, data, count);
    FPos += count;
    return *this;
}

// Writes the low count bytes, highest first: 0x1234 with count 2 gives 12 34. The count must not
// exceed 4, as a 32-bit value cannot be shifted by 32.
TPdfWrite &TPdfWrite::AddBigEndian(uint32_t value, int count)
{
    Room(5);
    for (int i = count - 1; i >= 0; --i)
        FBuf[FPos++] = char((value >> (8 * i)) & 0xFF);
    return *this;
}

// Maps each channel from 0..255 to 0..1. Because AddWithSpace writes values under 0.01 as 0,
// channel values 1 and 2 (0.0039 and 0.0078) come out as 0, while 3 (0.0118) is kept.
TPdfWrite &TPdfWrite::AddColor(TColor colour)
{
    colour = ResolveSysColor(colour);
    AddWithSpace(GetRValue(colour) / 255.0);
    AddWithSpace(GetGValue(colour) / 255.0);
    return AddWithSpace(GetBValue(colour) / 255.0);
}

// Four bytes are reserved per character because the longest escape, \000, takes four. Its three
// octal digits keep a following digit from being read as part of it. A carriage return is escaped
// because a reader would take a raw one as a line feed.
TPdfWrite &TPdfWrite::AddEscapedText(std::string_view bytes)
{
    for (unsigned char c : bytes) {
        Room(4);
        switch (c) {
        case '(':
        case ')':
        case '\\':
            FBuf[FPos++] = '\\';
            FBuf[FPos++] = char(c);
            break;
        case 0:
            std::memcpy(FBuf.get() + FPos, "\\000", 4);
            FPos += 4;
            break;
        case 8:
            FBuf[FPos++] = '\\';
            FBuf[FPos++] = 'b';
            break;
        case 9:
            FBuf[FPos++] = '\\';
            FBuf[FPos++] = 't';
            break;
        case 10:
            FBuf[FPos++] = '\\';
            FBuf[FPos++] = 'n';
            break;
        case 12:
            FBuf[FPos++] = '\\';
            FBuf[FPos++] = 'f';
            break;
        case 13:
            FBuf[FPos++] = '\\';
            FBuf[FPos++] = 'r';
            break;
        default:
            FBuf[FPos++] = char(c);
        }
    }
    return *this;
}

// Turns bytes that are not plain name characters into # and two hex digits, so "A B" becomes
// A#20B. A zero byte ends the name, as PDF names cannot contain one.
TPdfWrite &TPdfWrite::AddEscapedName(std::string_view bytes)
{
    for (unsigned char c : bytes) {
        if (c == 0)
            break;
        Room(4);
        if (c <= 32 || c >= 127 || std::strchr("#%()/<>[]{}", c)) {
            FBuf[FPos++] = '#';
            qor::BinToHex(&c, FBuf.get() + FPos, 1);
            FPos += 2;
        } else
            FBuf[FPos++] = char(c);
    }
    return *this;
}

// Keeps the low 16 bits, so a character beyond U+FFFF has to come as two UTF-16 units.
TPdfWrite &TPdfWrite::AddHex4(unsigned value)
{
    const auto unit = uint16_t(value);
    Room(4);
    qor::BinToHexDisplay(&unit, FBuf.get() + FPos, sizeof unit);
    FPos += 4;
    return *this;
}

// Turns blue, green, red input into red, green, blue. The stride is the distance between pixels in
// bytes: with 4, the fourth byte of each pixel is skipped.
TPdfWrite &TPdfWrite::AddRgbPixels(const uint8_t *bgr, int stride, int count)
{
    for (int i = 0; i < count; ++i, bgr += stride) {
        Room(3);
        FBuf[FPos++] = char(bgr[2]);
        FBuf[FPos++] = char(bgr[1]);
        FBuf[FPos++] = char(bgr[0]);
    }
    return *this;
}

// Writes UTC without a zone mark; WriteXmpPacket adds the Z itself.
TPdfWrite &TPdfWrite::AddIso8601(TPdfDateTime t)
{
    const std::tm tm = UtcTime(t);
    char buf[96];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return Add(std::string_view(buf));
}

TPdfWrite &TPdfWrite::AddUnicodeHex(const char16_t *utf16, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        AddHex4(utf16[i]);
    return *this;
}

TPdfWrite &TPdfWrite::AddAnsiAsUnicodeHex(std::string_view bytes)
{
    std::u16string u = AnsiToUtf16(bytes);
    return AddUnicodeHex(u.data(), u.size());
}

// ---------------------------------------------------------------------------------------------
// Objects

void TPdfObject::WriteContent(TPdfWrite &) {}

// A number of 1 or more makes the object indirect; anything lower makes it direct again, which
// Withdraw does with -1.
void TPdfObject::SetObjectNumber(int n)
{
    ObjectNumber = n;
    ObjectType = n >= 1 ? otIndirectObject : otDirectObject;
}

// Serves values inside containers: a numbered object appears there as a reference such as "5 0 R",
// a direct one is written out in place. WriteValueTo writes the numbered body that such a
// reference points to.
void TPdfObject::WriteValueOrReference(TPdfWrite &w)
{
    if (ObjectType == otIndirectObject || ObjectType == otVirtualObject) {
        w.Add(ObjectNumber).Add(' ').Add(GenerationNumber).Add(" R");
    } else
        WriteContent(w);
}

void TPdfObject::WriteValueTo(TPdfWrite &w)
{
    if (ObjectType != otIndirectObject)
        throw EPdfInvalidOperation("WriteValueTo");
    w.Add(ObjectNumber).Add(' ').Add(GenerationNumber).Add(" obj\n");
    WriteContent(w);
    w.Add("\nendobj\n");
}

TPdfVirtualObject::TPdfVirtualObject(int number)
{
    ObjectType = otVirtualObject;
    ObjectNumber = number;
}

void TPdfNull::WriteContent(TPdfWrite &w) { w.Add("null"); }
void TPdfNumber::WriteContent(TPdfWrite &w) { w.Add(int(Value)); }
void TPdfReal::WriteContent(TPdfWrite &w) { w.Add(Value); }

void TPdfText::WriteContent(TPdfWrite &w)
{
    w.Add('(').AddEscapedText(Value).Add(')');
}

void TPdfRawText::WriteContent(TPdfWrite &w) { w.Add(Value); }

void TPdfName::WriteContent(TPdfWrite &w)
{
    w.Add('/').AddEscapedName(Value);
}

void TPdfTextUTF8::WriteContent(TPdfWrite &w)
{
    std::u16string u = qor::Utf8ToWideString(Value);
    // A literal only where PDFDocEncoding and Unicode agree: printable ASCII, the usual
    // controls, and Latin-1 from 0xA0 except the soft hyphen.
    bool literal = true;
    for (char16_t c : u)
        if (!((c >= 32 && c < 127) || c == 9 || c == 10 || c == 13 || (c >= 0xA1 && c <= 0xFF && c != 0xAD))) {
            literal = false;
            break;
        }
    // One character outside the set sends the entire string to hex: "é" alone is the single byte
    // E9, but "é€" becomes <FEFF00E920AC>, where FEFF marks the text as UTF-16.
    if (literal) {
        std::string bytes;
        for (char16_t c : u)
            bytes += char(c);
        w.Add('(').AddEscapedText(bytes).Add(')');
    } else {
        w.Add("<FEFF");
        w.AddUnicodeHex(u.data(), u.size());
        w.Add('>');
    }
}

TPdfTextString::TPdfTextString(std::string_view ansi) : TPdfTextUTF8(AnsiToUtf8(ansi)) {}

// ---------------------------------------------------------------------------------------------
// Containers

namespace {
// A direct object is kept; an indirect one is replaced by a new reference (not owned).
TPdfObject *Storable(TPdfObject *item)
{
    if (item->ObjectType == otIndirectObject)
        return new TPdfVirtualObject(item->ObjectNumber);
    return item;
}

TPdfObject *Resolve(TPdfObject *o, TPdfObjectMgr *mgr)
{
    if (o && o->ObjectType == otVirtualObject)
        return mgr ? mgr->GetObject(o->ObjectNumber) : nullptr;
    return o;
}
} // namespace

// The unique_ptr frees the half-filled array if an allocation throws. The result belongs to the
// caller until a container or the registry takes it.
TPdfArray *TPdfArray::CreateNumbers(TPdfObjectMgr *mgr, std::initializer_list<int> values)
{
    auto a = std::make_unique<TPdfArray>(mgr);
    for (int v : values)
        a->AddItem(new TPdfNumber(v));
    return a.release();
}

TPdfArray *TPdfArray::CreateWords(TPdfObjectMgr *mgr, std::initializer_list<uint16_t> values)
{
    auto a = std::make_unique<TPdfArray>(mgr);
    for (uint16_t v : values)
        a->AddItem(new TPdfNumber(v));
    return a.release();
}

TPdfArray *TPdfArray::CreateReals(TPdfObjectMgr *mgr, std::initializer_list<double> values)
{
    auto a = std::make_unique<TPdfArray>(mgr);
    for (double v : values)
        a->AddItem(new TPdfReal(v));
    return a.release();
}

TPdfArray *TPdfArray::CreateNames(TPdfObjectMgr *mgr, std::initializer_list<std::string_view> values)
{
    auto a = std::make_unique<TPdfArray>(mgr);
    for (auto v : values)
        a->AddItem(new TPdfName(std::string(v)));
    return a.release();
}

// Takes over a direct item, freeing it if storing fails; a registered item stays with the registry
// and is held as a reference. Null gives -1, and a direct item already present gives its index, so
// that it never gets a second owner here.
int TPdfArray::AddItem(TPdfObject *item)
{
    if (!item)
        return -1;
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].get() == item)
            return int(i);
    std::unique_ptr<TPdfObject> owned(item->ObjectType == otDirectObject ? item : nullptr); // until stored
    FItems.reserve(FItems.size() + 1);
    if (owned)
        FItems.push_back(std::move(owned));
    else
        FItems.emplace_back(Storable(item));
    return int(FItems.size() - 1);
}

// A registered item is also matched by number, since the array holds a reference and not the
// object itself. The first match goes and later items move down.
bool TPdfArray::RemoveItem(TPdfObject *item)
{
    for (size_t i = 0; i < FItems.size(); ++i) {
        TPdfObject *o = FItems[i].get();
        if (o == item || (o->ObjectType == otVirtualObject && item->ObjectType == otIndirectObject &&
                          o->ObjectNumber == item->ObjectNumber)) {
            FItems.erase(FItems.begin() + long(i));
            return true;
        }
    }
    return false;
}

TPdfObject *TPdfArray::Items(int i) const
{
    if (i < 0 || size_t(i) >= FItems.size())
        return nullptr;
    return Resolve(FItems[size_t(i)].get(), ObjectMgr);
}

void TPdfArray::WriteContent(TPdfWrite &w)
{
    w.Add('[');
    for (size_t i = 0; i < FItems.size(); ++i) {
        TPdfObject *o = FItems[i].get();
        // References start with a digit and end in R, so they need the space: [5 0 R 6 0 R].
        if (i > 0 && (o->ObjectType == otVirtualObject || !o->IsSelfDelimited()))
            w.Add(' ');
        o->WriteValueOrReference(w);
    }
    w.Add(']');
}

TPdfDictionaryElement::TPdfDictionaryElement(std::string_view key, TPdfObject *value, bool hidden)
    : Key(std::string(key)), Hidden(hidden)
{
    if (!value)
        throw EPdfInvalidValue("TPdfDictionaryElement");
    Value.reset(Storable(value));
}

void TPdfDictionary::AddItem(std::string_view key, TPdfObject *value, bool hidden)
{
    if (!value)
        throw EPdfInvalidValue("TPdfDictionaryElement");
    std::unique_ptr<TPdfObject> owned(value->ObjectType == otDirectObject ? value : nullptr); // until stored
    FElements.reserve(FElements.size() + 1);
    auto element = std::make_unique<TPdfDictionaryElement>(key, value, hidden);
    (void)owned.release(); // the element's now
    // The old entry goes only after the new element exists, so a failure leaves the dictionary as
    // it was. A replaced key moves to the end, and the value it held is destroyed.
    RemoveItem(key);
    FElements.push_back(std::move(element));
}

void TPdfDictionary::AddItemName(std::string_view key, std::string_view name) { AddItem(key, new TPdfName(std::string(name))); }
void TPdfDictionary::AddItemInteger(std::string_view key, int value) { AddItem(key, new TPdfNumber(value)); }
void TPdfDictionary::AddItemText(std::string_view key, std::string_view bytes) { AddItem(key, new TPdfText(std::string(bytes))); }
void TPdfDictionary::AddItemTextUTF8(std::string_view key, std::string_view utf8)
{
    AddItem(key, new TPdfTextUTF8(std::string(utf8)));
}
void TPdfDictionary::AddItemTextString(std::string_view key, std::string_view ansi) { AddItem(key, new TPdfTextString(ansi)); }

void TPdfDictionary::RemoveItem(std::string_view key)
{
    for (size_t i = 0; i < FElements.size(); ++i)
        if (FElements[i]->Key.Value == key) {
            FElements.erase(FElements.begin() + long(i));
            return;
        }
}

// Finds hidden entries too, although WriteElements leaves them out. Null means a missing key or a
// reference that cannot be resolved.
TPdfObject *TPdfDictionary::ValueByName(std::string_view key) const
{
    for (const auto &e : FElements)
        if (e->Key.Value == key)
            return Resolve(e->Value.get(), ObjectMgr);
    return nullptr;
}

TPdfNumber *TPdfDictionary::PdfNumberByName(std::string_view key) const { return dynamic_cast<TPdfNumber *>(ValueByName(key)); }
TPdfText *TPdfDictionary::PdfTextByName(std::string_view key) const { return dynamic_cast<TPdfText *>(ValueByName(key)); }
TPdfName *TPdfDictionary::PdfNameByName(std::string_view key) const { return dynamic_cast<TPdfName *>(ValueByName(key)); }
TPdfDictionary *TPdfDictionary::PdfDictionaryByName(std::string_view key) const
{
    return dynamic_cast<TPdfDictionary *>(ValueByName(key));
}
TPdfArray *TPdfDictionary::PdfArrayByName(std::string_view key) const { return dynamic_cast<TPdfArray *>(ValueByName(key)); }

std::string TPdfDictionary::PdfTextStringValueByName(std::string_view key) const
{
    auto *t = dynamic_cast<TPdfTextUTF8 *>(ValueByName(key));
    return t ? Utf8ToAnsi(t->Value) : std::string();
}

std::string TPdfDictionary::TypeOf() const
{
    auto *n = PdfNameByName("Type");
    return n ? n->Value : std::string();
}

void TPdfDictionary::WriteElements(TPdfWrite &w)
{
    for (const auto &e : FElements) {
        if (e->Hidden)
            continue;
        e->Key.WriteContent(w);
        TPdfObject *v = e->Value.get();
        if (v->ObjectType == otVirtualObject || !v->IsSelfDelimited())
            w.Add(' ');
        v->WriteValueOrReference(w);
    }
}

void TPdfDictionary::WriteContent(TPdfWrite &w)
{
    w.Add("<<");
    WriteElements(w);
    w.Add(">>");
}

// ---------------------------------------------------------------------------------------------
// Streams

TPdfStream::TPdfStream(TPdfDocument *doc, bool dontAddToXref)
{
    const bool registered = !dontAddToXref && doc;
    Attributes = std::make_unique<TPdfDictionary>(registered ? &doc->Xref() : nullptr);
    Attributes->AddItemInteger("Length", 0);
    if (!doc || doc->CompressionMethod == 1)
        Filter = "FlateDecode";
    Content = std::make_unique<TPdfMemoryStream>();
    Writer = std::make_unique<TPdfWrite>(doc, *Content);
    // Last: once the registry owns the stream, nothing here may fail.
    if (registered)
        doc->Xref().AddObject(this);
}

TPdfStream::~TPdfStream() = default;

void TPdfStream::WriteContent(TPdfWrite &w)
{
    // Short content may still sit entirely in the writer's buffer, so it has to be flushed before
    // Data is read.
    Writer->Flush();
    std::string deflated;
    std::string_view data = Content->Data;
    // A content produced deflated (images of 100 bytes and more) is written as it is.
    if (Filter == "FlateDecode" && !FContentDeflated) {
        // Content of 99 bytes is written plain, and the filter is cleared so that the dictionary
        // does not announce compressed data.
        if (data.size() >= 100) {
            deflated = Deflate(data, 7);
            data = deflated;
        } else
            Filter.clear();
    }
    int64_t L = int64_t(data.size());
    if (L > INT32_MAX) // the length is a 32-bit number
        throw EPdfInvalidOperation("WriteContent: stream longer than 2 GiB");
    if (auto *len = Attributes->PdfNumberByName("Length"))
        len->Value = int32_t(L);
    else
        Attributes->AddItemInteger("Length", int(L));
    if (!Filter.empty())
        Attributes->AddItemName("Filter", Filter);
    w.Add("<<");
    Attributes->WriteElements(w);
    if (ExtraAttributes)
        ExtraAttributes->WriteElements(w);
    w.Add(">>");
    w.Add("\nstream\n");
    w.Add(data);
    w.Add("\nendstream");
    // Frees the content once it is written, so a stream can be written just once. The writer is
    // replaced as well, since the old one still counts from the former end of the content.
    Content->Data.clear();
    Content->Data.shrink_to_fit();
    Writer = std::make_unique<TPdfWrite>(w.Doc, *Content);
}

// ---------------------------------------------------------------------------------------------
// Cross-reference registry

TPdfXref::TPdfXref()
{
    // Slot 0 is the head of the free list that PDF requires. Real objects therefore start at
    // number 1, and an object's number is its index in FEntries.
    auto e = std::make_unique<TPdfXrefEntry>();
    e->EntryType = 'f';
    e->GenerationNumber = 65535;
    FEntries.push_back(std::move(e));
}

// Takes ownership of the object and numbers it. An object that is already registered is no longer
// direct, so it is refused instead of getting a second number.
void TPdfXref::AddObject(TPdfObject *object)
{
    if (!object || object->ObjectType != otDirectObject)
        throw EPdfInvalidOperation("AddObject");
    // Everything that may fail comes before the registry takes the object.
    auto e = std::make_unique<TPdfXrefEntry>();
    FEntries.reserve(FEntries.size() + 1);
    e->GenerationNumber = object->GenerationNumber;
    e->Value.reset(object);
    object->SetObjectNumber(int(FEntries.size()));
    FEntries.push_back(std::move(e));
}

// Gives the object back to the caller without deleting it. If it is the last entry, its slot goes
// and the number is used again; with entries up to 7, withdrawing 5 leaves slot 5 free while 6 and
// 7 stay valid. The search runs from the end and stops before slot 0.
void TPdfXref::Withdraw(TPdfObject *object) noexcept
{
    for (size_t i = FEntries.size(); object && i-- > 1;) {
        if (FEntries[i]->Value.get() != object)
            continue;
        (void)FEntries[i]->Value.release();
        if (i + 1 == FEntries.size())
            FEntries.pop_back();
        else // objects registered after it keep their numbers
            FEntries[i]->EntryType = 'f';
        object->SetObjectNumber(-1);
        return;
    }
}

TPdfObject *TPdfXref::GetObject(int number) const
{
    if (number < 0 || size_t(number) >= FEntries.size())
        return nullptr;
    return FEntries[size_t(number)]->Value.get();
}

// Frees just the object, and only once its byte offset is recorded. The entry stays for
// WriteTable, while GetObject returns null for that number from then on.
void TPdfXref::Release(int number)
{
    if (number >= 1 && size_t(number) < FEntries.size() && FEntries[size_t(number)]->ByteOffset >= 1)
        FEntries[size_t(number)]->Value.reset();
}

void TPdfXref::WriteTable(TPdfWrite &w)
{
    // An offset of more than ten digits has no place in the table's fixed-width lines.
    for (const auto &e : FEntries)
        if (e->ByteOffset > 9999999999)
            throw EPdfInvalidOperation("WriteTable: offset beyond the cross-reference format");
    // The check above runs before any output, so a failure writes no part of the table. Each line
    // is 20 bytes long as PDF requires: ten digits, a space, five digits, a space, the entry
    // letter, a space and a newline.
    w.Add("xref\n0 ").Add(int(FEntries.size())).Add('\n');
    for (const auto &e : FEntries)
        w.AddPadded(e->ByteOffset, 10).AddPadded(e->GenerationNumber, 5).Add(e->EntryType).Add(" \n");
}
