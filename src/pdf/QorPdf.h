// The PDF writer: object model and serialisation, document and file structure, canvas, fonts,
// images, destinations and links, and the GDI-recording document whose pages are drawn through
// a TCanvas, recorded as enhanced-metafile records and replayed onto the PDF page.
//
// Ownership: the cross-reference registry (TPdfXref) owns every indirect object; arrays and
// dictionaries own their direct items and store an indirect object as a reference
// (TPdfVirtualObject). The document owns its pages (through the registry), fonts, wrappers,
// destinations and canvas.
//
// Output is byte-stable when PdfClock and PdfFileIdSeed are set. Numbers never follow the
// locale; file offsets are 64-bit.
#pragma once

#include "pdf/QorCommonsNameList.h"
#include "platform/Canvas.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

class QImage;

using RawUTF8 = std::string;
using RawByteString = std::string;

class EPdfInvalidValue : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
class EPdfInvalidOperation : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using TPdfDateTime = std::chrono::system_clock::time_point;
// Clock of every document (creation and modification dates); unset means the system clock.
extern std::function<TPdfDateTime()> PdfClock;
// Seed of the file identifier's random part; unset means a seed from the clock.
extern std::optional<uint32_t> PdfFileIdSeed;

// ---------------------------------------------------------------------------------------------
// Output streams (64-bit positions). Write errors raise std::runtime_error with the cause.

class TPdfOutStream {
public:
    virtual ~TPdfOutStream() = default;
    virtual void Write(const void *data, size_t count) = 0;
    virtual int64_t Position() const = 0;
    // Hands what was written on to the system, raising when that fails (a full disk).
    virtual void Commit() {}
    // Expires when the stream is destroyed (a document in a streamed save holds it weakly).
    std::weak_ptr<void> Lifetime() const { return FLifetime; }

private:
    std::shared_ptr<void> FLifetime = std::make_shared<char>(0);
};

class TPdfMemoryStream : public TPdfOutStream {
public:
    std::string Data;
    void Write(const void *data, size_t count) override { Data.append(static_cast<const char *>(data), count); }
    int64_t Position() const override { return int64_t(Data.size()); }
};

class TPdfFileStream : public TPdfOutStream {
public:
    // Creates (or empties) the file. Failures of the file raise std::system_error naming the
    // file, with the system's cause as its code.
    explicit TPdfFileStream(const std::string &fileName);
    // Opens an existing file, cuts it at `position` and writes on from there; raises when the
    // file is missing or shorter.
    TPdfFileStream(const std::string &fileName, int64_t position);
    ~TPdfFileStream() override;
    void Write(const void *data, size_t count) override;
    int64_t Position() const override { return FPosition; }
    void Commit() override;
    void Close(); // flushes and closes; raises on a failed flush
    bool IsOpen() const { return FFile != nullptr; }
    const std::string &FileName() const { return FFileName; }

private:
    std::string FFileName;
    std::FILE *FFile = nullptr;
    int64_t FPosition = 0;
};

class TPdfStdStream : public TPdfOutStream {
public:
    explicit TPdfStdStream(std::ostream &out);
    void Write(const void *data, size_t count) override;
    void Commit() override;
    int64_t Position() const override { return FPosition; }

private:
    std::ostream &FOut;
    int64_t FPosition = 0;
};

class TPdfDocument;
class TPdfDictionary;
class TPdfArray;
class TPdfPage;
class TPdfFont;
class TPdfDestination;

// ---------------------------------------------------------------------------------------------
// Buffered writer: every byte of a file or content stream passes through it.

class TPdfWrite {
public:
    TPdfWrite(TPdfDocument *doc, TPdfOutStream &dest);
    TPdfWrite(const TPdfWrite &) = delete;
    TPdfWrite &operator=(const TPdfWrite &) = delete;
    ~TPdfWrite();

    TPdfWrite &Add(char c);
    TPdfWrite &Add(int value);
    TPdfWrite &Add(int64_t value);
    TPdfWrite &AddWithSpace(int value);
    TPdfWrite &Add(double value);             // two decimals, trailing zeros trimmed
    TPdfWrite &AddWithSpace(double value);    // "0 " below 0.01 in magnitude
    TPdfWrite &AddFixed(double value, int decimals);
    TPdfWrite &AddPadded(int64_t value, int digits);
    TPdfWrite &Add(std::string_view bytes);
    TPdfWrite &Add(const void *data, size_t count);
    TPdfWrite &AddBigEndian(uint32_t value, int count);
    TPdfWrite &AddColor(TColor colour);
    TPdfWrite &AddEscapedText(std::string_view bytes);
    TPdfWrite &AddEscapedName(std::string_view bytes);
    TPdfWrite &AddHex4(unsigned value);
    TPdfWrite &AddRgbPixels(const uint8_t *bgr, int stride, int count);
    TPdfWrite &AddIso8601(TPdfDateTime t);
    TPdfWrite &AddUnicodeHex(const char16_t *utf16, size_t count);
    TPdfWrite &AddAnsiAsUnicodeHex(std::string_view bytes);
    TPdfWrite &Flush();
    int64_t Position() const;
    std::string ToRawString();

