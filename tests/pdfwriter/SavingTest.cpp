// Saving when things go wrong: write failures at every stage, the recovery save after an
// interrupted streamed save, cancelling, second saves; named destinations of bookmarks.
// Every file reported as good is checked by qpdf; failures must leave no file behind.
#include "pdf/QorPdf.h"

#include "PdfTools.h"

#include <QImage>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

namespace {

QImage PageImage(int page)
{
    QImage img(60, 85, QImage::Format_RGB32);
    img.fill(qRgb(255, 255, 255));
    for (int y = 10; y < 20; ++y)
        for (int x = 5 + page; x < 40 + page; ++x)
            img.setPixel(x, y, qRgb(0, 0, 128));
    return img;
}

// A file stream whose Write fails when the data would pass byte FailAt (or, with Once, fails
// only that one call and then works again), or whose hand-over to the system fails the
// FailCommit-th time (a full disk noticed when buffers are flushed).
struct TFaultyFile : TPdfFileStream {
    TFaultyFile(const std::string &name, int64_t failAt, bool once = false, int failCommit = 0)
        : TPdfFileStream(name), FailAt(failAt), Once(once), FailCommit(failCommit)
    {
    }
    void Commit() override
    {
        if (--FailCommit == 0)
            throw std::runtime_error("Cannot write " + FileName() + ": No space left on device");
        TPdfFileStream::Commit();
    }
    void Write(const void *data, size_t count) override
    {
        if (FailAt >= 0 && Position() + int64_t(count) > FailAt) {
            if (Once)
                FailAt = -1;
            throw std::runtime_error("Cannot write " + FileName() + ": No space left on device");
        }
        TPdfFileStream::Write(data, count);
    }
    int64_t FailAt;
    bool Once;
    int FailCommit;
};

void AddImagePage(TPdfDocument &doc, int p)
{
    TPdfPage *page = doc.AddPage();
    std::string name = "Image" + std::to_string(p);
    doc.AddXObject(name, new TPdfImage(&doc, PageImage(p), true));
    doc.Canvas().DrawXObject(0, 0, page->PageWidth(), page->PageHeight(), 0, 0, 595, 842, name);
}

// The export's sequence for `pages` pages into `stream`; throws what the writer throws.
void Export(TPdfDocument &doc, TPdfOutStream &stream, int pages)
{
    doc.SaveToStreamDirectBegin(stream);
    for (int p = 1; p <= pages; ++p) {
        AddImagePage(doc, p);
        doc.SaveToStreamDirectPageFlush();
    }
    doc.SaveToStreamDirectEnd();
}

bool QpdfClean(const std::string &file) { return RunTool("qpdf --check " + Quote(file)).Code == 0; }

std::string Pages(const std::string &file) { return InfoField(RunTool("pdfinfo " + Quote(file)).Out, "Pages"); }

} // namespace

TEST(PdfSaving, WriteFailureAtAnyStageIsReportedAndLeavesNoFile)
{
    // Where the parts of a good file lie: header, first page flush, cross-reference, trailer.
    std::string good = TempPath("stages.pdf");
    int64_t xref = 0, size = 0;
    {
        TPdfDocumentGDI doc;
        TPdfFileStream stream(good);
        Export(doc, stream, 3);
        stream.Close();
        size = int64_t(std::filesystem::file_size(good));
        std::string bytes = RunTool("cat " + Quote(good)).Out;
        xref = int64_t(bytes.rfind("\nxref\n")) + 1;
    }
    ASSERT_TRUE(QpdfClean(good));
    ASSERT_GT(xref, 1000);
    struct {
        const char *stage;
        int64_t failAt;
        bool once;
        int failCommit;
    } cases[] = {
        {"header", 4, false, 0},          {"first page flush", 400, false, 0},
        {"cross-reference", xref + 30, false, 0}, {"trailer", size - 20, false, 0},
        {"one failed write", 400, true, 0},   {"flushing the end to disk", -1, false, 4},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.stage);
        std::string file = TempPath("fail.pdf");
        TPdfDocumentGDI doc;
        auto stream = std::make_unique<TFaultyFile>(file, c.failAt, c.once, c.failCommit);
        EXPECT_ANY_THROW(Export(doc, *stream, 3));
        // the export's failure path: close the stream, then save anew under the same name
        try {
            stream->Close();
        } catch (...) {
        }
        stream.reset();
        EXPECT_FALSE(doc.SaveToFile(file));
        if (c.failAt > 4) { // (a failed header leaves a document without pages)
            EXPECT_NE(doc.LastError.find("No space left on device"), std::string::npos) << doc.LastError;
        }
        EXPECT_FALSE(std::filesystem::exists(file));
        // a second attempt fails cleanly as well
        EXPECT_FALSE(doc.SaveToFile(file));
        EXPECT_FALSE(std::filesystem::exists(file));
    }
}

