// File structure: PDF/A-1 objects, outlines, cross-reference and object streams.
#include "pdf/QorPdf.h"

#include "PdfTools.h"

#include <gtest/gtest.h>
#include <lcms2.h>

namespace {

// Takes the object number out of a reference: "12 0 R" gives 12.
int Number(const QString &ref) { return ref.section(' ', 0, 0).toInt(); }

// Content of one stream object with its filters undone, as qpdf sees it, so the test does not
// depend on the library's own reading of the file.
std::string StreamData(const std::string &file, int object)
{
    return RunTool("qpdf --show-object=" + std::to_string(object) + " --filtered-stream-data " + Quote(file)).Out;
}

} // namespace

TEST(PdfDocument, PdfA1CarriesItsConformanceObjects)
{
    // The seed is shared by documents, so it is set only around the constructor and reset at once;
    // otherwise documents created later would be built with it too.
    PdfFileIdSeed = 42;
    TPdfDocument doc(false, 0, true);
    PdfFileIdSeed.reset();
    doc.Info().Data->AddItemTextString("Title", "Tom & Jerry <1>");
    doc.Info().Data->AddItemTextString("Author", Ansi("Иванов"));
    doc.AddPage();
    TPdfCanvas &c = doc.Canvas();
    c.BeginText();
    c.SetFont("Arial", 0, false, -1, -1, 12);
    c.SetTextMatrix(1, 0, 0, 1, 72, 700);
    c.ShowText(u"PDF/A \u0416");
    c.EndText();
    std::string file = TempPath("pdfa.pdf");
    ASSERT_TRUE(doc.SaveToFile(file)) << doc.LastError;
    EXPECT_EQ(RunTool("qpdf --check " + Quote(file)).Code, 0);
    EXPECT_EQ(InfoField(RunTool("pdfinfo " + Quote(file)).Out, "PDF version"), "1.4");

    QJsonObject objs = QpdfObjects(file);
    QJsonObject trailer = objs.value("trailer").toObject().value("value").toObject();
    // The file identifier is a pair of strings.
    ASSERT_EQ(trailer.value("/ID").toArray().size(), 2);
    QJsonObject catalog = QpdfValue(objs, trailer.value("/Root").toString()).toObject();
    for (const char *key : {"/OutputIntents", "/MarkInfo", "/Metadata", "/StructTreeRoot"})
        EXPECT_TRUE(catalog.contains(key)) << key;
    EXPECT_EQ(QpdfValue(objs, catalog.value("/StructTreeRoot").toString()).toObject().value("/Type").toString(),
              "/StructTreeRoot");
    // metadata: not filtered, well-formed XML, conformance B, texts escaped
    QString metaRef = catalog.value("/Metadata").toString();
    // qpdf's JSON keeps objects under keys such as "obj:12 0 R", and a stream's dictionary sits
    // one level deeper than a plain value.
    QJsonObject meta = objs.value("obj:" + metaRef).toObject().value("stream").toObject().value("dict").toObject();
    EXPECT_FALSE(meta.contains("/Filter"));
    std::string xmp = StreamData(file, Number(metaRef));
    std::string xmpFile = TempPath("pdfa.xmp");
    {
        // The inner block and Close make sure the whole text is on disk before xmllint opens the
        // file.
        TPdfFileStream f(xmpFile);
        f.Write(xmp.data(), xmp.size());
        f.Close();
    }
    TToolResult lint = RunTool("xmllint --noout " + Quote(xmpFile));
    EXPECT_EQ(lint.Code, 0) << lint.Out << xmp;
    EXPECT_NE(xmp.find("<pdfaid:conformance>B</pdfaid:conformance>"), std::string::npos);
    EXPECT_NE(xmp.find("Tom &amp; Jerry &lt;1&gt;"), std::string::npos);
    EXPECT_NE(xmp.find("\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD\xD0\xBE\xD0\xB2"), std::string::npos); // UTF-8
    // the output intent's profile opens in a colour management library as sRGB-like RGB
    QJsonObject intent = QpdfValue(objs, QpdfValue(objs, catalog.value("/OutputIntents").toString()).toArray().at(0).toString()).toObject();
    EXPECT_EQ(intent.value("/S").toString(), "/GTS_PDFA1");
    std::string icc = StreamData(file, Number(intent.value("/DestOutputProfile").toString()));
    cmsHPROFILE profile = cmsOpenProfileFromMem(icc.data(), cmsUInt32Number(icc.size()));
    ASSERT_NE(profile, nullptr);
    EXPECT_EQ(cmsGetColorSpace(profile), cmsSigRgbData);
    EXPECT_EQ(cmsGetDeviceClass(profile), cmsSigDisplayClass);
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM t = cmsCreateTransform(profile, TYPE_RGB_8, srgb, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
    ASSERT_NE(t, nullptr);
    // Pure red sent through the embedded profile into sRGB must stay nearly pure red. The margins
    // allow for rounding in the profile but would catch swapped channels or wrong primaries.
    uint8_t in[3] = {255, 0, 0}, out[3] = {};
    cmsDoTransform(t, in, out, 1);
    EXPECT_GT(out[0], 240);
    EXPECT_LT(out[1], 30);
    cmsDeleteTransform(t);
    cmsCloseProfile(srgb);
    cmsCloseProfile(profile);
    // every font embedded
    auto fonts = FontRows(RunTool("pdffonts " + Quote(file)).Out);
    EXPECT_EQ(fonts.size(), 2u);
    for (auto &r : fonts)
        EXPECT_EQ(r[3], "yes") << r[0];
}

TEST(PdfDocument, OutlineLevelsNestEntries)
{
    // The constructor's first argument switches outlines on. The document made without it at the
    // end of this test raises when asked for the root, and its CreateOutline returns null.
    TPdfDocument doc(true);
    doc.AddPage();
    // The second argument is the level: an entry with a higher level goes below the last entry of
    // the level above, so A1 and A2 belong to A, and B returns to the top.
    auto *a = doc.CreateOutline("A", 1, 800);
    doc.CreateOutline("A1", 2, 700);
    doc.CreateOutline("A2", 2, 600);
    auto *b = doc.CreateOutline("B", 1, 500);
    TPdfOutlineRoot *root = doc.GetOutlineRoot();
    // The root counts all four entries, nested ones included, while A counts its two children.
    EXPECT_EQ(root->Count, 4);
    EXPECT_EQ(a->Count, 2);
    EXPECT_EQ(root->First, a);
    EXPECT_EQ(root->Last, b);
    EXPECT_EQ(a->Next, b);
    std::string file = TempPath("outline.pdf");
    ASSERT_TRUE(doc.SaveToFile(file)) << doc.LastError;
    EXPECT_EQ(RunTool("qpdf --check " + Quote(file)).Code, 0);
    QJsonObject objs = QpdfObjects(file);
    QJsonObject first = objs.value("obj:" + QString::number(a->Data->ObjectNumber) + " 0 R").toObject().value("value").toObject();
    // In the file a negative count marks a closed entry: two descendants, hidden until the reader
    // opens it.
    EXPECT_EQ(first.value("/Count").toInt(), -2);
    // The u: prefix is how qpdf's JSON marks text strings.
    EXPECT_EQ(first.value("/Title").toString(), "u:A");
    // The destination array is page, /XYZ, left, top, zoom, so index 3 is the height given to
    // CreateOutline.
    EXPECT_EQ(first.value("/Dest").toArray().at(3).toInt(), 800);
    TPdfDocument none;
    EXPECT_THROW(none.GetOutlineRoot(), EPdfInvalidOperation);
    EXPECT_EQ(none.CreateOutline("x", 1, 0), nullptr);
}

TEST(PdfDocument, CrossReferenceStreamWithObjectStream)
{
    TPdfDocument doc;
    // Must be set before saving: version 1.5 is the first with cross-reference and object streams,
    // and this choice replaces the classic table.
    doc.FileFormat = pdf15;
    doc.AddPage();
    doc.CreateBookMark("here", 700);
    doc.CreateLink({10, 20, 30, 40}, "here", 0, 0);
    doc.Canvas().Rectangle(10, 10, 100, 100);
    doc.Canvas().Stroke();
    doc.AddPage();
    std::string file = TempPath("xrefstream.pdf");
    ASSERT_TRUE(doc.SaveToFile(file)) << doc.LastError;
    TToolResult check = RunTool("qpdf --check " + Quote(file));
    EXPECT_EQ(check.Code, 0) << check.Out;
    EXPECT_EQ(InfoField(RunTool("pdfinfo " + Quote(file)).Out, "Pages"), "2");
    // The raw bytes can be searched for these types because a stream object cannot itself be
    // packed into an object stream, so its dictionary stays readable.
    std::string raw = RunTool("cat " + Quote(file)).Out;
    EXPECT_NE(raw.find("/Type/XRef"), std::string::npos);
    EXPECT_NE(raw.find("/Type/ObjStm"), std::string::npos);
    EXPECT_EQ(raw.find("\nxref\n"), std::string::npos);
    // In quiet mode Ghostscript prints only complaints, so empty output means that it read the
    // pages without one.
    EXPECT_EQ(RunTool("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=nullpage " + Quote(file)).Out, "");
}

TEST(PdfDocument, DestinationsAndZoom)
{
    TPdfDocument doc;
    // A bookmark points into a page, so there must be one first.
    EXPECT_THROW(doc.CreateBookMark("x", 1), EPdfInvalidOperation);
    doc.AddPage();
    TPdfDestination *d = doc.CreateDestination();
    // Zoom runs up to and including 10. The refused values below leave it unchanged, as the 10 in
    // the written array shows.
    EXPECT_NO_THROW(d->SetZoom(10));
    try {
        d->SetZoom(10.5f);
        FAIL();
    } catch (const EPdfInvalidValue &e) {
        EXPECT_STREQ(e.what(), "Zoom>10");
    }
    EXPECT_THROW(d->SetZoom(-1), EPdfInvalidValue);
    d->SetElement(0, 0);
    d->SetElement(1, -500); // stored as -1
    EXPECT_EQ(d->Values[1], -1);
    std::unique_ptr<TPdfArray> v(d->GetValue());
    TPdfMemoryStream m;
    TPdfWrite w(nullptr, m);
    v->WriteContent(w);
    EXPECT_EQ(w.ToRawString(), "[4 0 R/XYZ 0 -1 10]");
    // two links waiting for one bookmark both receive it
    auto *l1 = doc.CreateLink({0, 0, 1, 1}, "later");
    // Links to a name that is not known yet have no Dest and wait in MissingBookmarks.
    // CreateBookMark must serve all the waiting links of that name, not just the first, and then
    // drop it from the list.
    auto *l2 = doc.CreateLink({0, 0, 1, 1}, "later");
    doc.AddPage();
    EXPECT_TRUE(doc.CreateBookMark("later", 700));
    EXPECT_NE(l1->ValueByName("Dest"), nullptr);
    EXPECT_NE(l2->ValueByName("Dest"), nullptr);
    EXPECT_TRUE(doc.MissingBookmarks.empty());
    // Positions are rounded to whole units, and a half goes to the even neighbour: 700.6 becomes
    // 701, but 700.5 becomes 700.
    EXPECT_TRUE(doc.CreateBookMark("round", 700.6));
    EXPECT_EQ(doc.BookmarkNames["round"]->Values[1], 701);
    EXPECT_TRUE(doc.CreateBookMark("even", 700.5));
    EXPECT_EQ(doc.BookmarkNames["even"]->Values[1], 700);
    // a repeated or empty name is refused with the message and the first bookmark stays
    EXPECT_FALSE(doc.CreateBookMark("even", 10));
    EXPECT_EQ(doc.LastError, "Duplicated or void bookmark name \"even\"");
    EXPECT_EQ(doc.BookmarkNames["even"]->Values[1], 700);
    EXPECT_FALSE(doc.CreateBookMark("", 10));
    EXPECT_EQ(doc.LastError, "Duplicated or void bookmark name \"\"");
}

TEST(PdfDocument, HyperlinksAreSevenBitUris)
{
    TPdfDocument doc;
    doc.AddPage();
    struct {
        std::string address, uri;
    } cases[] = {
        {"http://example.org/x?a=1&b=2", "http://example.org/x?a=1&b=2"},
        {"https://example.org/" + Ansi("привет"), "https://example.org/%D0%BF%D1%80%D0%B8%D0%B2%D0%B5%D1%82"},
        {"C:\\Docs\\" + Ansi("Отчёт") + " 1.pdf", "file:///C:/Docs/%D0%9E%D1%82%D1%87%D1%91%D1%82%201.pdf"},
        {"/home/u/a b.pdf", "file:///home/u/a%20b.pdf"},
        {"mailto:someone@example.org", "mailto:someone@example.org"},
    };
    for (auto &c : cases) {
        TPdfDictionary *a = doc.CreateHyperLink({0, 0, 10, 10}, c.address, 0, 0);
        auto *action = a->PdfDictionaryByName("A");
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->PdfTextByName("URI")->Value, c.uri) << c.address;
    }
}