    TPdfDocument *Doc;
    TPdfOutStream *DestStream;
    int64_t DestStreamPosition;
    uint8_t AddGlyphFont = 0;

private:
    void Room(size_t needed);
    static constexpr size_t kBufSize = 512;
    std::unique_ptr<char[]> FBuf; // made for the first byte: a writer kept idle costs little
    size_t FPos = 0;
};

// ---------------------------------------------------------------------------------------------
// Objects

enum TPdfObjectType : uint8_t { otDirectObject = 0, otIndirectObject = 1, otVirtualObject = 2 };

class TPdfObject {
public:
    TPdfObject() = default;
    TPdfObject(const TPdfObject &) = delete;
    TPdfObject &operator=(const TPdfObject &) = delete;
    virtual ~TPdfObject() = default;

    virtual void WriteContent(TPdfWrite &w);
    virtual bool IsSelfDelimited() const { return false; }

    void SetObjectNumber(int n);
    void WriteValueOrReference(TPdfWrite &w);
    void WriteValueTo(TPdfWrite &w);

    uint8_t ObjectType = otDirectObject;
    int32_t ObjectNumber = -1;
    int32_t GenerationNumber = 0;
    bool DeferredWrite = false;
};

class TPdfVirtualObject : public TPdfObject {
public:
    explicit TPdfVirtualObject(int number);
};

class TPdfNull : public TPdfObject {
public:
    void WriteContent(TPdfWrite &w) override;
};

class TPdfNumber : public TPdfObject {
public:
    explicit TPdfNumber(int32_t v = 0) : Value(v) {}
    void WriteContent(TPdfWrite &w) override;
    int32_t Value;
};

class TPdfReal : public TPdfObject {
public:
    explicit TPdfReal(double v = 0) : Value(v) {}
    void WriteContent(TPdfWrite &w) override;
    double Value;
};

// Bytes of a literal string, written escaped in parentheses.
class TPdfText : public TPdfObject {
public:
    explicit TPdfText(std::string v = {}) : Value(std::move(v)) {}
    void WriteContent(TPdfWrite &w) override;
    bool IsSelfDelimited() const override { return true; }
    std::string Value;
};

// Pre-built syntax, written verbatim.
class TPdfRawText : public TPdfText {
public:
    using TPdfText::TPdfText;
    void WriteContent(TPdfWrite &w) override;
    bool IsSelfDelimited() const override { return false; }
};

class TPdfName : public TPdfText {
public:
    using TPdfText::TPdfText;
    void WriteContent(TPdfWrite &w) override;
};

// Text string from UTF-8: a literal when every character is printable ASCII or Latin-1 (where
// PDFDocEncoding agrees with Unicode), else UTF-16BE hexadecimal with a byte-order mark.
class TPdfTextUTF8 : public TPdfObject {
public:
    explicit TPdfTextUTF8(RawUTF8 v = {}) : Value(std::move(v)) {}
    void WriteContent(TPdfWrite &w) override;
    bool IsSelfDelimited() const override { return true; }
    RawUTF8 Value;
};

// Text string from the system code page (1251), stored as UTF-8.
class TPdfTextString : public TPdfTextUTF8 {
public:
    explicit TPdfTextString(std::string_view ansi);
};

class TPdfObjectMgr {
public:
    virtual ~TPdfObjectMgr() = default;
    virtual void AddObject(TPdfObject *object) = 0;
    virtual TPdfObject *GetObject(int number) const = 0;
};

class TPdfArray : public TPdfObject {
public:
    explicit TPdfArray(TPdfObjectMgr *mgr = nullptr) : ObjectMgr(mgr) {}
    static TPdfArray *CreateNumbers(TPdfObjectMgr *mgr, std::initializer_list<int> values);
    static TPdfArray *CreateWords(TPdfObjectMgr *mgr, std::initializer_list<uint16_t> values);
    static TPdfArray *CreateReals(TPdfObjectMgr *mgr, std::initializer_list<double> values);
    static TPdfArray *CreateNames(TPdfObjectMgr *mgr, std::initializer_list<std::string_view> values);

    // Takes ownership of a direct object; an indirect one is stored as a reference.
    int AddItem(TPdfObject *item);
    TPdfObject *Items(int i) const;
    int ItemCount() const { return int(FItems.size()); }
    // Removes the item (or the reference to it); false when it is not there.
    bool RemoveItem(TPdfObject *item);
    void WriteContent(TPdfWrite &w) override;
    bool IsSelfDelimited() const override { return true; }

    TPdfObjectMgr *ObjectMgr;

private:
    std::vector<std::unique_ptr<TPdfObject>> FItems;
};

class TPdfDictionaryElement {
public:
    TPdfDictionaryElement(std::string_view key, TPdfObject *value, bool hidden);
    TPdfName Key;
    std::unique_ptr<TPdfObject> Value;
    bool Hidden;
};

class TPdfDictionary : public TPdfObject {
public:
    explicit TPdfDictionary(TPdfObjectMgr *mgr = nullptr) : ObjectMgr(mgr) {}

