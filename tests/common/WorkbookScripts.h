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

} // namespace scx_test
