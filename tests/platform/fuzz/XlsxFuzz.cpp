// Reads arbitrary bytes as an .xlsx workbook and touches every cell read. A zip goes to the
// reader as it is; other bytes become the worksheet, shared strings and styles parts of a
// stored (uncompressed) zip, so the mutations reach the XML reader.
#include "platform/Spreadsheet.h"

#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace {

// Returns the bytes of a zip built in memory, or an empty string when libzip fails on the way. The
// worksheet, shared strings and styles relationships all point at p.xml, so one input is offered
// to the reader in three roles.
std::string WrapAsWorkbook(std::string_view xml)
{
    static const char *rootRels =
        "<Relationships><Relationship Id=\"r\" Type=\"x/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>";
    static const char *workbook = "<workbook><sheets><sheet name=\"S\" r:id=\"a\"/></sheets></workbook>";
    static const char *rels =
        "<Relationships><Relationship Id=\"a\" Type=\"x/worksheet\" Target=\"p.xml\"/>"
        "<Relationship Id=\"b\" Type=\"x/sharedStrings\" Target=\"p.xml\"/>"
        "<Relationship Id=\"c\" Type=\"x/styles\" Target=\"p.xml\"/></Relationships>";
    std::string out;
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t *src = zip_source_buffer_create(nullptr, 0, 0, &err);
    if (!src)
        return out;
    // The archive takes over one reference to src and drops it on close or discard. This second
    // one keeps the buffer alive so that the finished zip can be read back from it.
    zip_source_keep(src);
    if (zip_t *z = zip_open_from_source(src, ZIP_TRUNCATE, &err)) {
        auto add = [&](const char *name, std::string_view bytes) {
            // The last argument 0 leaves the bytes with the caller. They are read only at
            // zip_close, so they must outlive the lambda call.
            zip_source_t *part = zip_source_buffer(z, bytes.data(), bytes.size(), 0);
            // A successful zip_file_add takes ownership of part; after a failure it still has to
            // be freed here.
            zip_int64_t i = part ? zip_file_add(z, name, part, 0) : -1;
            if (i >= 0)
                zip_set_file_compression(z, zip_uint64_t(i), ZIP_CM_STORE, 0);
            else if (part)
                zip_source_free(part);
        };
        add("_rels/.rels", rootRels);
        add("xl/workbook.xml", workbook);
        add("xl/_rels/workbook.xml.rels", rels);
        add("xl/p.xml", xml);
        // A failed zip_close leaves the archive open, so it has to be discarded.
        if (zip_close(z) != 0)
            zip_discard(z);
        else if (zip_source_open(src) == 0) {
            char buf[4096];
            zip_int64_t n;
            while ((n = zip_source_read(src, buf, sizeof buf)) > 0)
                out.append(buf, size_t(n));
            zip_source_close(src);
        }
    }
    zip_source_free(src);
    zip_error_fini(&err);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string_view input(reinterpret_cast<const char *>(data), size);
    // Declared outside the if because input becomes a view into it and is used until the end.
    std::string wrapped;
    if (input.substr(0, 2) != "PK") {
        wrapped = WrapAsWorkbook(input);
        input = wrapped;
    }
    std::optional<TWorkbook> book = ReadXlsxWorkbook(input);
    if (!book)
        return 0;
    for (const TWorksheet &ws : book->Sheets) {
        int rows = ws.LastRow(), cols = ws.LastCol();
        ws.HasInsideHorizontalLines(rows, cols);
        ws.HasInsideVerticalLines(rows, cols);
        for (const auto &[r, row] : ws.Rows)
            for (const auto &[c, cell] : row)
                SheetCellText(cell);
    }
    return 0;
}