    // Replaces an element of the same key (the new one goes to the end). Takes ownership of a
    // direct value; an indirect one is stored as a reference.
    void AddItem(std::string_view key, TPdfObject *value, bool hidden = false);
    void AddItemName(std::string_view key, std::string_view name);
    void AddItemInteger(std::string_view key, int value);
    void AddItemText(std::string_view key, std::string_view bytes);
    void AddItemTextUTF8(std::string_view key, std::string_view utf8);
    void AddItemTextString(std::string_view key, std::string_view ansi);
    void RemoveItem(std::string_view key);

    TPdfObject *ValueByName(std::string_view key) const;
    TPdfNumber *PdfNumberByName(std::string_view key) const;
    TPdfText *PdfTextByName(std::string_view key) const;
    TPdfName *PdfNameByName(std::string_view key) const;
    TPdfDictionary *PdfDictionaryByName(std::string_view key) const;
    TPdfArray *PdfArrayByName(std::string_view key) const;
    std::string PdfTextStringValueByName(std::string_view key) const;
    std::string TypeOf() const;
    TPdfDictionaryElement *Items(int i) const { return FElements.at(size_t(i)).get(); }
    int ItemCount() const { return int(FElements.size()); }

    void WriteContent(TPdfWrite &w) override;
    bool IsSelfDelimited() const override { return true; }
    void WriteElements(TPdfWrite &w);

    TPdfObjectMgr *ObjectMgr;

private:
    std::vector<std::unique_ptr<TPdfDictionaryElement>> FElements;
};

class TPdfStream : public TPdfObject {
public:
    TPdfStream(TPdfDocument *doc, bool dontAddToXref = false);
    ~TPdfStream() override;
    void WriteContent(TPdfWrite &w) override;

    std::unique_ptr<TPdfDictionary> Attributes;
    TPdfDictionary *ExtraAttributes = nullptr;
    bool DoNotEncrypt = false;
    std::string Filter;
    std::unique_ptr<TPdfMemoryStream> Content;
    std::unique_ptr<TPdfWrite> Writer;

protected:
    // Content already deflated while it was produced (images of 100 bytes and more): the stored
    // bytes are written as they are.
    bool FContentDeflated = false;
    friend class TPdfImage;
};

class TPdfXObject : public TPdfStream {
public:
    using TPdfStream::TPdfStream;
};

struct TPdfXrefEntry {
    char EntryType = 'n';
    int64_t ByteOffset = -1;
    int32_t GenerationNumber = 0;
    int32_t ObjectStreamIndex = -1;
    std::unique_ptr<TPdfObject> Value;
};

class TPdfXref : public TPdfObjectMgr {
public:
    TPdfXref();
    void AddObject(TPdfObject *object) override;
    // Gives up an object whose construction failed after it registered itself: the registry no
    // longer owns or numbers it.
    void Withdraw(TPdfObject *object) noexcept;
    // Registers a new object; when that fails, the object is freed.
    template <class T>
    T *Adopt(T *object)
    {
        std::unique_ptr<T> owned(object);
        AddObject(object);
        return owned.release();
    }
    TPdfObject *GetObject(int number) const override;
    // Frees a written object: its entry keeps the offset, its number now names nothing.
    void Release(int number);
    int ItemCount() const { return int(FEntries.size()); }
    TPdfXrefEntry &Items(int i) { return *FEntries.at(size_t(i)); }
    void WriteTable(TPdfWrite &w);

private:
    std::vector<std::unique_ptr<TPdfXrefEntry>> FEntries;
};

// ---------------------------------------------------------------------------------------------
// Document

class TPdfDictionaryWrapper {
public:
    virtual ~TPdfDictionaryWrapper() = default;
    virtual void PrepareToSave() {}
    void SetData(TPdfDictionary *d);
    TPdfDictionary *Data = nullptr;
};

class TPdfInfo : public TPdfDictionaryWrapper {
public:
    void SetCreationDate(TPdfDateTime t);
    void SetModDate(TPdfDateTime t);
    TPdfDateTime CreationDate() const;
    TPdfDateTime ModDate() const;
    std::string Author() const { return Data->PdfTextStringValueByName("Author"); }
    std::string Creator() const { return Data->PdfTextStringValueByName("Creator"); }
    std::string Title() const { return Data->PdfTextStringValueByName("Title"); }
    std::string Subject() const { return Data->PdfTextStringValueByName("Subject"); }
    std::string Keywords() const { return Data->PdfTextStringValueByName("Keywords"); }
};

// "D:YYYYMMDDHHmmSSZ" in UTC, and back (nullopt when unparsable).
std::string PdfDateText(TPdfDateTime t);
std::optional<TPdfDateTime> PdfDateParse(std::string_view text);

enum TPdfPageLayout : uint8_t { plSinglePage, plOneColumn, plTwoColumnLeft, plTwoColumnRight };

class TPdfCatalog : public TPdfDictionaryWrapper {
public:
    void SetPageLayout(TPdfPageLayout layout);
    void SetPages(TPdfDictionary *pages);
    void SavePrepare();
    TPdfDocument *Owner = nullptr;
    TPdfDestination *OpenAction = nullptr;
};

class TPdfTrailer {
public:
    explicit TPdfTrailer(TPdfXref *xref);
    void WriteTo(TPdfWrite &w);
    std::unique_ptr<TPdfDictionary> Attributes;
    int64_t XrefAddress = 0;
    class TPdfStream *XrefStream = nullptr;
    class TPdfObjectStream *ObjectStream = nullptr;
};

