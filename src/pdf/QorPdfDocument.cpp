/*
 * Builds a PDF as a tree of objects held in one cross-reference table and writes it out whole or
 * page by page. NewDoc creates the catalog, info and page tree, and AddPage hangs a page into it
 * and points the canvas at it. Saving runs through SaveToStreamDirectBegin, optional page flushes
 * and SaveToStreamDirectEnd; SaveToFile wraps that sequence or finishes one already under way. The
 * ByteOffset of a table entry tells whether its object still has to be written. A failed flush or
 * end leaves its cause in FSaveFailure, which bars later saves.
 */
#include "pdf/QorPdf.h"
#include "pdf/QorCrypto.h"
#include "pdf/QorPdfPrivate.h"

#include "platform/AnsiString.h"
#include "platform/FileTarget.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <random>
#include <set>

using namespace qorpdf;

namespace {
const char *const kProducer = "Marvane PDF engine 1.18.6291";

// PdfClock, when set, replaces the system clock, so the dates in the file can be fixed.
TPdfDateTime Now()
{
    return PdfClock ? PdfClock() : std::chrono::system_clock::now();
}

// Portrait width and height in points of 1/72 inch.
struct TPaper {
    int W, H;
};
// Indexed directly by TPdfPaperSize, so the order must follow that enum up to psUserDefined.
const TPaper kPapers[8] = {{595, 842}, {419, 595}, {842, 1190}, {1190, 1683}, {1683, 2382}, {2382, 3369}, {612, 792}, {612, 1008}};
} // namespace

// ---------------------------------------------------------------------------------------------
// Wrappers

void TPdfDictionaryWrapper::SetData(TPdfDictionary *d)
{
    Data = d;
    // Wrapped dictionaries such as the catalog and the info may change until the end, so page
    // flushes must pass over them.
    if (d)
        d->DeferredWrite = true;
}