TEST(PdfSaving, RecoverySaveFinishesTheStreamedFileWithItsPages)
{
    // An error that is not the disk's (here a page exported twice) after two flushed pages; the
    // stream is closed, left open, or already freed when SaveToFile runs, as the export may do.
    for (int streamState : {0, 1, 2}) {
        SCOPED_TRACE(streamState);
        std::string file = TempPath("recovered.pdf");
        TPdfDocumentGDI doc;
        auto stream = std::make_unique<TPdfFileStream>(file);
        doc.SaveToStreamDirectBegin(*stream);
        for (int p = 1; p <= 2; ++p) {
            AddImagePage(doc, p);
            doc.SaveToStreamDirectPageFlush();
        }
        doc.AddPage();
        EXPECT_THROW(doc.AddXObject("Image1", new TPdfImage(&doc, PageImage(1), true)), EPdfInvalidValue);
        if (streamState == 0)
            stream->Close();
        if (streamState == 2)
            stream.reset();
        ASSERT_TRUE(doc.SaveToFile(file)) << doc.LastError;
        EXPECT_TRUE(QpdfClean(file));
        EXPECT_EQ(Pages(file), "3");
        TToolResult images = RunTool("pdfimages -list " + Quote(file));
        EXPECT_EQ(std::count(images.Out.begin(), images.Out.end(), '\n'), 4) << images.Out; // 2 images
        // the document is spent: a further save changes nothing
        EXPECT_FALSE(doc.SaveToFile(file));
        EXPECT_TRUE(QpdfClean(file));
    }
}

TEST(PdfSaving, RecoveryIntoAnotherTargetWorksOnlyWhileNothingWasStreamed)
{
    std::string file = TempPath("elsewhere.pdf");
    std::filesystem::remove(file);
    {
        // pages went to a std::ostream: they are not in memory any more
        TPdfDocumentGDI doc;
        std::ostringstream out;
        doc.SaveToStreamDirectBegin(out);
        AddImagePage(doc, 1);
        doc.SaveToStreamDirectPageFlush();
        EXPECT_FALSE(doc.SaveToFile(file));
        EXPECT_FALSE(doc.LastError.empty());
        EXPECT_FALSE(std::filesystem::exists(file));
    }
    {
        // nothing but the header went out: the whole document is written to the file
        TPdfDocumentGDI doc;
        std::ostringstream out;
        doc.SaveToStreamDirectBegin(out);
        AddImagePage(doc, 1);
        ASSERT_TRUE(doc.SaveToFile(file)) << doc.LastError;
        EXPECT_TRUE(QpdfClean(file));
        EXPECT_EQ(Pages(file), "1");
    }
}

TEST(PdfSaving, SecondSaveAndEmptyDocumentsFailWithoutHarm)
{
    std::string file = TempPath("twice.pdf");
    TPdfDocument doc;
    AddImagePage(doc, 1);
    ASSERT_TRUE(doc.SaveToFile(file)) << doc.LastError;
    auto before = std::filesystem::file_size(file);
    EXPECT_FALSE(doc.SaveToFile(file));
    EXPECT_FALSE(doc.LastError.empty());
    EXPECT_EQ(std::filesystem::file_size(file), before); // the good file is untouched
    EXPECT_TRUE(QpdfClean(file));
    TPdfMemoryStream m;
    EXPECT_THROW(doc.SaveToStreamDirectBegin(m), EPdfInvalidOperation);

    // a streamed save without any page is refused and stays open for a page or a cancel
    std::string empty = TempPath("empty.pdf");
    TPdfDocumentGDI none;
    TPdfFileStream stream(empty);
    none.SaveToStreamDirectBegin(stream);
    EXPECT_THROW(none.SaveToStreamDirectEnd(), EPdfInvalidOperation);
    EXPECT_TRUE(none.SaveInProgress());
    EXPECT_FALSE(none.SaveToFile(empty));
    EXPECT_FALSE(std::filesystem::exists(empty));
}

TEST(PdfSaving, AFailedSaveLeavesTheFileItWouldReplace)
{
    const std::filesystem::path folder = TempPath("replaced");
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::string file = (folder / "kept.pdf").string();
    std::ofstream(file, std::ios::binary) << "old contents";
    TPdfDocument none; // no page: the writer refuses it
    EXPECT_FALSE(none.SaveToFile(file));
    EXPECT_FALSE(none.LastError.empty());
    EXPECT_EQ(RunTool("cat " + Quote(file)).Out, "old contents");

    TPdfDocument doc;
    AddImagePage(doc, 1);
    ASSERT_TRUE(doc.SaveToFile(file)) << doc.LastError;
    EXPECT_TRUE(QpdfClean(file));
    // nothing but the file itself is left in its folder
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);
}

TEST(PdfSaving, CancelRemovesThePartialFile)
{
    std::string file = TempPath("cancelled.pdf");
    TPdfDocumentGDI doc;
    TPdfFileStream stream(file);
    doc.SaveToStreamDirectBegin(stream);
    AddImagePage(doc, 1);
    doc.SaveToStreamDirectPageFlush();
    doc.SaveToStreamDirectAbort();
    EXPECT_FALSE(doc.SaveInProgress());
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_NO_THROW(stream.Close());
    EXPECT_THROW(doc.SaveToStreamDirectPageFlush(), EPdfInvalidOperation);
    EXPECT_FALSE(doc.SaveToFile(file));
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_NO_THROW(doc.SaveToStreamDirectAbort());
}