class TPdfPage : public TPdfDictionary {
public:
    explicit TPdfPage(TPdfDocument *doc);
    int PageWidth() const;
    int PageHeight() const;
    virtual void SetPageWidth(int w);
    virtual void SetPageHeight(int h);

    TPdfDocument *Document;
    TPdfArray *MediaBox = nullptr;
    // Text state of the canvas
    double WordSpace = 0, CharSpace = 0, FontSize = 0, Leading = 0, HorizontalScaling = 100;
    TPdfFont *Font = nullptr;
};

enum TPdfPaperSize : uint8_t { psA4, psA5, psA3, psA2, psA1, psA0, psLetter, psLegal, psUserDefined };
enum TPdfFileFormat : uint8_t { pdf13, pdf14, pdf15, pdf16 };

class TPdfCanvas;
class TPdfOutlineRoot;
class TPdfOutlineEntry;
class TPdfImage;

using TPdfFingerprint = std::array<uint32_t, 4>;

struct TPdfBox {
    double Left = 0, Top = 0, Width = 0, Height = 0;
};
// Rectangle of an annotation: left, top, right, bottom in points (y up).
struct TPdfRect {
    float Left = 0, Top = 0, Right = 0, Bottom = 0;
};

// A logical font as GDI records it. PitchAndFamily has the device's sense: bit 0 set for a
// variable-pitch face, clear for a fixed-pitch one.
struct TPdfLogFont {
    int32_t Height = 0, Width = 0, Escapement = 0, Orientation = 0, Weight = 400;
    uint8_t Italic = 0, Underline = 0, StrikeOut = 0, CharSet = 0, PitchAndFamily = 0;
    std::u16string FaceName;
};

class TPdfDocument {
public:
    TPdfDocument(bool useOutlines = false, int codePage = 0, bool pdfA1 = false);
    TPdfDocument(const TPdfDocument &) = delete;
    TPdfDocument &operator=(const TPdfDocument &) = delete;
    virtual ~TPdfDocument();

    virtual TPdfPage *AddPage();
    virtual void SaveToStream(TPdfOutStream &stream, TPdfDateTime now = {});
    // Writes what is finished: the current page's contents and pictures, and the pages before it
    // (unless a link of theirs waits for its bookmark) with their annotations, whose objects are
    // then freed. The current page's dictionary waits (for the end when flushCurrentPageNow is
    // false and no later page comes).
    virtual void SaveToStreamDirectPageFlush(bool flushCurrentPageNow = false);

    void NewDoc();
    TPdfDictionary *CreatePages(TPdfDictionary *parent);
    // Writes the whole document to a new file; true only for a complete file. On failure the
    // cause is kept in LastError, what was written is removed and false is returned.
    // After an interrupted streamed save into a TPdfFileStream of the same name (open, closed or
    // freed), the streamed file is finished with the pages flushed so far instead. A document
    // is written once: a second save, or one after a failed write, fails without touching the file.
    bool SaveToFile(const std::string &fileName);
    void SaveToStreamDirectBegin(TPdfOutStream &stream, TPdfDateTime now = {});
    void SaveToStreamDirectBegin(std::ostream &stream, TPdfDateTime now = {});
    // Raises EPdfInvalidOperation without a save or without a page (nothing is written then and
    // the save stays open); a failure while writing ends the save.
    void SaveToStreamDirectEnd();
    // Cancels a streamed save: a TPdfFileStream is closed and its file removed; other streams
    // keep what they received. Nothing happens without a save in progress.
    void SaveToStreamDirectAbort();
    bool SaveInProgress() const { return DirectWriter != nullptr; }

    int RegisterXObject(TPdfObject *object, std::string_view name);
    // Registers a new (unregistered) image or form under a resource name; takes ownership,
    // also when it raises (duplicate name, not an XObject).
    int AddXObject(std::string_view name, TPdfObject *object);
    TPdfObject *GetXObject(std::string_view name) const;
    std::string GetXObjectImageName(const TPdfFingerprint &fp, int width, int height) const;

    void SetDefaultPaperSize(TPdfPaperSize size);
    void SetDefaultPageWidth(int points);
    void SetDefaultPageHeight(int points);
    bool DefaultPageLandscape() const { return DefaultPageWidth > DefaultPageHeight; }
    void SetDefaultPageLandscape(bool landscape);

    // Font family names (UTF-8) never embedded; made on first use (case-sensitive, unique).
    qor::TRawUTF8List &EmbedIgnoreList();
    int GetTrueTypeFontIndex(std::string_view name) const;

