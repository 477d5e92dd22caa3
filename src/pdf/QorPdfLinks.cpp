/*
 * Builds the navigation parts of a PDF document (destinations, link annotations and the outline
 * tree) and the colour profile and XMP metadata for PDF/A-1. A link names a bookmark: if it
 * exists, its destination goes into the annotation at once; otherwise the annotation waits in
 * MissingBookmarks until CreateBookMark supplies it or DropUnresolvedLinks takes it off its page.
 * Outline entries are first linked in memory, and PrepareToSave later copies those links, counts
 * and titles into their dictionaries. In the same way CreatePdfA1Objects leaves the metadata
 * stream empty for WriteXmpPacket to fill from the document information.
 */
#include "pdf/QorPdf.h"
#include "pdf/QorPdfPrivate.h"

#include "platform/AnsiString.h"
#include "platform/Numbers.h"

#include <cctype>
#include <cstring>

using namespace qorpdf;

// ---------------------------------------------------------------------------------------------
// Destinations

TPdfDestination::TPdfDestination(TPdfDocument *doc) : Doc(doc), Page(nullptr)
{
    if (!doc)
        throw EPdfInvalidOperation("TPdfDestination");
    Page = doc->Canvas().GetPage();
}

// GetValue reads the four slots as left, top, right and bottom. An index outside 0 to 3 is
// ignored, and a negative value is stored as -1, so -50 becomes -1.
void TPdfDestination::SetElement(int index, int value)
{
    if (index < 0 || index > 3)
        return;
    Values[size_t(index)] = value < 0 ? -1 : value;
}

// The equality test runs first, so passing back the value already held succeeds without a range
// check; a new value must lie from 0 to 10 inclusive.
void TPdfDestination::SetZoom(float zoom)
{
    if (zoom == Zoom)
        return;
    if (zoom < 0)
        throw EPdfInvalidValue("Zoom<0");
    if (zoom > 10)
        throw EPdfInvalidValue("Zoom>10");
    Zoom = zoom;
}

// Builds a fresh array on every call, which the caller must hand to a container; this lets one
// destination serve several links. The names are indexed by DestinationType, so their order has to
// match the enumeration.
TPdfArray *TPdfDestination::GetValue() const
{
    static const char *names[] = {"XYZ", "Fit", "FitH", "FitV", "FitR", "FitB", "FitBH", "FitBV"};
    auto a = std::make_unique<TPdfArray>(&Doc->Xref());
    a->AddItem(Page);
    a->AddItem(new TPdfName(names[DestinationType]));
    auto value = [&](int v) -> TPdfObject * {
        if (v < -100)
            return new TPdfNull();
        return new TPdfNumber(v);
    };
    switch (DestinationType) {
    case dtXYZ:
        a->AddItem(value(Values[0]));
        a->AddItem(value(Values[1]));
        // A negative Zoom is written as 0, which in an XYZ destination tells the reader to keep
        // its current zoom.
        a->AddItem(new TPdfReal(Zoom < 0 ? 0 : Zoom));
        break;
    case dtFitH:
    case dtFitBH:
        a->AddItem(value(Values[1]));
        break;
    case dtFitV:
    case dtFitBV:
        a->AddItem(value(Values[0]));
        break;
    case dtFitR:
        // PDF wants left, bottom, right, top for FitR, so the slots go out as 0, 3, 2, 1.
        a->AddItem(value(Values[0]));
        a->AddItem(value(Values[3]));
        a->AddItem(value(Values[2]));
        a->AddItem(value(Values[1]));
        break;
    default:
        break;
    }
    return a.release();
}

// The document owns the destination. BookmarkNames and outline entries keep plain pointers, which
// survive growth of the vector because the objects sit behind unique_ptr.
TPdfDestination *TPdfDocument::CreateDestination()
{
    Destinations.push_back(std::make_unique<TPdfDestination>(this));
    return Destinations.back().get();
}

