// Crafted workbooks, small on disk, imported into the table editor as its command does, while
// the allocator of this suite counts the bytes held and refuses any request beyond a bound: the
// import holds memory by what the file holds, and refuses what it cannot hold with its reason.
#include "../table/TableTestSupport.h"

#include "platform/Dialogs.h"
#include "platform/Process.h"
#include "../common/WorkbookScripts.h"

#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

namespace {

std::atomic<size_t> Held{0};
std::atomic<bool> Armed{false};
std::atomic<size_t> Bound{0};

void *Allocate(std::size_t n)
{
    void *p = std::malloc(n ? n : 1);
    if (!p)
        throw std::bad_alloc();
    const size_t size = malloc_usable_size(p);
    if (Held.fetch_add(size) + size > Bound && Armed) {
        Held -= size;
        std::free(p);
        throw std::bad_alloc();
    }
    return p;
}

void Free(void *p)
{
    if (!p)
        return;
    Held -= malloc_usable_size(p);
    std::free(p);
}

} // namespace

#include "../common/ReplacedNew.h"

namespace {

using scx_test::kXlsRecords;
using scx_test::kXlsxBaseParts;
using scx_test::ProgramFolderGuard;

// Runs f with at most `bound` bytes more held through operator new than when it starts; false
// when a request beyond it was refused.
template <class F>
bool WithinBytes(size_t bound, F f)
{
    Bound = Held + bound;
    Armed = true;
    struct TDisarm {
        ~TDisarm() { Armed = false; }
    } disarm;
    try {
        f();
        return true;
    } catch (const std::bad_alloc &) {
        return false;
    }
}

// Defines xlsx(path, sheets, parts): a workbook of the base parts with the given (name, part)
// sheets and parts (name -> iterable of byte chunks, written as they come).
const char *const kXlsxParts = R"PY(
def xlsx(path, sheets, parts):
    with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:
        z.writestr('_rels/.rels', base['_rels/.rels'])
        z.writestr('xl/workbook.xml', '<workbook><sheets>' + ''.join(
            '<sheet name="%s" r:id="r%d"/>' % (n, i) for i, (n, _) in enumerate(sheets)) + '</sheets></workbook>')
        z.writestr('xl/_rels/workbook.xml.rels', '<Relationships>' + ''.join(
            '<Relationship Id="r%d" Type="x/worksheet" Target="%s"/>' % (i, p) for i, (_, p) in enumerate(sheets)) +
            '<Relationship Id="st" Type="x/styles" Target="st.xml"/></Relationships>')
        for name, chunks in parts.items():
            with z.open('xl/' + name, 'w') as f:
                for c in chunks:
                    f.write(c)
def sheet(body):
    return [b'<worksheet>', body, b'</worksheet>']
folder = sys.argv[1]
)PY";

// Workbooks whose cells, widths, formats or markup would take many times the file's size in a
// reader that held more than the file gives: cells in the last column of 1,200 rows; 3,000
// sheets each giving the width of the last column; a string of 2 million elements nested in one
// another; an element with a million attributes; two million cell formats; and in the binary
// format, 4,000 rows with a number in their last column and a text followed by a million and a
// half empty records that would carry it on.
const char *const kCrafted = R"PY(
xlsx(folder + '/far_cells.xlsx', [('S', 's.xml')], {'s.xml': sheet(
    b'<sheetData><row r="1"><c r="A1"><v>1</v></c></row>' +
    b''.join(b'<row r="%d"><c r="XFD%d"><v>2</v></c></row>' % (r, r) for r in range(2, 1201)) + b'</sheetData>')})
xlsx(folder + '/far_widths.xlsx', [('S%d' % i, 's%d.xml' % i) for i in range(3000)],
     {'s%d.xml' % i: sheet(b'<cols><col min="16384" max="16384" width="9"/></cols><sheetData/>') for i in range(3000)})
xlsx(folder + '/nested.xlsx', [('S', 's.xml')], {'s.xml': sheet(b'<sheetData>' + b'<a>' * 2000000 + b'</a>' * 2000000 + b'</sheetData>')})
xlsx(folder + '/attributes.xlsx', [('S', 's.xml')], {'s.xml': sheet(b'<sheetData><row r="1"' + b' a=""' * 1000000 + b'><c><v>3</v></c></row></sheetData>')})
xlsx(folder + '/formats.xlsx', [('S', 's.xml')], {'s.xml': sheet(b'<sheetData><row r="1"><c s="0"><v>4</v></c></row></sheetData>'),
     'st.xml': [b'<styleSheet><fonts><font><b/></font></fonts><cellXfs count="2000000000">', b'<xf fontId="0"/>',
                b'<xf/>' * 2000000, b'</cellXfs></styleSheet>']})
xls_book(folder + '/far_numbers.xls', b'', b''.join(rec(0x0203, struct.pack('<3Hd', r, 255, 0, 5.0)) for r in range(4000)))
xls_book(folder + '/continued.xls', b'', rec(0x0204, struct.pack('<4HB', 0, 0, 0, 1, 0) + b'6') + rec(0x003C) * 1500000)
)PY";

TEST(WorkbookMemory, CraftedWorkbooksTakeMemoryByWhatTheyHold)
{
    ProgramFolderGuard folder;
    const std::string script = std::string(kXlsxBaseParts) + kXlsRecords + kXlsxParts + kCrafted;
    const TProcessResult made = RunProcess("/usr/bin/python3", {"-c", Ansi(script), folder.Folder()}, 120000);
    ASSERT_EQ(made.ExitCode, 0) << made.StdErr;
    struct Case {
        const char *file;
        int cols, rows;          // the grid, after a read
        const char *firstCell;   // its cell A1
        const char *said;        // the message shown
    } cases[] = {
        {"far_cells.xlsx", 100, 100, "1", "Лист больше Таблицы: загружено строк 100, столбцов 100"},
        {"far_widths.xlsx", 1, 1, "", nullptr},
        {"nested.xlsx", 0, 0, nullptr, "лист \"S\": лист повреждён"},
        {"attributes.xlsx", 1, 1, "3", nullptr},
        {"formats.xlsx", 1, 1, "4", nullptr},
        {"far_numbers.xls", 100, 100, "", "Лист больше Таблицы: загружено строк 100, столбцов 100"},
        {"continued.xls", 1, 1, "6", nullptr},
    };
    for (const Case &c : cases) {
        const AnsiString file = folder.Folder() + c.file;
        TScriptedDialogsGuard dialogs;
        TUtableEditor e;
        bool read = false;
        EXPECT_TRUE(WithinBytes(size_t(32) << 20, [&] { read = LoadTableFromWorkbook(e, file, false); }))
            << c.file << ": more than 32 MB held";
        EXPECT_EQ(read, c.firstCell != nullptr) << c.file;
        if (c.firstCell) {
            EXPECT_EQ(e.Table.ColCount(), c.cols) << c.file;
            EXPECT_EQ(e.Table.RowCount(), c.rows) << c.file;
            EXPECT_EQ(e.Table.Cell(0, 0), c.firstCell) << c.file;
        }
        if (!c.said) {
            EXPECT_TRUE(dialogs->Messages.empty()) << c.file;
        } else {
            EXPECT_EQ(dialogs->Messages.size(), 1u) << c.file;
            if (!dialogs->Messages.empty()) {
                EXPECT_EQ(AnsiToUtf8(dialogs->Messages[0].Text),
                          c.firstCell ? std::string(c.said) : AnsiToUtf8(file) + ": " + c.said);
            }
        }
    }
}

} // namespace