    // Destinations, bookmarks, links (QorPdfLinks.cpp)
    TPdfDestination *CreateDestination();
    // A named destination at height y (points, rounded half to even) on the current page.
    // False (and nothing added) for an empty or repeated name.
    bool CreateBookMark(std::string_view name, double y);
    TPdfDictionary *CreateLink(const TPdfRect &rect, std::string_view bookmarkName, int borderStyle = 0,
                               float borderWidth = 1);
    // The address in the system code page; non-ASCII is sent as percent-encoded UTF-8 and a
    // file path becomes a file: URI.
    TPdfDictionary *CreateHyperLink(const TPdfRect &rect, std::string_view url, int borderStyle = 0,
                                    float borderWidth = 1);
    TPdfDictionary *CreateAnnotation(int subtype, const TPdfRect &rect, int borderStyle = 0, float borderWidth = 1);
    TPdfOutlineEntry *CreateOutline(std::string_view title, int level, double top);
    TPdfOutlineRoot *GetOutlineRoot();

    // Fonts (QorPdfFonts.cpp)
    void RegisterFont(TPdfFont *font);
    TPdfFont *GetRegisteredNotTrueTypeFont(std::string_view name) const;
    class TPdfFontTrueType *GetRegisteredTrueTypeFont(int familyIndex, uint8_t style, uint8_t charSet) const;
    // The WinAnsi face made from an equal logical font (weight, italic, underline, strike-out,
    // character set and face name), or null.
    class TPdfFontTrueType *GetRegisteredTrueTypeFont(const TPdfLogFont &logFont) const;

    TPdfCanvas &Canvas() { return *FCanvas; }
    TPdfInfo &Info() { return *FInfo; }
    TPdfCatalog &Root() { return *FRoot; }
    TPdfTrailer &Trailer() { return *FTrailer; }
    TPdfXref &Xref() { return *FXref; }
    const std::vector<TPdfPage *> &PageList() const { return FPageList; }

    TPdfDictionary *CurrentPages = nullptr;
    std::vector<std::unique_ptr<TPdfFont>> FontList;
    std::vector<std::unique_ptr<TPdfDictionaryWrapper>> ObjectList;
    std::vector<std::unique_ptr<TPdfDestination>> Destinations;
    std::unique_ptr<TPdfArray> XObjectRegistry;
    TPdfOutlineRoot *OutlineRoot = nullptr;
    TPdfOutlineEntry *CurrentOutline = nullptr;
    TPdfArray *OutputIntents = nullptr;
    TPdfStream *Metadata = nullptr;
    TPdfDictionary *StructTreeRoot = nullptr;

    int DefaultPageWidth = 595, DefaultPageHeight = 842;
    TPdfPaperSize DefaultPaperSize = psA4;
    uint8_t CompressionMethod = 1;
    bool UseOutlines = false, UseOptionalContent = false, PdfA1 = false;
    int CodePage = 1251;
    uint8_t CharSet = RUSSIAN_CHARSET;
    std::vector<std::string> FontFamilies; // UTF-8, sorted by bytes
    int ScreenLogPixels = 96;
    bool StandardFontsReplace = false, EmbedTrueTypeFonts = false, EmbedWholeTrueTypeFonts = false;
    bool UseUniscribe = false, ForceNoBitmapReuse = false, UseFontFallBack = true;
    int ForceJpegCompression = 0;
    int FontFallBackIndex = -1;
    std::map<std::string, TPdfDestination *> BookmarkNames;
    struct TMissingBookmark {
        std::string Name;
        TPdfDictionary *Annotation;
        TPdfPage *Page;
    };
    std::vector<TMissingBookmark> MissingBookmarks;
    TPdfFileFormat FileFormat = pdf13;
    std::array<uint8_t, 16> FileID{};
    std::string LastError;

protected:
    std::function<TPdfPage *(TPdfDocument *)> PageClass;
    std::unique_ptr<TPdfWrite> DirectWriter;
    TPdfOutStream *DirectStream = nullptr;
    std::unique_ptr<TPdfOutStream> FOwnedDirectStream;

private:
    void WritePendingObjects(bool all);
    void WriteObject(TPdfXrefEntry &entry);
    void WriteFinishedPages();
    void ReleasePage(TPdfPage *page);
    void WriteNamedDestinations();
    void EndSave(const std::string &failure);
    void DiscardStreamedFile();
    class TPdfFileStream *LiveSaveFile() const;
    bool FinishStreamedFile(const std::string &fileName);
    // A streamed save: the file it writes (empty for other streams), the stream's lifetime,
    // the position up to which everything has reached the stream, and the cause of a failure.
    std::string FSaveFileName;
    TPdfOutStream *FSaveStream = nullptr;
    std::weak_ptr<void> FSaveStreamAlive;
    int64_t FSaveCommitted = 0;
    std::string FSaveFailure;
    bool FWritten = false; // objects were written (their stream contents are released)
    void DropUnresolvedLinks();
    void PrepareXrefStream();
    void WriteXrefStream();
    void MakeFileID();
    void WriteXmpPacket();
    void CreatePdfA1Objects();

    std::unique_ptr<TPdfXref> FXref;
    std::unique_ptr<TPdfTrailer> FTrailer;
    TPdfCatalog *FRoot = nullptr;
    TPdfInfo *FInfo = nullptr;
    std::unique_ptr<TPdfCanvas> FCanvas;
    std::vector<TPdfPage *> FPageList;
    std::vector<TPdfPage *> FOpenPages; // pages whose objects are still held, in page order
    std::unique_ptr<qor::TRawUTF8List> FEmbedIgnoreList;
    mutable std::string FLastFontLookup;
    mutable int FLastFontIndex = -1;
};