bool TPdfDocument::CreateBookMark(std::string_view name, double y)
{
    if (!Canvas().Page)
        throw EPdfInvalidOperation("TPdfDocument.Document is null");
    std::string key(name);
    // An empty or repeated name is skipped: the first bookmark of a name wins and the
    // document goes on (an exception here would abort a whole export).
    if (key.empty() || BookmarkNames.count(key)) {
        LastError = "Duplicated or void bookmark name \"" + key + "\"";
        return false;
    }
    TPdfDestination *d = CreateDestination();
    d->DestinationType = dtXYZ;
    d->Zoom = 0;
    d->SetElement(0, 0);
    d->SetElement(1, int(Round(y)));
    BookmarkNames[key] = d;
    // Walks backwards so that erasing index i does not shift entries still to be visited. Two
    // links waiting for the same name are both completed, each with its own array, because the
    // annotation's dictionary owns the value.
    for (size_t i = MissingBookmarks.size(); i-- > 0;) {
        if (MissingBookmarks[i].Name == key) {
            MissingBookmarks[i].Annotation->AddItem("Dest", d->GetValue());
            MissingBookmarks.erase(MissingBookmarks.begin() + long(i));
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Annotations

TPdfDictionary *TPdfDocument::CreateAnnotation(int subtype, const TPdfRect &rect, int borderStyle, float borderWidth)
{
    static const char *subtypes[] = {"Text", "Link", "Sound", "FreeText", "Stamp", "Square", "Circle",
                                     "StrikeOut", "Highlight", "Underline", "Ink", "FileAttachment", "Popup"};
    static const char *styles[] = {"S", "D", "B", "I", "U"};
    TPdfPage *page = Canvas().GetPage();
    if (subtype < 0 || subtype > 12)
        throw EPdfInvalidValue("CreateAnnotation");
    auto *a = Xref().Adopt(new TPdfDictionary(&Xref()));
    // Marked for deferred writing, since a link may get its Dest long after this call returns.
    a->DeferredWrite = true;
    a->AddItemName("Type", "Annot");
    a->AddItemName("Subtype", subtypes[subtype]);
    a->AddItemInteger("F", 4);
    // Style 0 and width 1 are the PDF defaults, so BS is left out for them. Style 0 with width 2
    // gives a BS holding W alone; style 1 with width 1 gives one holding S alone.
    if (borderStyle != 0 || borderWidth != 1) {
        auto bs = std::make_unique<TPdfDictionary>(&Xref());
        if (borderStyle > 0 && borderStyle < 5)
            bs->AddItemName("S", styles[borderStyle]);
        if (borderWidth != 1)
            bs->AddItem("W", new TPdfReal(borderWidth));
        a->AddItem("BS", bs.release());
    }
    a->AddItem("Rect", TPdfArray::CreateReals(&Xref(), {rect.Left, rect.Top, rect.Right, rect.Bottom}));
    auto *annots = page->PdfArrayByName("Annots");
    if (!annots) {
        annots = new TPdfArray(&Xref());
        page->AddItem("Annots", annots);
    }
    annots->AddItem(a);
    return a;
}

// A link whose bookmark never appeared leads nowhere (and such annotations upset some
// readers): it leaves its page. The page dictionaries are still unwritten at the end of a save.
void TPdfDocument::DropUnresolvedLinks()
{
    for (auto &m : MissingBookmarks)
        if (m.Page && m.Page->DeferredWrite)
            if (auto *annots = m.Page->PdfArrayByName("Annots")) {
                // The array holds a reference, matched by object number, so this unhooks the
                // annotation from the page while the registry still owns it.
                annots->RemoveItem(m.Annotation);
                if (annots->ItemCount() == 0)
                    m.Page->RemoveItem("Annots");
            }
    MissingBookmarks.clear();
}

// A link may be made before its bookmark. An unknown name is queued with the annotation and its
// page, the page being needed if the link has to be dropped in the end.
TPdfDictionary *TPdfDocument::CreateLink(const TPdfRect &rect, std::string_view bookmarkName, int borderStyle,
                                         float borderWidth)
{
    TPdfDictionary *a = CreateAnnotation(1, rect, borderStyle, borderWidth);
    auto it = BookmarkNames.find(std::string(bookmarkName));
    if (it != BookmarkNames.end())
        a->AddItem("Dest", it->second->GetValue());
    else
        MissingBookmarks.push_back({std::string(bookmarkName), a, Canvas().Page});
    return a;
}

namespace {
// 7-bit URI: non-ASCII as percent-encoded UTF-8; a file path becomes a file: URI.
std::string MakeUri(std::string_view ansi)
{
    std::string u = AnsiToUtf8(ansi);
    while (!u.empty() && (u.back() == ' ' || u.back() == '\t'))
        u.pop_back();
    size_t start = u.find_first_not_of(" \t");
    u = start == std::string::npos ? std::string() : u.substr(start);
    bool drive = u.size() >= 3 && std::isalpha(uint8_t(u[0])) && u[1] == ':' && (u[2] == '\\' || u[2] == '/');
    bool unc = u.size() >= 2 && u[0] == '\\' && u[1] == '\\';
    bool absolute = !u.empty() && u[0] == '/';
    bool file = drive || unc || absolute;
    if (file) {
        for (char &c : u)
            if (c == '\\')
                c = '/';
        if (drive)
            u = "file:///" + u;
        else if (unc)
            u = "file:" + u;
        else
            u = "file://" + u;
    }
    static const char *hex = "0123456789ABCDEF";
    std::string r;
    for (unsigned char c : u) {
        // Works on UTF-8 bytes, so é turns into %C3%A9. The percent sign is left alone, so an
        // address that is already escaped is not escaped twice.
        if (c <= 32 || c >= 127 || std::strchr("\"<>\\^`{|}", c)) {
            r += '%';
            r += hex[c >> 4];
            r += hex[c & 15];
        } else
            r += char(c);
    }
    return r;
}
} // namespace

TPdfDictionary *TPdfDocument::CreateHyperLink(const TPdfRect &rect, std::string_view url, int borderStyle,
                                              float borderWidth)
{
    TPdfDictionary *a = CreateAnnotation(1, rect, borderStyle, borderWidth);
    auto *action = Xref().Adopt(new TPdfDictionary(&Xref()));
    action->DeferredWrite = true;
    action->AddItemName("S", "URI");
    action->AddItemText("URI", MakeUri(url));
    a->AddItem("A", action);
    return a;
}

// ---------------------------------------------------------------------------------------------
// Outlines

TPdfOutlineEntry::TPdfOutlineEntry(TPdfOutlineEntry *parent, TPdfDocument *doc, int top)
{
    if (!parent && !doc)
        throw EPdfInvalidValue("CreateEntry");
    Parent = parent;
    Doc = parent ? parent->Doc : doc;
    auto *d = Doc->Xref().Adopt(new TPdfDictionary(&Doc->Xref()));
    SetData(d);
    // A negative top means an entry without a destination, as the root asks for with -1. Otherwise
    // a page must be current, because the destination is bound to it.
    if (top >= 0) {
        if (!Doc->Canvas().Page)
            throw EPdfInvalidOperation("TPdfDocument.Document is null");
        Dest = Doc->CreateDestination();
        Dest->DestinationType = dtXYZ;
        Dest->Zoom = 0;
        Dest->SetElement(0, 0);
        Dest->SetElement(1, top);
    }
}

// Raises Count here and in every ancestor, so it covers all descendants and not just direct
// children: a root with child A and grandchild B has 2, and A has 1.
TPdfOutlineEntry *TPdfOutlineEntry::AddChild(int top)
{
    for (TPdfOutlineEntry *e = this; e; e = e->Parent)
        ++e->Count;
    auto entry = std::make_unique<TPdfOutlineEntry>(this, Doc, top);
    TPdfOutlineEntry *child = entry.get();
    // ObjectList owns the entry; the tree's own links are plain pointers that rely on it.
    Doc->ObjectList.push_back(std::move(entry));
    if (!First)
        First = child;
    if (Last) {
        Last->Next = child;
        child->Prev = Last;
    }
    Last = child;
    return child;
}

// Calls itself on the first child and then on the next sibling, so one call on a first child
// covers its whole level and everything beneath. It needs a parent, which is why the root has its
// own version.
void TPdfOutlineEntry::PrepareToSave()
{
    Data->AddItem("Parent", Parent->Data);
    // A negative count tells the reader to show the entry collapsed: three descendants give 3 when
    // open and -3 when closed.
    Data->AddItemInteger("Count", Opened ? Count : -Count);
    Data->AddItemTextString("Title", Title);
    if (Dest)
        Data->AddItem("Dest", Dest->GetValue());
    if (First) {
        Data->AddItem("First", First->Data);
        First->PrepareToSave();
    }
    if (Last)
        Data->AddItem("Last", Last->Data);
    if (Prev)
        Data->AddItem("Prev", Prev->Data);
    if (Next) {
        Data->AddItem("Next", Next->Data);
        Next->PrepareToSave();
    }
}

TPdfOutlineRoot::TPdfOutlineRoot(TPdfDocument *doc) : TPdfOutlineEntry(nullptr, doc, -1)
{
    Opened = true;
    Data->AddItemName("Type", "Outlines");
}

void TPdfOutlineRoot::PrepareToSave()
{
    Data->AddItemInteger("Count", Count);
    if (First) {
        Data->AddItem("First", First->Data);
        First->PrepareToSave();
    }
    if (Last)
        Data->AddItem("Last", Last->Data);
}

// Asking for the root while outlines are off is an error, whereas CreateOutline then just returns
// null.
TPdfOutlineRoot *TPdfDocument::GetOutlineRoot()
{
    if (!UseOutlines || !OutlineRoot)
        throw EPdfInvalidOperation("TPdfDocument.Document is null");
    return OutlineRoot;
}

// Places the new entry by its level relative to the entry created last, climbing while that one's
// level is not lower. After levels 0 and 1, another 1 climbs once and lands under the 0, while
// another 0 climbs on to the root. Going from 0 straight to 3 gives a direct child of the 0 entry
// that keeps level 3.
TPdfOutlineEntry *TPdfDocument::CreateOutline(std::string_view title, int level, double top)
{
    TPdfOutlineEntry *e = CurrentOutline;
    if (!e) {
        if (!UseOutlines || !OutlineRoot)
            return nullptr;
        e = OutlineRoot;
    } else
        while (level <= e->Level && e->Parent)
            e = e->Parent;
    TPdfOutlineEntry *child = e->AddChild(int(Round(top)));
    child->Title = std::string(title);
    child->Level = level;
    CurrentOutline = child;
    return child;
}

// ---------------------------------------------------------------------------------------------
// PDF/A-1

namespace {
// Most significant byte first, as ICC data requires: 0x02100000 is stored as 02 10 00 00.
void Put32(std::string &s, uint32_t v)
{
    for (int i = 3; i >= 0; --i)
        s += char((v >> (8 * i)) & 0xFF);
}
// Signed 16.16 fixed point: 1.0 becomes 00 01 00 00, and 0.9642 becomes 63190, stored as 00 00 F6
// D6. Casting through int32_t gives negative values their two's complement form, where a direct
// cast from double to unsigned would be undefined.
void PutS15(std::string &s, double v) { Put32(s, uint32_t(int32_t(Round(v * 65536.0)))); }
void PutXYZ(std::string &s, double x, double y, double z)
{
    s += "XYZ ";
    Put32(s, 0);
    PutS15(s, x);
    PutS15(s, y);
    PutS15(s, z);
}

// A compact ICC version 2.1 display profile for sRGB (D50-adapted primaries, gamma 2.2 curves).
std::string SRGBProfile()
{
    std::vector<std::pair<std::string, std::string>> tags; // signature, data
    std::string desc = "desc";
    Put32(desc, 0);
    const char *name = "sRGB IEC61966-2.1";
    Put32(desc, uint32_t(std::strlen(name) + 1));
    desc += name;
    desc += '\0';
    Put32(desc, 0); // unicode language
    Put32(desc, 0); // unicode count
    desc += std::string(2, '\0'); // scriptcode code
    desc += '\0';                 // scriptcode count
    desc += std::string(67, '\0');
    std::string cprt = "text";
    Put32(cprt, 0);
    cprt += "No copyright, use freely";
    cprt += '\0';
    std::string wtpt, bkpt, r, g, b;
    PutXYZ(wtpt, 0.9505, 1.0, 1.0891);
    PutXYZ(bkpt, 0, 0, 0);
    PutXYZ(r, 0.4361, 0.2225, 0.0139);
    PutXYZ(g, 0.3851, 0.7169, 0.0971);
    PutXYZ(b, 0.1431, 0.0606, 0.7141);
    std::string curv = "curv";
    Put32(curv, 0);
    Put32(curv, 1);
    curv += char(0x02);
    curv += char(0x33); // gamma 2.2 as u8Fixed8
    curv += std::string(2, '\0');
    // rTRC has to come before gTRC and bTRC, because these reuse the offset recorded for it
    // instead of storing the same curve again.
    tags = {{"cprt", cprt}, {"desc", desc}, {"wtpt", wtpt}, {"bkpt", bkpt}, {"rTRC", curv},
            {"gTRC", curv}, {"bTRC", curv}, {"rXYZ", r},    {"gXYZ", g},    {"bXYZ", b}};
    auto pad4 = [](std::string &s) {
        while (s.size() % 4)
            s += '\0';
    };
    std::string table, data;
    // Tag data starts after the 128-byte header, the 4-byte tag count and 12 bytes per tag; ten
    // tags give 252.
    uint32_t offset = 128 + 4 + uint32_t(tags.size()) * 12;
    uint32_t curvOffset = 0;
    for (auto &[sig, body] : tags) {
        bool shared = sig == "gTRC" || sig == "bTRC";
        uint32_t at = shared ? curvOffset : offset + uint32_t(data.size());
        if (sig == "rTRC")
            curvOffset = at;
        table += sig;
        Put32(table, at);
        // The table records the length before padding: cprt has 33 bytes but takes up 36, so desc
        // begins at 252 + 36 = 288.
        Put32(table, uint32_t(body.size()));
        if (!shared) {
            data += body;
            pad4(data);
        }
    }
    std::string header;
    uint32_t size = 128 + 4 + uint32_t(table.size()) + uint32_t(data.size());
    Put32(header, size);
    Put32(header, 0);          // CMM
    Put32(header, 0x02100000); // version 2.1
    header += "mntrRGB XYZ ";
    // date 2000-01-01 00:00:00
    for (int v : {2000, 1, 1, 0, 0, 0}) {
        header += char(v >> 8);
        header += char(v & 0xFF);
    }
    header += "acsp";
    Put32(header, 0); // platform
    Put32(header, 0); // flags
    Put32(header, 0); // manufacturer
    Put32(header, 0); // model
    Put32(header, 0);
    Put32(header, 0); // attributes
    Put32(header, 0); // intent
    PutS15(header, 0.9642);
    PutS15(header, 1.0);
    PutS15(header, 0.8249);
    Put32(header, 0); // creator
    // The fields above take 84 bytes, so 44 zero bytes follow. They must not grow past 128, or the
    // unsigned subtraction wraps.
    header += std::string(128 - header.size(), '\0');
    std::string out = header;
    Put32(out, uint32_t(tags.size()));
    out += table;
    out += data;
    return out;
}

// Goes byte by byte yet keeps UTF-8 intact: bytes of multi-byte characters are 128 or more, and
// the unsigned cast stops them from looking like control characters.
std::string XmlEscape(std::string_view s)
{
    std::string r;
    for (char c : s) {
        switch (c) {
        case '<': r += "&lt;"; break;
        case '>': r += "&gt;"; break;
        case '&': r += "&amp;"; break;
        case '"': r += "&quot;"; break;
        case '\'': r += "&apos;"; break;
        default:
            if (uint8_t(c) < 32 && c != '\t' && c != '\n' && c != '\r')
                break; // not allowed in XML 1.0
            r += c;
        }
    }
    return r;
}
} // namespace

void TPdfDocument::CreatePdfA1Objects()
{
    OutputIntents = Xref().Adopt(new TPdfArray(&Xref()));
    auto *intent = Xref().Adopt(new TPdfDictionary(&Xref()));
    intent->AddItemName("Type", "OutputIntent");
    intent->AddItemName("S", "GTS_PDFA1");
    intent->AddItemText("OutputConditionIdentifier", "sRGB");
    intent->AddItemText("RegistryName", "http://www.color.org");
    auto *profile = new TPdfStream(this);
    // N is the number of colour components and has to agree with the RGB profile.
    profile->Attributes->AddItemInteger("N", 3);
    profile->Writer->Add(SRGBProfile());
    intent->AddItem("DestOutputProfile", profile);
    OutputIntents->AddItem(intent);
    Root().Data->AddItem("OutputIntents", OutputIntents);

    Metadata = new TPdfStream(this);
    // PDF/A-1 forbids a filter on the metadata stream, so the XMP stays readable as plain text.
    Metadata->Filter.clear();
    Metadata->Attributes->AddItemName("Subtype", "XML");
    Metadata->Attributes->AddItemName("Type", "Metadata");
    Root().Data->AddItem("MarkInfo", new TPdfRawText("<</Marked true>>"));
    Root().Data->AddItem("Metadata", Metadata);
    StructTreeRoot = Xref().Adopt(new TPdfDictionary(&Xref()));
    StructTreeRoot->AddItemName("Type", "StructTreeRoot");
    Root().Data->AddItem("StructTreeRoot", StructTreeRoot);
}

// Copies the document information as it stands now, so it has to run after the last change to it
// and before the metadata stream is written.
void TPdfDocument::WriteXmpPacket()
{
    if (!Metadata)
        return;
    auto iso = [](TPdfDateTime t) {
        TPdfMemoryStream m;
        {
            TPdfWrite w(nullptr, m);
            w.AddIso8601(t);
            // TPdfWrite does not flush when destroyed, so without this call m.Data would stay
            // empty.
            w.Flush();
        }
        return m.Data + "Z";
    };
    auto text = [&](const char *key) { return XmlEscape(AnsiToUtf8(Info().Data->PdfTextStringValueByName(key))); };
    std::string x;
    x += "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n";
    x += "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"QorPdf\">\n";
    x += "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n";
    x += "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">\n";
    x += "<xmp:CreateDate>" + iso(Info().CreationDate()) + "</xmp:CreateDate>\n";
    x += "<xmp:ModifyDate>" + iso(Info().ModDate()) + "</xmp:ModifyDate>\n";
    x += "<xmp:CreatorTool>" + text("Creator") + "</xmp:CreatorTool>\n";
    x += "</rdf:Description>\n";
    x += "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n";
    x += "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">" + text("Title") + "</rdf:li></rdf:Alt></dc:title>\n";
    x += "<dc:creator><rdf:Seq><rdf:li>" + text("Author") + "</rdf:li></rdf:Seq></dc:creator>\n";
    x += "<dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">" + text("Subject") +
         "</rdf:li></rdf:Alt></dc:description>\n";
    x += "</rdf:Description>\n";
    x += "<rdf:Description rdf:about=\"\" xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\">\n";
    x += "<pdf:Keywords>" + text("Keywords") + "</pdf:Keywords>\n";
    x += "<pdf:Producer>Marvane PDF engine 1.18.6291</pdf:Producer>\n";
    x += "</rdf:Description>\n";
    x += "<rdf:Description rdf:about=\"\" xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\">\n";
    x += "<pdfaid:part>1</pdfaid:part>\n<pdfaid:conformance>B</pdfaid:conformance>\n";
    x += "</rdf:Description>\n</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>";
    // Old content and old writer both go, the writer because it may hold unflushed bytes and
    // remembers its former position. A second call therefore replaces the packet instead of adding
    // to it.
    Metadata->Content->Data.clear();
    Metadata->Writer = std::make_unique<TPdfWrite>(this, *Metadata->Content);
    Metadata->Writer->Add(x);
}