// Written in UTC, hence the Z. struct tm counts years from 1900 and months from 0.
std::string PdfDateText(TPdfDateTime t)
{
    const std::tm tm = UtcTime(t);
    char buf[96];
    std::snprintf(buf, sizeof buf, "D:%04d%02d%02d%02d%02d%02dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

// Expects D: and 14 digits, read as UTC; anything shorter or out of range gives nullopt.
std::optional<TPdfDateTime> PdfDateParse(std::string_view s)
{
    if (s.size() < 16 || s.substr(0, 2) != "D:")
        return std::nullopt;
    // A non-digit yields -1, which the range checks below reject. The length test above keeps the
    // reads inside the text, and four digits cannot overflow.
    auto num = [&](size_t pos, size_t len) -> int {
        int v = 0;
        for (size_t i = pos; i < pos + len; ++i) {
            if (s[i] < '0' || s[i] > '9')
                return -1;
            v = v * 10 + (s[i] - '0');
        }
        return v;
    };
    int y = num(2, 4), mo = num(6, 2), d = num(8, 2), h = num(10, 2), mi = num(12, 2), se = num(14, 2);
    if (y < 0 || mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h >= 24 || mi < 0 || mi >= 60 || se < 0 || se >= 60)
        return std::nullopt;
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = se;
    // timegm reads the fields as UTC, where mktime would apply the local zone. It also carries
    // over days a month does not have, so day 31 of a 30-day month becomes the first of the next.
    return std::chrono::system_clock::from_time_t(timegm(&tm));
}

void TPdfInfo::SetCreationDate(TPdfDateTime t) { Data->AddItemText("CreationDate", PdfDateText(t)); }
void TPdfInfo::SetModDate(TPdfDateTime t) { Data->AddItemText("ModDate", PdfDateText(t)); }

// A missing or unreadable date gives the clock's epoch, the same value that
// SaveToStreamDirectBegin takes to mean the current time.
TPdfDateTime TPdfInfo::CreationDate() const
{
    auto *t = Data->PdfTextByName("CreationDate");
    auto r = t ? PdfDateParse(t->Value) : std::nullopt;
    return r ? *r : TPdfDateTime{};
}

TPdfDateTime TPdfInfo::ModDate() const
{
    auto *t = Data->PdfTextByName("ModDate");
    auto r = t ? PdfDateParse(t->Value) : std::nullopt;
    return r ? *r : TPdfDateTime{};
}

void TPdfCatalog::SetPageLayout(TPdfPageLayout layout)
{
    // Indexed by TPdfPageLayout, so the order must match the enum.
    static const char *names[] = {"SinglePage", "OneColumn", "TwoColumnLeft", "TwoColumnRight"};
    if (auto *n = Data->PdfNameByName("PageLayout"))
        n->Value = names[layout];
    else
        Data->AddItemName("PageLayout", names[layout]);
}

void TPdfCatalog::SetPages(TPdfDictionary *pages)
{
    // A dictionary of another type is ignored without an error, so Type must be set before the
    // call, as CreatePages does.
    if (pages && pages->TypeOf() == "Pages")
        Data->AddItem("Pages", pages);
}

// Called when a save begins. Removing the entry matters when an action set earlier has been
// cleared since.
void TPdfCatalog::SavePrepare()
{
    if (OpenAction)
        Data->AddItem("OpenAction", OpenAction->GetValue());
    else
        Data->RemoveItem("OpenAction");
}

TPdfTrailer::TPdfTrailer(TPdfXref *xref)
{
    Attributes = std::make_unique<TPdfDictionary>(xref);
    // A placeholder that must exist: SaveToStreamDirectEnd fills in the number through this entry.
    Attributes->AddItemInteger("Size", 0);
}

// Used with the classic cross-reference table; XrefAddress must be set before. From pdf15 on,
// WriteXrefStream writes the ending instead.
void TPdfTrailer::WriteTo(TPdfWrite &w)
{
    w.Add("trailer\n");
    Attributes->WriteContent(w);
    w.Add("\nstartxref\n").Add(XrefAddress).Add("\n%%EOF\n");
}

// ---------------------------------------------------------------------------------------------
// Pages

TPdfPage::TPdfPage(TPdfDocument *doc) : TPdfDictionary(&doc->Xref()), Document(doc)
{
    // The order is left, bottom, right, top, so items 2 and 3 are width and height. The default
    // size is taken over now; changing the defaults later leaves this page alone.
    MediaBox = TPdfArray::CreateNumbers(nullptr, {0, 0, doc->DefaultPageWidth, doc->DefaultPageHeight});
    AddItem("MediaBox", MediaBox);
    // Holds the page back from flushes until it is finished or the caller asks for the current
    // page to be written.
    DeferredWrite = true;
}

int TPdfPage::PageWidth() const { return static_cast<TPdfNumber *>(MediaBox->Items(2))->Value; }
int TPdfPage::PageHeight() const { return static_cast<TPdfNumber *>(MediaBox->Items(3))->Value; }
void TPdfPage::SetPageWidth(int w) { static_cast<TPdfNumber *>(MediaBox->Items(2))->Value = w; }
void TPdfPage::SetPageHeight(int h) { static_cast<TPdfNumber *>(MediaBox->Items(3))->Value = h; }

// ---------------------------------------------------------------------------------------------
// Document

TPdfDocument::TPdfDocument(bool useOutlines, int codePage, bool pdfA1)
{
    PdfA1 = pdfA1;
    // The factory AddPage uses; replacing it lets a program create its own page type.
    PageClass = [](TPdfDocument *d) { return new TPdfPage(d); };
    CodePage = codePage == 0 ? 1251 : codePage;
    CharSet = uint8_t(qor::CodePageToCharset(uint32_t(CodePage)));
    SetDefaultPaperSize(psA4);
    // Must exist before NewDoc, which resets the canvas's page.
    FCanvas = std::make_unique<TPdfCanvas>(this);
    // GetTrueTypeFontIndex searches this list by bisection, so it relies on the names being sorted
    // by bytes. The fallback lookups below need it filled.
    FontFamilies = EnumerateFontFamilies();
    UseOutlines = useOutlines;
    UseFontFallBack = true;
    // Fallback order: this family, the first one with Unicode in its name, then DejaVu Sans. The
    // index stays -1 when none is installed.
    FontFallBackIndex = GetTrueTypeFontIndex("Arial Unicode MS");
    if (FontFallBackIndex < 0)
        for (size_t i = 0; i < FontFamilies.size(); ++i)
            if (FontFamilies[i].find("Unicode") != std::string::npos) {
                FontFallBackIndex = int(i);
                break;
            }
    if (FontFallBackIndex < 0) // the platform's wide-coverage family
        FontFallBackIndex = GetTrueTypeFontIndex("DejaVu Sans");
    NewDoc();
}

TPdfDocument::~TPdfDocument()
{
    // Holders of pointers into the cross-reference table go first and the table itself last, so
    // none outlives the objects it points to.
    FCanvas.reset();
    ObjectList.clear();
    FontList.clear();
    Destinations.clear();
    XObjectRegistry.reset();
    FTrailer.reset();
    FXref.reset();
}

void TPdfDocument::NewDoc()
{
    CurrentOutline = nullptr;
    OutlineRoot = nullptr;
    // The canvas lets go of the old page before the old objects are freed below.
    FCanvas->SetPage(nullptr);
    ObjectList.clear();
    FontList.clear();
    Destinations.clear();
    BookmarkNames.clear();
    MissingBookmarks.clear();
    FPageList.clear();
    FOpenPages.clear();
    XObjectRegistry.reset();
    FTrailer.reset();
    // Replacing the table frees the previous document's objects, so the wrappers, lists, registry
    // and trailer have been emptied before.
    FXref = std::make_unique<TPdfXref>();
    FTrailer = std::make_unique<TPdfTrailer>(FXref.get());
    XObjectRegistry = std::make_unique<TPdfArray>(FXref.get());

    auto catalog = std::make_unique<TPdfCatalog>();
    auto *cd = FXref->Adopt(new TPdfDictionary(FXref.get()));
    cd->AddItemName("Type", "Catalog");
    catalog->SetData(cd);
    catalog->Owner = this;
    // FRoot is a plain pointer; ObjectList owns the wrapper, while the table owns its dictionary.
    FRoot = catalog.get();
    ObjectList.push_back(std::move(catalog));
    FTrailer->Attributes->AddItem("Root", cd);
    FRoot->SetPageLayout(plSinglePage);

    if (UseOutlines) {
        auto root = std::make_unique<TPdfOutlineRoot>(this);
        OutlineRoot = root.get();
        cd->AddItem("Outlines", root->Data);
        ObjectList.push_back(std::move(root));
    }

    auto info = std::make_unique<TPdfInfo>();
    auto *id = FXref->Adopt(new TPdfDictionary(FXref.get()));
    id->AddItemText("Producer", kProducer);
    info->SetData(id);
    FInfo = info.get();
    ObjectList.push_back(std::move(info));
    FTrailer->Attributes->AddItem("Info", id);
    FInfo->SetCreationDate(Now());

    // Needs FRoot, because a page tree node without a parent is attached to the catalog.
    CurrentPages = CreatePages(nullptr);

    // Layers came with PDF 1.5, so an older format is raised and a newer one kept.
    if (UseOptionalContent) {
        if (FileFormat < pdf15)
            FileFormat = pdf15;
        auto *oc = new TPdfDictionary(FXref.get());
        auto *d = new TPdfDictionary(FXref.get());
        d->AddItemName("BaseState", "ON");
        d->AddItem("OFF", new TPdfArray(FXref.get()));
        d->AddItem("Order", new TPdfArray(FXref.get()));
        d->AddItemName("ListMode", "AllPages");
        d->AddItem("RBGroups", new TPdfArray(FXref.get()));
        oc->AddItem("D", d);
        oc->AddItem("OCGs", new TPdfArray(FXref.get()));
        cd->AddItem("OCProperties", oc);
    }
    if (PdfA1) {
        if (FileFormat == pdf13)
            FileFormat = pdf14;
        UseFontFallBack = true;
        CreatePdfA1Objects();
        MakeFileID();
    }
}

void TPdfDocument::MakeFileID()
{
    // With PdfFileIdSeed set, the generator and therefore the ID repeat from run to run.
    uint32_t seed = PdfFileIdSeed ? *PdfFileIdSeed
                                  : uint32_t(std::chrono::steady_clock::now().time_since_epoch().count() ^
                                             std::random_device{}());
    std::mt19937 gen(seed);
    std::string raw;
    for (int i = 0; i < 4; ++i) {
        uint32_t v = gen() % 2147483647u;
        // Four values of four bytes each, lowest byte first, give the 16 bytes that are hashed.
        for (int k = 0; k < 4; ++k)
            raw += char((v >> (8 * k)) & 0xFF);
    }
    const qor::TMd5Digest md5 = qor::Md5Buf(raw);
    std::copy(md5.begin(), md5.end(), FileID.begin());
    std::string hex = "<";
    hex += qor::BinToHexText(md5.data(), md5.size());
    hex += ">";
    // The ID is a pair: one identifies the original file, the other its current state. They are
    // equal for a newly made document.
    auto arr = std::make_unique<TPdfArray>(FXref.get());
    arr->AddItem(new TPdfRawText(hex));
    arr->AddItem(new TPdfRawText(hex));
    FTrailer->Attributes->AddItem("ID", arr.release());
}

TPdfDictionary *TPdfDocument::CreatePages(TPdfDictionary *parent)
{
    auto *p = FXref->Adopt(new TPdfDictionary(FXref.get()));
    // Kids and Count change with each page added, so the node has to wait for the end of the save.
    p->DeferredWrite = true;
    p->AddItemName("Type", "Pages");
    p->AddItem("Kids", new TPdfArray(FXref.get()));
    p->AddItemInteger("Count", 0);
    if (parent && parent->TypeOf() == "Pages") {
        // A nested node needs both directions, Kids in the parent and Parent in the node; without
        // a suitable parent the new node becomes the tree's root.
        auto *kids = parent->PdfArrayByName("Kids");
        kids->AddItem(p);
        parent->PdfNumberByName("Count")->Value = kids->ItemCount();
        p->AddItem("Parent", parent);
    } else
        FRoot->SetPages(p);
    return p;
}

TPdfPage *TPdfDocument::AddPage()
{
    if (!CurrentPages)
        throw EPdfInvalidOperation("AddPage");
    TPdfPage *page = FXref->Adopt(PageClass(this));
    // Reserved beforehand, so the second push_back cannot fail after FPageList has already taken
    // the page.
    FOpenPages.reserve(FOpenPages.size() + 1);
    FPageList.push_back(page);
    FOpenPages.push_back(page);
    auto *kids = CurrentPages->PdfArrayByName("Kids");
    kids->AddItem(page);
    // Count has to be updated together with Kids, as readers rely on it to find pages.
    CurrentPages->PdfNumberByName("Count")->Value = kids->ItemCount();
    page->AddItemName("Type", "Page");
    page->AddItem("Parent", CurrentPages);
    // Held by a unique_ptr until the page takes it, so an exception in between does not leak the
    // dictionary.
    auto res = std::make_unique<TPdfDictionary>(FXref.get());
    res->AddItem("Font", new TPdfDictionary(FXref.get()));
    res->AddItem("XObject", new TPdfDictionary(FXref.get()));
    res->AddItem("ProcSet", TPdfArray::CreateNames(FXref.get(), {"PDF", "Text", "ImageC"}));
    page->AddItem("Resources", res.release());
    auto *contents = new TPdfStream(this);
    page->AddItem("Contents", contents);
    // Comes last because SetPage caches the Font dictionary and the content stream just added.
    FCanvas->SetPage(page);
    return page;
}

void TPdfDocument::SetDefaultPaperSize(TPdfPaperSize size)
{
    // psUserDefined has no table entry and leaves the current size as it is.
    if (size < psUserDefined) {
        DefaultPageWidth = kPapers[size].W;
        DefaultPageHeight = kPapers[size].H;
    }
    DefaultPaperSize = size;
}

// A width set by hand no longer belongs to a named paper, so the size becomes user defined; the
// height is kept.
void TPdfDocument::SetDefaultPageWidth(int points)
{
    DefaultPageWidth = points;
    DefaultPaperSize = psUserDefined;
}

void TPdfDocument::SetDefaultPageHeight(int points)
{
    DefaultPageHeight = points;
    DefaultPaperSize = psUserDefined;
}

// Swaps width and height when the orientation differs: 595 by 842 becomes 842 by 595, and asking
// again changes nothing.
void TPdfDocument::SetDefaultPageLandscape(bool landscape)
{
    if (landscape != DefaultPageLandscape())
        std::swap(DefaultPageWidth, DefaultPageHeight);
}

qor::TRawUTF8List &TPdfDocument::EmbedIgnoreList()
{
    if (!FEmbedIgnoreList)
        FEmbedIgnoreList = std::make_unique<qor::TRawUTF8List>(qor::fCaseSensitive | qor::fNoDuplicate);
    return *FEmbedIgnoreList;
}

int TPdfDocument::GetTrueTypeFontIndex(std::string_view name) const
{
    // The last successful lookup is remembered, which serves repeated requests for one font;
    // misses are searched anew.
    if (!FLastFontLookup.empty() && FLastFontLookup == name)
        return FLastFontIndex;
    // The comparison is exact and case-sensitive; an unknown name gives -1.
    auto it = std::lower_bound(FontFamilies.begin(), FontFamilies.end(), name,
                               [](const std::string &a, std::string_view b) { return std::string_view(a) < b; });
    if (it == FontFamilies.end() || *it != name)
        return -1;
    FLastFontLookup = std::string(name);
    FLastFontIndex = int(it - FontFamilies.begin());
    return FLastFontIndex;
}

// ---------------------------------------------------------------------------------------------
// XObjects

int TPdfDocument::RegisterXObject(TPdfObject *object, std::string_view name)
{
    if (!object)
        throw EPdfInvalidValue("RegisterXObject: no AObject");
    auto *s = dynamic_cast<TPdfStream *>(object);
    // Accepts streams whose Type is XObject; null and other objects throw.
    if (!s || s->Attributes->TypeOf() != "XObject")
        throw EPdfInvalidValue("RegisterXObject: no XObject");
    if (auto *img = dynamic_cast<TPdfImage *>(object); img && (img->PixelWidth <= 0 || img->PixelHeight <= 0))
        throw EPdfInvalidValue("RegisterXObject: empty image " + std::string(name));
    // PDF stream objects must be indirect, so one not yet in the table is entered here.
    if (object->ObjectType != otIndirectObject)
        FXref->AddObject(object);
    // An object that already carries a Name counts as registered, and -1 tells the caller that
    // nothing was added.
    if (s->Attributes->ValueByName("Name"))
        return -1;
    if (GetXObject(name))
        throw EPdfInvalidValue("RegisterXObject: dup name " + std::string(name));
    int index = XObjectRegistry->AddItem(object);
    // GetXObject finds the object through this attribute, so it must stay on the object for as
    // long as it is drawn.
    s->Attributes->AddItemName("Name", name);
    return index;
}

int TPdfDocument::AddXObject(std::string_view name, TPdfObject *object)
{
    // The document owns the object from here on, also when it is refused or memory runs out.
    std::unique_ptr<TPdfObject> owned(object && object->ObjectType == otDirectObject ? object : nullptr);
    auto refuse = [&](const std::string &message) { throw EPdfInvalidValue(message); };
    if (GetXObject(name))
        refuse("AddXObject: dup name " + std::string(name));
    // The checks of RegisterXObject are made here first, while the unique_ptr can still free a
    // refused object. A null object fails them as well.
    auto *s = dynamic_cast<TPdfStream *>(object);
    auto *img = dynamic_cast<TPdfImage *>(object);
    if (!s || s->Attributes->TypeOf() != "XObject" || !s->Attributes->ValueByName("Subtype") ||
        (img && (img->PixelWidth <= 0 || img->PixelHeight <= 0)))
        refuse("AddXObject: invalid TPdfImage " + std::string(name));
    FXref->AddObject(object);
    (void)owned.release(); // the registry's now
    // The object is in the table by now, so RegisterXObject does not enter it a second time.
    return RegisterXObject(object, name);
}

TPdfObject *TPdfDocument::GetXObject(std::string_view name) const
{
    // Searches by the Name attribute, which ReleasePage leaves on written pictures so that later
    // pages still find them.
    for (int i = 0; i < XObjectRegistry->ItemCount(); ++i) {
        auto *s = dynamic_cast<TPdfXObject *>(XObjectRegistry->Items(i));
        if (!s)
            continue;
        auto *n = s->Attributes->PdfNameByName("Name");
        if (n && n->Value == name)
            return s;
    }
    return nullptr;
}

std::string TPdfDocument::GetXObjectImageName(const TPdfFingerprint &fp, int width, int height) const
{
    if (fp == TPdfFingerprint{})
        return {};
    for (int i = 0; i < XObjectRegistry->ItemCount(); ++i) {
        auto *img = dynamic_cast<TPdfImage *>(XObjectRegistry->Items(i));
        // A match needs equal size and equal fingerprint; the pixels themselves are not compared.
        if (!img || img->PixelWidth != width || img->PixelHeight != height || img->Fingerprint != fp)
            continue;
        auto *n = img->Attributes->PdfNameByName("Name");
        if (n && !n->Value.empty())
            return n->Value;
    }
    return {};
}

// ---------------------------------------------------------------------------------------------
// Saving

void TPdfDocument::SaveToStream(TPdfOutStream &stream, TPdfDateTime now)
{
    // Called for its exception: without a current page the save stops before a byte is written.
    FCanvas->GetPage();
    SaveToStreamDirectBegin(stream, now);
    SaveToStreamDirectEnd();
}

namespace {
// Rethrowing is the standard way to reach the message inside an exception_ptr; e must not be null.
std::string CauseOf(std::exception_ptr e)
{
    try {
        std::rethrow_exception(e);
    } catch (const std::exception &x) {
        return x.what();
    } catch (...) {
        return "unknown failure";
    }
}

// Makes different spellings of one path compare equal, also for a file that does not exist yet. If
// the path cannot be resolved, the name itself is the key.
std::string FilePathKey(const std::string &name)
{
    std::error_code ec;
    auto p = std::filesystem::weakly_canonical(std::filesystem::absolute(name, ec), ec);
    return ec ? name : p.string();
}

void RemoveFile(const std::string &name)
{
    std::error_code ec;
    std::filesystem::remove(name, ec);
}
} // namespace

// The stream belongs to the caller and may be gone, so its lifetime token is tested before the
// pointer is used. The cast holds because SaveToStreamDirectBegin records a name when the stream
// is a file stream.
TPdfFileStream *TPdfDocument::LiveSaveFile() const
{
    if (FSaveFileName.empty() || FSaveStreamAlive.expired())
        return nullptr;
    return static_cast<TPdfFileStream *>(FSaveStream);
}

void TPdfDocument::EndSave(const std::string &failure)
{
    // The writer refers to the stream, so it goes before a stream owned here is freed.
    DirectWriter.reset();
    DirectStream = nullptr;
    FOwnedDirectStream.reset();
    // After a success the file is forgotten. After a failure its name and stream are kept, so
    // DiscardStreamedFile can close and remove it.
    if (failure.empty()) {
        FSaveFileName.clear();
        FSaveStream = nullptr;
        FSaveStreamAlive.reset();
    } else
        FSaveFailure = failure;
}

void TPdfDocument::DiscardStreamedFile()
{
    // Closed before removal, since Windows does not remove an open file in general. Errors are
    // swallowed because this runs while another failure is being handled.
    if (TPdfFileStream *f = LiveSaveFile())
        try {
            f->Close();
        } catch (...) {
        }
    if (!FSaveFileName.empty())
        RemoveFile(FSaveFileName);
    FSaveFileName.clear();
    FSaveStream = nullptr;
    FSaveStreamAlive.reset();
}

// Does nothing when no save is running and none has failed. Otherwise the document counts as
// failed, an earlier cause is kept, and the partial file is removed.
void TPdfDocument::SaveToStreamDirectAbort()
{
    if (!DirectWriter && FSaveFailure.empty())
        return;
    EndSave(FSaveFailure.empty() ? "the save was cancelled" : FSaveFailure);
    DiscardStreamedFile();
}

bool TPdfDocument::FinishStreamedFile(const std::string &fileName)
{
    std::unique_ptr<TPdfFileStream> reopened;
    TPdfFileStream *file = LiveSaveFile();
    try {
        // The caller may have closed or destroyed the stream after its last flush; writing then
        // resumes at FSaveCommitted, the position reached by that flush.
        if (!file || !file->IsOpen()) {
            // Every flush has reached the file: go on writing behind the last one.
            reopened = std::make_unique<TPdfFileStream>(fileName, FSaveCommitted);
            file = reopened.get();
            DirectStream = file;
            DirectWriter = std::make_unique<TPdfWrite>(this, *file);
        }
        SaveToStreamDirectEnd();
        file->Close();
        FSaveFileName.clear();
        return true;
    } catch (...) {
        LastError = CauseOf(std::current_exception());
        // SaveToStreamDirectEnd ends the save itself when writing fails. A throw before that
        // point, as for a document without pages, leaves the writer in place, and it is ended
        // here.
        if (DirectWriter)
            EndSave(LastError);
        // LiveSaveFile knows the caller's stream, not this one, so it is closed here before the
        // file is removed.
        if (reopened)
            try {
                reopened->Close();
            } catch (...) {
            }
        DiscardStreamedFile();
        return false;
    }
}

// Reports failure by false and LastError. The same file as a running streamed save means finish
// that one; any other name needs a document of which no object has been written yet.
bool TPdfDocument::SaveToFile(const std::string &fileName)
{
    LastError.clear();
    const std::string key = FilePathKey(fileName);
    const bool same = !FSaveFileName.empty() && FSaveFileName == key;
    // A failed save cannot be repeated, as its objects may have left memory; what remains is to
    // remove the partial file when it is the one asked for.
    if (!FSaveFailure.empty()) {
        LastError = FSaveFailure;
        if (same)
            DiscardStreamedFile();
        return false;
    }
    if (DirectWriter) {
        if (same)
            return FinishStreamedFile(fileName);
        if (FWritten) {
            LastError = "SaveToFile: the pages already written to another stream are no longer in memory";
            return false;
        }
        EndSave({}); // nothing but the header went out: write the whole document here instead
    }
    if (FWritten) {
        LastError = "SaveToFile: the document was written before";
        return false;
    }
    // Written to a temporary beside the file, which takes the name only when it is complete.
    const bool written = [&] {
        size_t lost = 0;
        TFileTarget target(Utf8ToAnsi(fileName, &lost), TFileNaming::Exact);
        // A name that does not survive the conversion would create a file under a different name,
        // so the save stops here.
        if (lost) {
            LastError = "Cannot create file " + fileName + ": the name has characters the system code page lacks";
            return false;
        }
        if (!target.Open()) {
            LastError = AnsiToUtf8(target.Error());
            return false;
        }
        try {
            TPdfFileStream file(target.TempName());
            try {
                SaveToStream(file, {});
                file.Close();
            } catch (...) {
                // The writer points to the local file stream, so it must be ended before that
                // stream leaves its scope.
                if (DirectWriter)
                    EndSave(CauseOf(std::current_exception()));
                try {
                    file.Close();
                } catch (...) {
                }
                throw;
            }
        } catch (const std::exception &e) {
            LastError = e.what();
            return false;
        }
        // Until this succeeds, the new content is not under the requested name.
        if (!target.Commit()) {
            LastError = AnsiToUtf8(target.Error());
            return false;
        }
        return true;
    }();
    if (!written && same) { // what a streamed save whose header failed left under the name
        FSaveFileName = key;
        DiscardStreamedFile();
    }
    return written;
}

void TPdfDocument::SaveToStreamDirectBegin(std::ostream &stream, TPdfDateTime now)
{
    if (DirectWriter)
        throw EPdfInvalidOperation("SaveToStreamDirectBegin called twice");
    auto owned = std::make_unique<TPdfStdStream>(stream);
    SaveToStreamDirectBegin(*owned, now);
    // Taken over after the other overload has succeeded; if that throws, the wrapper is freed here
    // and nothing points to it, since a failed start ends the save.
    FOwnedDirectStream = std::move(owned);
}

void TPdfDocument::SaveToStreamDirectBegin(TPdfOutStream &stream, TPdfDateTime now)
{
    if (DirectWriter)
        throw EPdfInvalidOperation("SaveToStreamDirectBegin called twice");
    // A document is written once: flushed pages are released from memory, so a second pass would
    // lack them.
    if (FWritten || !FSaveFailure.empty())
        throw EPdfInvalidOperation("SaveToStreamDirectBegin: the document was written before");
    // The default time value stands for the current time. This and the catalog have to be ready
    // before their objects go out.
    FInfo->SetModDate(now == TPdfDateTime{} ? Now() : now);
    FRoot->SavePrepare();
    if (PdfA1)
        WriteXmpPacket();
    // The file name is recorded for file streams; for other streams it stays empty, and there is
    // no file to discard later.
    auto *file = dynamic_cast<TPdfFileStream *>(&stream);
    FSaveFileName = file ? FilePathKey(file->FileName()) : std::string();
    FSaveStream = &stream;
    FSaveStreamAlive = stream.Lifetime();
    DirectStream = &stream;
    DirectWriter = std::make_unique<TPdfWrite>(this, stream);
    // Indexed by FileFormat, so the order must follow the enum. The bytes above 127 in the comment
    // line mark the file as binary for programs that would treat it as text.
    static const char *headers[] = {"%PDF-1.3\n", "%PDF-1.4\n%\xE4\xE5\xE6\xF0\n", "%PDF-1.5\n%\xF1\xF2\xF3\xF4\n",
                                    "%PDF-1.6\n%\xF5\xF6\xF7\xF8\n"};
    try {
        DirectWriter->Add(std::string_view(headers[FileFormat]));
        DirectWriter->Flush();
    } catch (...) {
        const std::string streamed = FSaveFileName;
        // Ending without a failure text leaves the document savable again, since no object has
        // been written; the name is put back because EndSave clears it.
        EndSave({});
        FSaveFileName = streamed; // a failed SaveToFile under this name removes what the stream made
        throw;
    }
    FSaveCommitted = DirectWriter->Position();
}

void TPdfDocument::WriteObject(TPdfXrefEntry &entry)
{
    // Set before writing, so an object that fails halfway also counts as written.
    FWritten = true;
    // A ByteOffset of 1 or more marks an object as written; the header comes first, so a real
    // position is never 0.
    entry.ByteOffset = DirectWriter->Position();
    entry.Value->WriteValueTo(*DirectWriter);
}

void TPdfDocument::WritePendingObjects(bool all)
{
    // Entry 0 is the table's reserved free entry. The count is read anew each round, which covers
    // objects added while others are written.
    for (int i = 1; i < FXref->ItemCount(); ++i) {
        TPdfXrefEntry &e = FXref->Items(i);
        if (e.ByteOffset >= 1 || !e.Value)
            continue;
        if (!all && e.Value->DeferredWrite)
            continue;
        // The cross-reference stream holds the positions of the other objects, so it is written
        // last by WriteXrefStream.
        if (FTrailer->XrefStream && e.Value.get() == FTrailer->XrefStream)
            continue;
        WriteObject(e);
    }
}

namespace {

// Each annotation of the page, its action first.
template <class F> void ForEachAnnotation(TPdfPage *page, F &&f)
{
    if (auto *annots = page->PdfArrayByName("Annots"))
        for (int i = 0; i < annots->ItemCount(); ++i)
            if (auto *a = dynamic_cast<TPdfDictionary *>(annots->Items(i))) {
                // A may be missing, so the callback has to accept null.
                f(a->ValueByName("A"));
                f(a);
            }
}

} // namespace

// The pages before the current one are finished: each whose links all lead somewhere goes to the
// file now with its annotations, and leaves memory.
void TPdfDocument::WriteFinishedPages()
{
    // Pages count as finished by a lower object number than the current page, which relies on
    // numbers rising in the order of creation. Without a current page all numbers are below the
    // limit.
    const int current = FCanvas->Page ? FCanvas->Page->ObjectNumber : INT_MAX;
    std::set<const TPdfPage *> waiting; // a link of theirs waits for its bookmark
    for (const TMissingBookmark &m : MissingBookmarks)
        waiting.insert(m.Page);
    // Direct objects are written inside their parent and skipped here, as are those already in the
    // file or no longer held by their entry.
    auto write = [&](TPdfObject *o) {
        if (!o || o->ObjectType != otIndirectObject)
            return;
        TPdfXrefEntry &e = FXref->Items(o->ObjectNumber);
        if (e.ByteOffset < 1 && e.Value.get() == o)
            WriteObject(e);
    };
    auto finished = [&](const TPdfPage *page) { return page->ObjectNumber < current && !waiting.count(page); };
    for (TPdfPage *page : FOpenPages) {
        if (!finished(page))
            continue;
        ForEachAnnotation(page, write);
        write(page);
        ReleasePage(page);
    }
    // Done after the loop so that the list does not change while it is walked; the pages keep
    // their numbers, so the test gives the same answer. Waiting pages remain for a later flush.
    std::erase_if(FOpenPages, finished);
}

// Frees what a written page refers to and no later page can: its annotations and their actions,
// its content stream, the attributes of its written pictures. The page keeps its number and
// size, for the destinations and lists that point to it.
void TPdfDocument::ReleasePage(TPdfPage *page)
{
    auto release = [&](TPdfObject *o) {
        if (o && o->ObjectType == otIndirectObject)
            FXref->Release(o->ObjectNumber);
    };
    // Must come before the page's entries are removed below, because Annots leads to these
    // objects.
    ForEachAnnotation(page, release);
    release(page->ValueByName("Contents"));
    if (auto *res = page->PdfDictionaryByName("Resources"))
        if (auto *xobjects = res->PdfDictionaryByName("XObject"))
            for (int i = 0; i < xobjects->ItemCount(); ++i) {
                auto *image = dynamic_cast<TPdfImage *>(xobjects->ValueByName(xobjects->Items(i)->Key.Value));
                // A picture not yet in the file still needs its attributes for writing.
                if (!image || image->ObjectType != otIndirectObject ||
                    FXref->Items(image->ObjectNumber).ByteOffset < 1)
                    continue;
                // a later page finds it by its name (and an identical bitmap by its fingerprint)
                for (int k = image->Attributes->ItemCount(); k-- > 0;) {
                    const std::string key = image->Attributes->Items(k)->Key.Value;
                    if (key != "Type" && key != "Subtype" && key != "Name")
                        image->Attributes->RemoveItem(key);
                }
            }
    // An unwritten page keeps its entries. Walking backwards lets items be removed without
    // shifting those still to visit; MediaBox stays because PageWidth and PageHeight read through
    // it.
    if (FXref->Items(page->ObjectNumber).ByteOffset >= 1)
        for (int k = page->ItemCount(); k-- > 0;) {
            const std::string key = page->Items(k)->Key.Value;
            if (key != "MediaBox")
                page->RemoveItem(key);
        }
}

void TPdfDocument::SaveToStreamDirectPageFlush(bool flushCurrentPageNow)
{
    if (!DirectWriter || !FCanvas->Page)
        throw EPdfInvalidOperation("SaveToStreamDirectPageFlush");
    // Lets the first pass below write the current page as well, so its drawing and entries should
    // be complete by then.
    if (flushCurrentPageNow)
        FCanvas->Page->DeferredWrite = false;
    try {
        // The objects that need not wait go first, as WriteFinishedPages then frees the contents
        // of the finished pages.
        WritePendingObjects(false);
        WriteFinishedPages();
        DirectWriter->Flush();
        DirectStream->Commit();
    } catch (...) {
        // Objects may be half written and their contents released: this save cannot go on.
        EndSave(CauseOf(std::current_exception()));
        throw;
    }
    // Reached after a successful commit, so it is a point from which FinishStreamedFile can
    // resume.
    FSaveCommitted = DirectWriter->Position();
}

void TPdfDocument::SaveToStreamDirectEnd()
{
    if (!DirectWriter)
        throw EPdfInvalidOperation("SaveToStreamDirectEnd");
    // Tested before anything is written and without ending the save, so a page can still be added
    // and the call repeated.
    if (FPageList.empty())
        throw EPdfInvalidOperation("SaveToStreamDirectEnd: the document has no page");
    try {
        // These steps create or complete objects, so they precede PrepareXrefStream, which packs
        // the remaining dictionaries, and the final writing.
        DropUnresolvedLinks();
        WriteNamedDestinations();
        if (UseOutlines && OutlineRoot)
            OutlineRoot->PrepareToSave();
        for (auto &f : FontList)
            if (auto *tt = dynamic_cast<TPdfFontTrueType *>(f.get()))
                tt->PrepareForSaving();
        if (FileFormat >= pdf15)
            PrepareXrefStream();
        WritePendingObjects(true);
        // With the objects written, the next byte is where the cross-reference data starts.
        FTrailer->XrefAddress = DirectWriter->Position();
        // PDF wants the highest object number plus one, which the item count is because entry 0 is
        // included.
        FTrailer->Attributes->PdfNumberByName("Size")->Value = FXref->ItemCount();
        if (FileFormat >= pdf15)
            WriteXrefStream();
        else {
            FXref->WriteTable(*DirectWriter);
            FTrailer->WriteTo(*DirectWriter);
        }
        DirectWriter->Flush();
        DirectStream->Commit(); // a full disk shows here, not at the caller's close
    } catch (...) {
        EndSave(CauseOf(std::current_exception()));
        throw;
    }
    FWritten = true;
    EndSave({});
}

// Every bookmark as a named destination: a flat name tree in the catalog's Names, keys sorted
// by their bytes (ASCII names as they are, others as UTF-16BE text strings).
void TPdfDocument::WriteNamedDestinations()
{
    if (BookmarkNames.empty())
        return;
    std::vector<std::pair<std::string, TPdfDestination *>> keys;
    for (auto &[name, dest] : BookmarkNames) {
        bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return uint8_t(c) < 128; });
        std::string key;
        if (ascii)
            key = name;
        else {
            // A byte order mark followed by high byte, then low byte: U+00E9 gives FE FF 00 E9.
            key = "\xFE\xFF";
            for (char16_t u : AnsiToUtf16(name)) {
                key += char(u >> 8);
                key += char(u & 0xFF);
            }
        }
        keys.emplace_back(std::move(key), dest);
    }
    // Readers may search a name tree by bisection, so the order must be by bytes. std::string
    // compares chars as unsigned, which places the UTF-16 keys, starting with FE, behind the ASCII
    // ones.
    std::sort(keys.begin(), keys.end(), [](auto &a, auto &b) { return a.first < b.first; });
    auto *tree = FXref->Adopt(new TPdfDictionary(FXref.get()));
    tree->DeferredWrite = true;
    auto names = std::make_unique<TPdfArray>(FXref.get());
    for (auto &[key, dest] : keys) {
        if (key.size() >= 2 && key[0] == '\xFE' && key[1] == '\xFF')
            names->AddItem(new TPdfRawText("<" + qor::BinToHexText(key.data(), key.size()) + ">"));
        else
            names->AddItem(new TPdfText(key));
        // The array alternates key and destination, so both must be added in each round.
        names->AddItem(dest->GetValue());
    }
    tree->AddItem("Names", names.release());
    auto nameDict = std::make_unique<TPdfDictionary>(FXref.get());
    nameDict->AddItem("Dests", tree);
    FRoot->Data->AddItem("Names", nameDict.release());
}