// ---------------------------------------------------------------------------------------------
// Destinations and outlines

enum TPdfDestinationType : uint8_t { dtXYZ, dtFit, dtFitH, dtFitV, dtFitR, dtFitB, dtFitBH, dtFitBV };

class TPdfDestination {
public:
    explicit TPdfDestination(TPdfDocument *doc);
    void SetElement(int index, int value);
    void SetZoom(float zoom);
    TPdfArray *GetValue() const; // a new direct array, owned by the caller

    TPdfDocument *Doc;
    TPdfPage *Page;
    TPdfDestinationType DestinationType = dtXYZ;
    std::array<int32_t, 4> Values{};
    float Zoom = 1.0f;
};

class TPdfOutlineEntry : public TPdfDictionaryWrapper {
public:
    TPdfOutlineEntry(TPdfOutlineEntry *parent, TPdfDocument *doc, int top);
    TPdfOutlineEntry *AddChild(int top = -1);
    void PrepareToSave() override;

    TPdfOutlineEntry *Parent = nullptr, *Next = nullptr, *Prev = nullptr, *First = nullptr, *Last = nullptr;
    TPdfDestination *Dest = nullptr;
    TPdfDocument *Doc = nullptr;
    std::string Title; // system code page
    bool Opened = false;
    int Count = 0;
    int Level = 0;
};

class TPdfOutlineRoot : public TPdfOutlineEntry {
public:
    explicit TPdfOutlineRoot(TPdfDocument *doc);
    void PrepareToSave() override;
};

// ---------------------------------------------------------------------------------------------
// Fonts

class TPdfFont : public TPdfDictionaryWrapper {
public:
    TPdfFont(TPdfXref &xref, std::string_view name);
    virtual int GetAnsiCharWidth(std::string_view text, int index) const;
    virtual bool IsTrueType() const { return false; }

    std::string Name;
    std::string ShortCutName;
    int FirstChar = 0, LastChar = 0;
    uint16_t DefaultWidth = 0;
    int Ascent = 0, Descent = 0;
};

class TPdfFontWinAnsi : public TPdfFont {
public:
    using TPdfFont::TPdfFont;
    int GetAnsiCharWidth(std::string_view text, int index) const override;
    void AddUsedWinAnsiChar(uint8_t code) { UsedWinAnsi[code] = true; }
    std::array<bool, 256> UsedWinAnsi{};
    std::vector<uint16_t> WinAnsiWidths; // codes 32..255
};

class TPdfFontType1 : public TPdfFontWinAnsi {
public:
    // familyStyle = family * 4 + style (0 Times, 1 Helvetica, 2 Courier)
    TPdfFontType1(TPdfXref &xref, int familyStyle);
};

struct TUsedWide {
    uint16_t Width = 0;
    uint16_t Glyph = 0;
};

class TPdfFontTrueType : public TPdfFontWinAnsi {
public:
    // The WinAnsi face when winAnsiFace is null, else the Unicode face of that face.
    TPdfFontTrueType(TPdfDocument *doc, TPdfFontTrueType *winAnsiFace, const std::string &family, uint8_t style,
                     int familyIndex, uint8_t charSet);
    ~TPdfFontTrueType() override;
    bool IsTrueType() const override { return true; }

    void CreateUnicodeFont();
    int FindOrAddUsedWideChar(char16_t c);
    int GetWideCharWidth(char16_t c);
    uint16_t GetGlyphCharIndex(uint16_t glyph);
    void PrepareForSaving();
    // Glyph of a character in the face (0 when missing) and whether the face has it.
    uint16_t GlyphOf(char32_t c) const;

    bool IsUnicode = false;
    int TrueTypeFontsIndex = 0;
    uint8_t Style = 0;
    uint8_t CharSetValue = 0;
    TPdfDocument *Doc = nullptr;
    TPdfFontTrueType *UnicodeFont = nullptr;
    TPdfFontTrueType *WinAnsiFont = nullptr;
    std::string FamilyName;   // UTF-8
    std::vector<std::string> AskedNames; // UTF-8 names the face was selected by (WinAnsi face)
    TPdfLogFont LogFont;      // height -1000, weight 400 or 700, the style bits, the family
    bool FixedWidth = false;
    bool IsSymbolFont = false;
    std::vector<uint16_t> UsedWide;            // sorted code units
    std::vector<TUsedWide> UsedWideGlyph;      // parallel
    TPdfDictionary *FontDescriptor = nullptr;
    TPdfStream *FontFile2 = nullptr;

    struct TFace;
    std::shared_ptr<TFace> Face;
};

// ---------------------------------------------------------------------------------------------
// Canvas

class TPdfCanvas {
public:
    explicit TPdfCanvas(TPdfDocument *doc);
    virtual ~TPdfCanvas() = default;
    virtual void SetPage(TPdfPage *page);

    TPdfPage *GetPage() const;
    TPdfDocument *GetDoc() const;