TEST(PdfSaving, InvalidImagesAndOddResourceNames)
{
    TPdfDocument doc;
    TPdfPage *page = doc.AddPage();
    EXPECT_THROW(doc.AddXObject("Empty", new TPdfImage(&doc, QImage(0, 10, QImage::Format_RGB32), true)),
                 EPdfInvalidValue);
    EXPECT_THROW(doc.AddXObject("Null", new TPdfImage(&doc, QImage(), true)), EPdfInvalidValue);
    // names with blanks and delimiters are escaped in the content stream as in dictionaries
    const std::string name = "My Image (1)/#";
    doc.AddXObject(name, new TPdfImage(&doc, PageImage(1), true));
    doc.Canvas().DrawXObject(0, 0, page->PageWidth(), page->PageHeight(), 0, 0, 595, 842, name);
    std::string file = TempPath("names.pdf");
    ASSERT_TRUE(doc.SaveToFile(file)) << doc.LastError;
    TToolResult check = RunTool("qpdf --check " + Quote(file));
    EXPECT_EQ(check.Code, 0) << check.Out;
    TToolResult images = RunTool("pdfimages -list " + Quote(file));
    EXPECT_EQ(std::count(images.Out.begin(), images.Out.end(), '\n'), 3) << images.Out; // the image is drawn
    EXPECT_EQ(RunTool("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=nullpage " + Quote(file)).Out, "");
}

TEST(PdfSaving, BookmarksAreNamedDestinations)
{
    std::string file = TempPath("dests.pdf");
    {
        TPdfDocumentGDI doc;
        TPdfFileStream stream(file);
        doc.SaveToStreamDirectBegin(stream);
        AddImagePage(doc, 1);
        doc.CreateLink({50, 100, 150, 80}, "\xC3\xEB\xE0\xE2\xE0 2", 0, 0); // a bookmark further on
        doc.CreateBookMark("start", 700.6);
        doc.SaveToStreamDirectPageFlush();
        AddImagePage(doc, 2);
        doc.CreateBookMark("\xC3\xEB\xE0\xE2\xE0 2", 420); // "Глава 2" in code page 1251
        doc.CreateBookMark("Zeta", 100);
        doc.CreateLink({50, 100, 150, 80}, "start", 0, 0);
        doc.SaveToStreamDirectPageFlush();
        doc.SaveToStreamDirectEnd();
        stream.Close();
    }
    TToolResult check = RunTool("qpdf --check " + Quote(file));
    ASSERT_EQ(check.Code, 0) << check.Out;
    // pdfinfo -dests: page, kind, left, top and the name, one line per destination
    TToolResult dests = RunTool("pdfinfo -dests " + Quote(file));
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(dests.Out);
    for (std::string line; std::getline(in, line);) {
        std::istringstream ls(line);
        std::vector<std::string> f;
        for (std::string w; ls >> w;)
            f.push_back(w);
        if (f.size() >= 5 && f[1] == "[" && f[2] == "XYZ")
            rows.push_back(f);
    }
    ASSERT_EQ(rows.size(), 3u) << dests.Out;
    EXPECT_NE(dests.Out.find("\"start\""), std::string::npos) << dests.Out;
    EXPECT_NE(dests.Out.find("\"Zeta\""), std::string::npos) << dests.Out;
    EXPECT_NE(dests.Out.find("\"\xD0\x93\xD0\xBB\xD0\xB0\xD0\xB2\xD0\xB0 2\""), std::string::npos) << dests.Out;
    for (auto &r : rows) {
        std::string name = r.back();
        if (name == "\"start\"")
            EXPECT_TRUE(r[0] == "1" && r[4] == "701") << dests.Out;
        else if (name == "\"Zeta\"")
            EXPECT_TRUE(r[0] == "2" && r[4] == "100") << dests.Out;
        else
            EXPECT_TRUE(r[0] == "2" && r[4] == "420") << dests.Out;
    }
    // the names tree in the catalog, keys in byte order
    QJsonObject objects = QpdfObjects(file);
    QJsonObject trailer = objects.value("trailer").toObject().value("value").toObject();
    QString root = trailer.value("/Root").toString();
    QJsonObject catalog = QpdfValue(objects, root).toObject();
    QJsonObject names = catalog.value("/Names").toObject();
    QString tree = names.value("/Dests").toString();
    QJsonArray pairs = QpdfValue(objects, tree).toObject().value("/Names").toArray();
    ASSERT_EQ(pairs.size(), 6);
    EXPECT_EQ(pairs.at(0).toString(), "u:Zeta");
    EXPECT_EQ(pairs.at(2).toString(), "u:start");
    // the links still carry their explicit destinations
    std::string qdf = RunTool("qpdf --qdf --object-streams=disable " + Quote(file) + " -").Out;
    size_t links = 0;
    for (size_t p = 0; (p = qdf.find("/Subtype /Link", p)) != std::string::npos; ++p)
        ++links;
    EXPECT_EQ(links, 2u);
}