void TPdfDocument::PrepareXrefStream()
{
    auto *xs = new TPdfStream(this);
    // A reader needs this stream before it can decrypt anything, so PDF keeps it in plain form.
    xs->DoNotEncrypt = true;
    xs->Attributes->AddItemName("Type", "XRef");
    // The trailer's entries become part of the stream's dictionary, as this format has no separate
    // trailer.
    xs->ExtraAttributes = FTrailer->Attributes.get();
    FTrailer->XrefStream = xs;
    auto *os = new TPdfObjectStream(this);
    FTrailer->ObjectStream = os;
    // Dictionaries not yet written move into the object stream; PDF does not allow streams inside
    // it, so those stay on their own.
    for (int i = 1; i < FXref->ItemCount(); ++i) {
        TPdfXrefEntry &e = FXref->Items(i);
        if (e.ByteOffset >= 1 || !e.Value)
            continue;
        auto *d = dynamic_cast<TPdfDictionary *>(e.Value.get());
        if (!d)
            continue;
        e.ObjectStreamIndex = os->AppendObject(d);
        // A marker, not a position: it makes WritePendingObjects pass over the object, while
        // WriteXrefStream goes by ObjectStreamIndex.
        e.ByteOffset = 2147483647;
    }
}

void TPdfDocument::WriteXrefStream()
{
    int64_t addr = FTrailer->XrefAddress;
    // Bytes per offset. The cross-reference stream lies behind the other objects, so its own
    // address is the largest one: 1000000 needs 3 bytes.
    int w2 = addr < 60000 ? 2 : addr < 13421772 ? 3 : addr < 4294967296LL ? 4 : 5;
    int count = FTrailer->ObjectStream ? FTrailer->ObjectStream->ObjectCount : 0;
    int w3 = count < 255 ? 1 : count < 65535 ? 2 : 3;
    FTrailer->Attributes->AddItem("W", TPdfArray::CreateNumbers(nullptr, {1, w2, w3}));
    TPdfStream *xs = FTrailer->XrefStream;
    TPdfXrefEntry &own = FXref->Items(xs->ObjectNumber);
    // The stream lists itself too, and its position is already known because nothing is written
    // before it.
    own.ByteOffset = addr;
    // Writes n bytes, highest first, as the format requires: 300 in 2 bytes becomes 01 2C.
    auto put = [&](uint64_t v, int n) {
        for (int i = n - 1; i >= 0; --i)
            xs->Writer->Add(char((v >> (8 * i)) & 0xFF));
    };
    // Entry 0 is the head of the free list: type 0, next free object 0, and a last field filled
    // with ones.
    put(0, 1);
    put(0, w2);
    put(0xFFFFFFFF, w3);
    int osNumber = FTrailer->ObjectStream ? FTrailer->ObjectStream->ObjectNumber : 0;
    for (int i = 1; i < FXref->ItemCount(); ++i) {
        TPdfXrefEntry &e = FXref->Items(i);
        // Type 2 entries name the containing object stream and the index in it; type 1 entries
        // give the file position and generation.
        if (e.ObjectStreamIndex >= 0) {
            put(2, 1);
            put(uint64_t(osNumber), w2);
            put(uint64_t(e.ObjectStreamIndex), w3);
        } else {
            put(1, 1);
            put(uint64_t(e.ByteOffset), w2);
            put(uint64_t(e.GenerationNumber), w3);
        }
    }
    // The content is complete here; readers reach it through the address after startxref.
    xs->WriteValueTo(*DirectWriter);
    DirectWriter->Add("startxref\n").Add(addr).Add("\n%%EOF\n");
}