    void GSave();
    void GRestore();
    void ConcatToCTM(double a, double b, double c, double d, double e, double f, int decimals = 6);
    void SetLineCap(int cap);
    void SetLineJoin(int join);
    void SetDash(const std::vector<int> &dashes, int phase);
    void SetLineWidth(double w);
    void SetMiterLimit(double m);
    void MoveTo(double x, double y);
    void LineTo(double x, double y);
    void CurveToC(double x1, double y1, double x2, double y2, double x3, double y3);
    void Rectangle(double x, double y, double w, double h);
    void ClosePath();
    void NewPath();
    void Stroke();
    void Fill();
    void EoFill();
    void FillStroke();
    void EoFillStroke();
    void Clip();
    void EoClip();
    void SetWordSpace(double w);
    void SetCharSpace(double c);
    void SetHorizontalScaling(double s);
    void SetFontAndSize(std::string_view resourceName, double size);
    void BeginText();
    void EndText();
    void MoveTextPoint(double tx, double ty);
    void SetTextMatrix(double a, double b, double c, double d, double x, double y);
    void MoveToNextLine();
    void ExecuteXObject(std::string_view name);
    void SetRGBFillColor(TColor c);
    void SetRGBStrokeColor(TColor c);

    void SetPDFFont(TPdfFont *font, double size);
    TPdfFont *SetFont(std::string_view name, uint8_t style, bool fixedWidth, int trueTypeIndex, int charSet,
                      double size);
    // The font of a recorded logical font: a face made from an equal logical font, else
    // SetFont by its face name, style bits, pitch and character set.
    TPdfFont *SetFontFromLogFont(const TPdfLogFont &logFont, double size);
    void ShowText(std::u16string_view text, bool nextLine = false);
    // Glyph ids of the current TrueType font's Unicode face as one run (already shaped text).
    void ShowGlyph(const uint16_t *glyphs, size_t count);
    double UnicodeTextWidth(std::u16string_view text);

    void DrawXObject(double x, double y, double w, double h, double clipX, double clipY, double clipW, double clipH,
                     std::string_view name);
    void DrawXObjectNoClip(double x, double y, double w, double h, std::string_view name);
    // Registers (or reuses) a bitmap as an image XObject; draws it into dest when given.
    std::string AddBitmapImage(const QImage &bitmap, const TPdfBox *dest, const TPdfBox *clip,
                               std::optional<TColor> transparent = std::nullopt);

    void Ellipse(double x, double y, double w, double h);
    void RoundRect(double x1, double y1, double x2, double y2, double cx, double cy);

    // Device units (pixels of the reference device, y down) to points.
    double I2X(double x) const;
    double I2Y(double y) const;
    double S2X(double x) const { return I2X(x); }
    double S2Y(double y) const { return I2Y(y); }
    void MoveToS(double x, double y) { MoveTo(I2X(x), I2Y(y)); }
    void LineToS(double x, double y) { LineTo(I2X(x), I2Y(y)); }
    void MoveToI(int x, int y) { MoveTo(I2X(x), I2Y(y)); }
    void LineToI(int x, int y) { LineTo(I2X(x), I2Y(y)); }
    void CurveToCI(int x1, int y1, int x2, int y2, int x3, int y3);
    TPdfBox BoxI(const TRect &r, bool normalize) const;
    // The rectangle in points (left, top, right, bottom; y up), its last pixel inside.
    TPdfRect RectI(const TRect &r, bool normalize) const;
    // Left <= right and top <= bottom.
    static TRect NormalizeRect(const TRect &r);
    static TPdfRect NormalizeRect(const TPdfRect &r);
    void PointI(int x, int y);
    void RoundRectI(const TRect &r, int cx, int cy);
    // Arc kinds: 0 arc, 1 arc-to, 2 append, 3 pie, 4 chord. Returns the new current position.
    TPoint ArcI(const TRect &box, TPoint start, TPoint end, bool clockwise, int kind);

    TPdfStream *Contents = nullptr;
    TPdfPage *Page = nullptr;
    TPdfDictionary *PageFontResources = nullptr;
    TPdfDocument *Doc;
    double DeviceFactor;
    double WindowOrgX = 0, WindowOrgY = 0, WindowExtX = 1, WindowExtY = 1;
    double ViewportOrgX = 0, ViewportOrgY = 0, ViewportExtX = 1, ViewportExtY = 1;
    double M11 = 1, M22 = 1, Dx = 0, Dy = 0;
    double FactorX = 1, FactorY = 1, OffsetX = 0, OffsetY = 0;
    std::string LastFontName;
    int LastFontIndex = -1;
    bool NewPathFlag = false;
    bool RightToLeft = false;

private:
    TPdfWrite &W();
    bool Has() const { return Contents != nullptr; }
};

// ---------------------------------------------------------------------------------------------
// Images, forms, object streams

class TJpegImage;

class TPdfImage : public TPdfXObject {
public:
    // From a bitmap: indexed formats (1, 4, 8 bits) as Indexed DeviceRGB with the real palette
    // size, every other format as 24-bit DeviceRGB; a transparent colour gives a Mask.
    TPdfImage(TPdfDocument *doc, const QImage &image, bool dontAddToXref = true,
              std::optional<TColor> transparent = std::nullopt);
    // A picture of a whole page: as above, but one that holds at most 256 colours is stored as
    // an indexed image (the same pixels in a third of the bytes). Not added to the registry.
    static TPdfImage *CreatePage(TPdfDocument *doc, const QImage &page);
    // From the JPEG picture class: its bytes are kept (DCTDecode).
    TPdfImage(TPdfDocument *doc, const TJpegImage &jpeg, bool dontAddToXref = true);
    // A whole JPEG file, kept byte for byte; an unreadable header leaves an empty stream.
    static TPdfImage *CreateFromJpeg(TPdfDocument *doc, std::string_view jpegBytes, bool dontAddToXref = true);

