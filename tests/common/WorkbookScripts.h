#pragma once

// Python fragments that write workbooks for the spreadsheet tests (run with python3 -c; the
// file or folder to write is sys.argv[1]). A test's script is a fragment followed by its own lines.

namespace scx_test {

// Defines `base`: the parts a hand-made .xlsx needs besides its sheet "xl/s.xml" and its shared
// strings "xl/t.xml".
inline constexpr const char *kXlsxBaseParts = R"PY(
import sys, zipfile
base = {
 '_rels/.rels': '<Relationships><Relationship Id="r" Type="x/officeDocument" Target="xl/workbook.xml"/></Relationships>',
 'xl/workbook.xml': '<workbook><sheets><sheet name="S" r:id="rId1"/></sheets></workbook>',
 'xl/_rels/workbook.xml.rels': '<Relationships><Relationship Id="rId1" Type="x/worksheet" Target="s.xml"/><Relationship Id="rId2" Type="x/sharedStrings" Target="t.xml"/></Relationships>',
}
)PY";

// Defines xlsx_book(path, strings, rows): a hand-made .xlsx of the base parts, the shared strings
// part and the sheet's rows (XML texts); and shown_often(path, cells): one whose cells, ten to a
// row, all show one shared string of 32,767 characters. Follows kXlsxBaseParts.
inline constexpr const char *kXlsxBook = R"PY(
def xlsx_book(path, strings, rows):
    with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:
        for part, text in base.items():
            z.writestr(part, text)
        z.writestr('xl/t.xml', strings)
        z.writestr('xl/s.xml', '<worksheet><sheetData>' + rows + '</sheetData></worksheet>')
def shown_often(path, cells):
    xlsx_book(path, '<sst><si><t>' + 'x' * 32767 + '</t></si></sst>',
              ''.join('<row r="%d">%s</row>' % (r, '<c t="s"><v>0</v></c>' * 10) for r in range(1, cells // 10 + 1)))
)PY";

// Writes a 100 x 18 .xls with xlwt: numbers in the even columns, Cyrillic texts in the odd ones.
inline constexpr const char *kXlwtGrid = R"PY(
import sys, xlwt
book = xlwt.Workbook(encoding='utf-8')
s = book.add_sheet('Data')
for r in range(100):
    for c in range(18):
        s.write(r, c, 'ячейка %d-%d' % (r, c) if c % 2 else r * 18 + c)
book.save(sys.argv[1])
)PY";

// Defines save_edited(wb, edit): saves the openpyxl workbook wb to sys.argv[1] with the XML of its
// first sheet passed through edit (bytes to bytes).
inline constexpr const char *kOpenpyxlSaveEdited = R"PY(
import io, sys, zipfile, openpyxl
def save_edited(wb, edit):
    buf = io.BytesIO()
    wb.save(buf)
    with zipfile.ZipFile(buf) as src, zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
        for item in src.infolist():
            data = src.read(item.filename)
            if item.filename == 'xl/worksheets/sheet1.xml':
                data = edit(data)
            z.writestr(item, data)
)PY";

// Defines rec(type, data) and bof(kind, version) for .xls records made byte by byte, and
// xls_book(path, globals, sheet, names): a workbook of the given global records (after the sheet
// entries) whose sheet entries (names, 8-bit) all lead to one sheet of the given records, put
// into a compound document by xlwt's container writer.
inline constexpr const char *kXlsRecords = R"PY(
import struct, sys
from xlwt.CompoundDoc import XlsDoc
def rec(t, data=b''):
    return struct.pack('<HH', t, len(data)) + data
def bof(kind, version=0x0600):
    return rec(0x0809, struct.pack('<4H', version, kind, 0, 0))
def xls_book(path, globals_, sheet, names=(b'S',)):
    def head(offset):
        return (bof(0x0005) + b''.join(rec(0x0085, struct.pack('<IBBBB', offset, 0, 0, len(n), 0) + n) for n in names) +
                globals_ + rec(0x000A))
    XlsDoc().save(path, head(len(head(0))) + bof(0x0010) + sheet + rec(0x000A))
)PY";

} // namespace scx_test