namespace {

// A stream that stands Start bytes into a file.
struct TFarStream : TPdfOutStream {
    explicit TFarStream(int64_t start) : Start(start) {}
    int64_t Start;
    std::string Data;
    void Write(const void *p, size_t n) override { Data.append(static_cast<const char *>(p), n); }
    // The reported position includes the pretended bytes before the document, but only the real
    // output is held in memory. To find an offset in Data, a test subtracts Start.
    int64_t Position() const override { return Start + int64_t(Data.size()); }
};

} // namespace

TEST(PdfDocument, OffsetsBeyondFourGigabytesAreWrittenWhole)
{
    // 5 GB into the file: every offset of the table lies beyond 32 bits.
    TFarStream out(5000000000LL);
    TPdfDocument doc;
    // Direct saving has a fixed order: begin, add a page, flush it, end. The cross-reference table
    // is written by the last step.
    doc.SaveToStreamDirectBegin(out);
    doc.AddPage();
    doc.SaveToStreamDirectPageFlush();
    doc.SaveToStreamDirectEnd();
    size_t sx = out.Data.rfind("startxref\n");
    ASSERT_NE(sx, std::string::npos);
    // "startxref\n" is ten characters long, so the number begins right after it.
    int64_t xref = std::stoll(out.Data.substr(sx + 10));
    EXPECT_GT(xref, 5000000000LL);
    EXPECT_EQ(out.Data.substr(size_t(xref - 5000000000LL), 5), "xref\n");
    size_t table = out.Data.find("0000000000 65535 f \n");
    ASSERT_NE(table, std::string::npos);
    // Table entries are exactly 20 bytes: ten digits of offset, a space, five of generation, a
    // space, the type letter and a two-byte line end. The free entry of object 0 comes first, so
    // the next 20 bytes belong to object 1.
    std::string first = out.Data.substr(table + 20, 20);
    int64_t offset = std::stoll(first.substr(0, 10));
    EXPECT_EQ(first.substr(10), " 00000 n \n");
    // The offset must lead to the object itself; one cut to 32 bits would miss it, since
    // 5000000000 is above 4294967295.
    EXPECT_EQ(out.Data.substr(size_t(offset - 5000000000LL), 8), "1 0 obj\n");
}

// An offset the table's ten digits cannot hold fails the save instead of writing a damaged table.
TEST(PdfDocument, AnOffsetBeyondTheTableIsAnError)
{
    // The smallest number with eleven digits; the table can hold at most 9999999999, so already
    // the first object lies out of range.
    TFarStream out(10000000000LL);
    TPdfDocument doc;
    doc.SaveToStreamDirectBegin(out);
    doc.AddPage();
    doc.SaveToStreamDirectPageFlush();
    // Writing the page still succeeds; the failure comes at the end, where the offsets have to go
    // into the table.
    EXPECT_THROW(doc.SaveToStreamDirectEnd(), EPdfInvalidOperation);
    EXPECT_EQ(out.Data.find("xref\n0 "), std::string::npos) << "no table was written";
}