    int PixelHeight = 0, PixelWidth = 0;
    TPdfFingerprint Fingerprint{};

private:
    explicit TPdfImage(TPdfDocument *doc, bool dontAddToXref) : TPdfXObject(doc, dontAddToXref) {}
    void InitFromBitmap(const QImage &image, std::optional<TColor> transparent, bool fewColoursIndexed);
    void InitFromJpegBytes(std::string_view bytes);
};

struct TJpegHeader {
    int Width = 0, Height = 0, Components = 0;
    bool AdobeTransform = false; // APP14 "Adobe" marker present (inverted CMYK)
};
// Start-of-frame scan of a JPEG file; nullopt when it is not one.
std::optional<TJpegHeader> ReadJpegHeader(std::string_view bytes);

class TPdfForm : public TPdfXObject {
public:
    explicit TPdfForm(TPdfDocument *doc);
    TPdfDictionary *FontResources = nullptr;
};

class TPdfObjectStream : public TPdfXObject {
public:
    explicit TPdfObjectStream(TPdfDocument *doc);
    int AppendObject(TPdfObject *object);
    void WriteContent(TPdfWrite &w) override;
    int ObjectCount = 0;

private:
    TPdfMemoryStream FObjectData;
    std::unique_ptr<TPdfWrite> FObjectWriter;
    std::vector<std::pair<int, int64_t>> FOffsets;
};

// ---------------------------------------------------------------------------------------------
// GDI-recording document

class TMetafileCanvas;

class TPdfPageGDI : public TPdfPage {
public:
    explicit TPdfPageGDI(TPdfDocument *doc);
    ~TPdfPageGDI() override;
    RawByteString CompressedRecording;
    int RecordWidthPx = 0, RecordHeightPx = 0;
    std::unique_ptr<TMetafileCanvas> RecordingCanvas;
    std::unique_ptr<std::string> Recording; // the serialised metafile while open or replayed
};

// The document the PDF export writes, page by page:
//   TPdfDocumentGDI doc;  TPdfFileStream file(name);  doc.SaveToStreamDirectBegin(file);
//   doc.EmbedTrueTypeFonts = true;  doc.EmbedIgnoreList().SetText(names);
//   doc.SetDefaultPaperSize(psA4); doc.SetDefaultPageWidth(595); ...Height(842); ...Landscape(false);
//   per page: AddPage(); VCLCanvas() (recorded drawing); AddXObject(name, new TPdfImage(&doc, image));
//             Canvas().DrawXObject(...); CreateBookMark / CreateLink / CreateHyperLink;
//             SaveToStreamDirectPageFlush();
//   SaveToStreamDirectEnd(); file.Close();
// After a failure, with the stream open, closed or freed, SaveToFile(name) finishes the file with
// the pages flushed so far; when that cannot give a valid file (a failed write, no page) it
// removes the file, keeps the cause in LastError and returns false. A cancel (Esc) calls
// SaveToStreamDirectAbort(), which removes the partial file.
class TPdfDocumentGDI : public TPdfDocument {
public:
    TPdfDocumentGDI(bool useOutlines = false, int codePage = 0, bool pdfA1 = false);
    ~TPdfDocumentGDI() override;
    TPdfPage *AddPage() override;
    void SaveToStream(TPdfOutStream &stream, TPdfDateTime now = {}) override;
    void SaveToStreamDirectPageFlush(bool flushCurrentPageNow = false) override;
    // The recording canvas of the current page (opened on first use).
    TCanvas &VCLCanvas();

    // Fitting of recorded text runs to their recorded widths: 0 horizontal scaling outside the
    // band [KerningScaleBottom, KerningScaleTop] percent, 1 word spacing, 2 each character at
    // its recorded advance.
    uint8_t TextFitMode = 1;
    // Clipping of text runs: 0 to the run's own rectangle, 1 also to the record's bounds,
    // 2 also to the drawing state's clip, 3 never.
    uint8_t TextClipMode = 0;
    float KerningScaleTop = 101.0f;
    float KerningScaleBottom = 99.0f;

private:
    void FlushRecording(TPdfPageGDI *page);
    void PrepareRecording(TPdfPageGDI *page);
    void Replay(TPdfPageGDI *page);
};

// ---------------------------------------------------------------------------------------------
// Metafile replay (QorPdfEmf.cpp). Raises EPdfInvalidValue for a corrupt record: the drawing
// before it stays, the rest of the page is not replayed.
void ReplayMetafile(TPdfCanvas &canvas, std::string_view emf, int textFitMode = 1, double scaleX = 1,
                    double scaleY = 1, double offsetX = 0, double offsetY = 0, float kerningScaleBottom = 99,
                    float kerningScaleTop = 101, int textClipMode = 0);
