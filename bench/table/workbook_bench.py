#!/usr/bin/python3
"""Workbook import on small crafted files and on large legitimate books.

Writes each workbook into a temporary folder, reads it with workbook_read (one process per book,
as the table editor's import) and reports the processor time and peak memory of that process.
Goal: every book of at most 10 MB on disk is read or refused in under 2 s of processor time and
under 300 MB peak.

    /usr/bin/python3 bench/table/workbook_bench.py BUILD/bin/workbook_read [NAME...]

(workbook_read is built with -DSCRIPTORIX_BENCH=ON; measure a Release build.) Exits 1 when a book
within 10 MB misses the goal.
"""
import os, struct, subprocess, sys, tempfile, zipfile

LIMIT_CPU, LIMIT_MB, LIMIT_DISK = 2.0, 300, 10 << 20
# The reader's bound on the XML parts of a workbook, unpacked (32 MB): the crafted parts come just within it.
PART = (32 << 20) * 15 // 16

# ---- .xlsx ----

BASE = {
    '[Content_Types].xml': '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
                           '<Default Extension="xml" ContentType="application/xml"/></Types>',
    '_rels/.rels': '<Relationships><Relationship Id="r" Type="x/officeDocument" Target="xl/workbook.xml"/></Relationships>',
}


def xlsx(path, sheets, strings=None, parts=None):
    """sheets: (name, part) pairs; parts: part name -> iterable of byte chunks."""
    with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED, compresslevel=9) as z:
        for name, text in BASE.items():
            z.writestr(name, text)
        rels, ids = [], {}
        for _, part in sheets:
            if part not in ids:
                ids[part] = 'rId%d' % (len(ids) + 1)
                rels.append('<Relationship Id="%s" Type="x/worksheet" Target="%s"/>' % (ids[part], part))
        if strings is not None:
            rels.append('<Relationship Id="rS" Type="x/sharedStrings" Target="strings.xml"/>')
            parts = dict(parts, **{'strings.xml': strings})
        z.writestr('xl/_rels/workbook.xml.rels', '<Relationships>' + ''.join(rels) + '</Relationships>')
        z.writestr('xl/workbook.xml', '<workbook xmlns:r="r"><sheets>' + ''.join(
            '<sheet name="%s" r:id="%s"/>' % (n, ids[p]) for n, p in sheets) + '</sheets></workbook>')
        for name, chunks in parts.items():
            with z.open('xl/' + name, 'w', force_zip64=True) as f:
                for c in chunks:
                    f.write(c)


def repeat(head, item, count, tail, batch=10000):
    yield head
    for i in range(0, count, batch):
        yield item * min(batch, count - i)
    yield tail


def sheet_rows(cell, rows):
    """A sheet part of `rows` rows, cell(r) giving each row's cells."""
    yield b'<worksheet><sheetData>'
    for r in range(1, rows + 1, 1000):
        yield b''.join(b'<row r="%d">%s</row>' % (i, cell(i)) for i in range(r, min(r + 1000, rows + 1)))
    yield b'</sheetData></worksheet>'


def shared_long(path, cells):
    xlsx(path, [('S', 's.xml')], [b'<sst><si><t>' + b'x' * 32767 + b'</t></si></sst>'],
         {'s.xml': sheet_rows(lambda r: b'<c t="s"><v>0</v></c>' * 10, cells // 10)})


def empty_strings(path):
    xlsx(path, [('S', 's.xml')], repeat(b'<sst>', b'<si/>', PART // 5 - 10, b'</sst>'),
         {'s.xml': [b'<worksheet><sheetData/></worksheet>']})


# A sheet part just within the bound of elements the reader passes over.
def filler_part():
    return repeat(b'<worksheet><sheetData>', b'<x/>', PART // 4 - 20, b'</sheetData></worksheet>')


def one_part_many_sheets(path):
    xlsx(path, [('S%d' % i, 's.xml') for i in range(100)], None, {'s.xml': filler_part()})


def many_parts(path):
    xlsx(path, [('S%d' % i, 's%d.xml' % i) for i in range(250)], None,
         {'s%d.xml' % i: filler_part() for i in range(250)})


def dense_text(path):
    # A sheet part just within the reader's bound on one part, all of it cells with texts.
    cell = b'<c t="inlineStr"><is><t>' + b'y' * 48 + b'</t></is></c>'
    xlsx(path, [('S', 's.xml')], None, {'s.xml': sheet_rows(lambda r: cell * 16, (PART - 100) // (len(cell) * 16 + 20))})


def dense_numbers(path):
    # The same of the shortest cells: more than a workbook's cells may be.
    xlsx(path, [('S', 's.xml')], None, {'s.xml': sheet_rows(lambda r: b'<c><v>1</v></c>' * 16, (PART - 100) // 260)})


def far_cells(path):
    # One cell in the last column of each of 1,200 rows: a reader holding the cells between takes
    # a megabyte a row.
    xlsx(path, [('S', 's.xml')], None, {'s.xml': sheet_rows(lambda r: b'<c r="XFD%d"><v>1</v></c>' % r, 1200)})


def far_widths(path):
    # 20,000 sheets, each giving the width of the last column.
    part = [b'<worksheet><cols><col min="16384" max="16384" width="9"/></cols><sheetData/></worksheet>']
    xlsx(path, [('S%d' % i, 's%d.xml' % i) for i in range(20000)], None, {'s%d.xml' % i: part for i in range(20000)})


def parts_in_other_case(path):
    # 20,000 sheets whose parts are named in another case than the workbook gives them.
    with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:
        for name, text in BASE.items():
            z.writestr(name, text)
        z.writestr('xl/_rels/workbook.xml.rels', '<Relationships>' + ''.join(
            '<Relationship Id="r%d" Type="x/worksheet" Target="S%d.xml"/>' % (i, i) for i in range(20000)) + '</Relationships>')
        z.writestr('xl/workbook.xml', '<workbook xmlns:r="r"><sheets>' + ''.join(
            '<sheet name="S%d" r:id="r%d"/>' % (i, i) for i in range(20000)) + '</sheets></workbook>')
        for i in range(20000):
            z.writestr('xl/s%d.xml' % i, '<worksheet><sheetData/></worksheet>')


def column_ranges(path):
    # A sheet part of nothing but column ranges beyond the first 1,024 columns.
    xlsx(path, [('S', 's.xml')], None, {'s.xml': repeat(b'<worksheet><cols>', b'<col min="1025" max="16384" width="9"/>',
                                                        PART // 40 - 10, b'</cols><sheetData/></worksheet>')})


def nested(path):
    # Elements nested in one another, four and a half million deep.
    n = PART // 7 - 10
    xlsx(path, [('S', 's.xml')], None, {'s.xml': [b'<worksheet><sheetData>'] + list(repeat(b'', b'<a>', n, b'')) +
                                                 list(repeat(b'', b'</a>', n, b'</sheetData></worksheet>'))})


def attributes(path):
    # One element of 6 million empty attributes.
    xlsx(path, [('S', 's.xml')], None, {'s.xml': repeat(b'<worksheet><sheetData><row r="1"', b' a=""', PART // 5 - 10,
                                                        b'/></sheetData></worksheet>')})


def cell_formats(path):
    # A styles part of 6 million cell formats.
    with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED, compresslevel=9) as z:
        for name, text in BASE.items():
            z.writestr(name, text)
        z.writestr('xl/_rels/workbook.xml.rels', '<Relationships><Relationship Id="r1" Type="x/worksheet" Target="s.xml"/>'
                   '<Relationship Id="r2" Type="x/styles" Target="st.xml"/></Relationships>')
        z.writestr('xl/workbook.xml', '<workbook xmlns:r="r"><sheets><sheet name="S" r:id="r1"/></sheets></workbook>')
        z.writestr('xl/s.xml', '<worksheet><sheetData/></worksheet>')
        with z.open('xl/st.xml', 'w', force_zip64=True) as f:
            for c in repeat(b'<styleSheet><cellXfs count="2000000000">', b'<xf/>', PART // 5 - 20, b'</cellXfs></styleSheet>'):
                f.write(c)


def ampersands(path):
    # Texts of nothing but '&', half a megabyte each: no reference ever ends.
    cell = b'<c t="inlineStr"><is><t>' + b'&' * 500000 + b'</t></is></c>'
    xlsx(path, [('S', 's.xml')], None, {'s.xml': [b'<worksheet><sheetData><row r="1">', cell * 60, b'</row></sheetData></worksheet>']})


def extra_fields(path, entries, cells=1_000_000):
    """One shared string shown by a million cells, and empty entries whose central-directory
    headers each carry 65,535 bytes of one-byte extra fields: 13,107 fields an entry, which a zip
    library parses and keeps, each field a node of its own, before it reads a part. The reader
    refuses a header of more than 16 fields."""
    xlsx(path, [('S', 's.xml')], [b'<sst><si><t>x</t></si></sst>'],
         {'s.xml': sheet_rows(lambda r: b'<c t="s"><v>0</v></c>' * 10, cells // 10),
          **{'e/%d' % i: [b''] for i in range(entries)}})
    field = struct.pack('<HHB', 0xCAFE, 1, 0)
    fields = field * (65535 // len(field))
    rewrite_directory(path, lambda name, extra: fields if name.startswith(b'xl/e/') else extra)


def rewrite_directory(path, central=lambda name, extra: extra, tail=lambda record: record):
    """The zip's directory with each entry's central extra block given by central(name, extra),
    and its end record replaced by tail(record)."""
    data = open(path, 'rb').read()
    end = data.rindex(b'PK\x05\x06')
    cd_size, cd_offset = struct.unpack_from('<II', data, end + 12)
    out, pos = [], cd_offset
    while pos < cd_offset + cd_size:
        n, e, c = struct.unpack_from('<HHH', data, pos + 28)
        head, name = bytearray(data[pos:pos + 46]), data[pos + 46:pos + 46 + n]
        extra = central(name, data[pos + 46 + n:pos + 46 + n + e])
        struct.pack_into('<H', head, 30, len(extra))
        out.append(bytes(head) + name + extra + data[pos + 46 + n + e:pos + 46 + n + e + c])
        pos += 46 + n + e + c
    cd = b''.join(out)
    record = bytearray(data[end:end + 22])
    struct.pack_into('<I', record, 12, len(cd))
    with open(path, 'wb') as f:
        f.write(data[:cd_offset] + cd + tail(bytes(record)))


def colliding_names(path, count=65530):
    """Empty entries whose names all hash alike in a zip library's name table ("Ab" and "BA" add
    the same to a hash of the times-33 kind): each name is compared with every earlier one."""
    xlsx(path, [('S', 's.xml')], None, {'s.xml': [b'<worksheet><sheetData/></worksheet>']})
    with zipfile.ZipFile(path, 'a', zipfile.ZIP_STORED) as z:
        for i in range(count):
            z.writestr('e/' + ''.join('BA' if i >> k & 1 else 'Ab' for k in range(16)), b'')


def two_ends_extra_fields(path, entries=5):
    """Two end records (the first the comment of the second) over a directory whose entries carry
    13,107 one-byte extra fields in both headers: a zip library checks each directory it finds
    against the local headers."""
    fields = struct.pack('<HHB', 0xCAFE, 1, 0) * 13107
    with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:
        for name, text in BASE.items():
            z.writestr(name, text)
        z.writestr('xl/_rels/workbook.xml.rels', '<Relationships><Relationship Id="r1" Type="x/worksheet" Target="s.xml"/></Relationships>')
        z.writestr('xl/workbook.xml', '<workbook xmlns:r="r"><sheets><sheet name="S" r:id="r1"/></sheets></workbook>')
        z.writestr('xl/s.xml', '<worksheet><sheetData/></worksheet>')
        for i in range(entries):
            info = zipfile.ZipInfo('e/%d' % i)
            info.extra = fields
            z.writestr(info, b'')
    def twice(record):
        second = bytearray(record)
        struct.pack_into('<H', second, 20, len(record))
        return bytes(second) + record
    rewrite_directory(path, tail=twice)


def false_ends(path):
    """A comment of 64 KB filled with copies of the end record, each naming the book's directory."""
    xlsx(path, [('S%d' % i, 's%d.xml' % i) for i in range(16)], None,
         {'s%d.xml' % i: [b'<worksheet><sheetData/></worksheet>'] for i in range(16)})
    def commented(record):
        copies = record * (0xFFFF // len(record))
        head = bytearray(record)
        struct.pack_into('<H', head, 20, len(copies))
        return bytes(head) + copies
    rewrite_directory(path, tail=commented)


def legit_xlsx(path):
    import openpyxl
    wb = openpyxl.Workbook(write_only=True)
    ws = wb.create_sheet('Data')
    for r in range(65536):
        ws.append([r, 'строка %d' % r, r * 0.5, 'x' * (r % 20)])
    wb.save(path)

# ---- .xls ----

def rec(t, data=b''):
    return struct.pack('<HH', t, len(data)) + data


def bof(kind):
    return rec(0x0809, struct.pack('<4H', 0x0600, kind, 0, 0))


def boundsheets(offset, names):
    return b''.join(rec(0x0085, struct.pack('<IBBBB', offset, 0, 0, len(n), 0) + n) for n in names)


def sst_one_long():
    """A string table of one 32,767-character string, carried on in CONTINUE records."""
    text = b'x' * 32767
    first = struct.pack('<IIHB', 1, 1, len(text), 0) + text[:8224 - 11]
    out, rest = rec(0x00FC, first), text[8224 - 11:]
    while rest:
        out += rec(0x003C, b'\x00' + rest[:8223])
        rest = rest[8223:]
    return out


def workbook_stream(globals_tail, sheet_body, names):
    def head(offset):
        return bof(0x0005) + boundsheets(offset, names) + globals_tail + rec(0x000A)
    return head(len(head(0))) + bof(0x0010) + sheet_body + rec(0x000A)


def xls(path, stream):
    from xlwt.CompoundDoc import XlsDoc
    XlsDoc().save(path, stream)


def labelsst(path):
    cells = b''.join(rec(0x00FD, struct.pack('<3HI', r, c, 0, 0)) for r in range(1000) for c in range(100))
    xls(path, workbook_stream(sst_one_long(), cells, [b'S']))


def dense_xls(path):
    # Rows of 250 numbers each in MULRK records, 9 MB: more than a workbook's cells may be.
    row = lambda r: rec(0x00BD, struct.pack('<2H', r, 0) + struct.pack('<HI', 0, (7 << 2) | 2) * 250 + struct.pack('<H', 249))
    xls(path, workbook_stream(b'', b''.join(row(r) for r in range(6000)), [b'S']))


def boundsheet_many(path):
    # 10,000 sheet entries to one sheet of 400,000 records read past.
    body = rec(0x0203, struct.pack('<3Hd', 0, 0, 0, 1.5)) + rec(0x0099) * 400000
    xls(path, workbook_stream(b'', body, [b'S%d' % i for i in range(10000)]))


def looping_chains(path):
    """A 1 MB compound document whose chains run in loops: its allocation table is one sector
    listed 2,049 times (by the header and by a list of table sectors that leads to itself), and
    every stream's chain leads from its sector back to it."""
    sectors = 2047
    fat, directory, loop, difat = 0, 1, 2, 3
    table = [0xFFFFFFFD, 0xFFFFFFFE, loop, 0xFFFFFFFC] + [0xFFFFFFFF] * 124
    def entry(name, kind, start, size, child=0xFFFFFFFF, right=0xFFFFFFFF):
        n = (name + '\0').encode('utf-16-le')
        return (n.ljust(64, b'\0') + struct.pack('<HBB3I', len(n), kind, 1, 0xFFFFFFFF, right, child) +
                b'\0' * 36 + struct.pack('<3I', start, size, 0))
    dirsec = (entry('Root Entry', 5, loop, 0xFFFFFFF0, child=1) + entry('Workbook', 2, loop, 0xFFFFFFF0, right=2) +
              entry('Book', 2, loop, 0xFFFFFFF0)).ljust(512, b'\0')
    header = (b'\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1' + b'\0' * 16 + struct.pack('<HHHH', 0x3E, 3, 0xFFFE, 9) +
              struct.pack('<H6x9I', 6, 0, sectors + 2, directory, 0, 4096, loop, 1, difat, 20))
    header += struct.pack('<I', fat) * 109
    body = (b''.join(struct.pack('<I', v) for v in table) + dirsec + b'\0' * 512 +
            struct.pack('<I', fat) * 127 + struct.pack('<I', difat))
    with open(path, 'wb') as f:
        f.write(header.ljust(512, b'\0') + body.ljust(sectors * 512, b'\0'))


def far_numbers(path):
    # A number in the last column of each of 4,000 rows.
    body = b''.join(rec(0x0203, struct.pack('<3Hd', r, 255, 0, 1.5)) for r in range(4000))
    xls(path, workbook_stream(b'', body, [b'S']))


def continued(path):
    # A text followed by 2.5 million empty records that would carry it on: 10 MB.
    label = rec(0x0204, struct.pack('<4HB', 0, 0, 0, 1, 0) + b'a')
    xls(path, workbook_stream(b'', label + rec(0x003C) * 2500000, [b'S']))


def legit_xls(path):
    import xlwt
    book = xlwt.Workbook(encoding='utf-8')
    s = book.add_sheet('Data')
    for r in range(65536):
        s.write(r, 0, r)
        s.write(r, 1, 'строка %d' % (r % 5000))
        s.write(r, 2, r * 0.5)
    book.save(path)


BOOKS = [
    ('shared_long_100k.xlsx', lambda p: shared_long(p, 100_000)),
    ('shared_long_1m.xlsx', lambda p: shared_long(p, 1_000_000)),
    ('empty_strings_6m.xlsx', empty_strings),
    ('one_part_100_sheets.xlsx', one_part_many_sheets),
    ('250_parts.xlsx', many_parts),
    ('dense_text.xlsx', dense_text),
    ('dense_numbers.xlsx', dense_numbers),
    ('labelsst_100k.xls', labelsst),
    ('dense_mulrk.xls', dense_xls),
    ('boundsheet_10k.xls', boundsheet_many),
    ('looping_chains.xls', looping_chains),
    ('far_cells_1200.xlsx', far_cells),
    ('far_widths_20k.xlsx', far_widths),
    ('other_case_20k.xlsx', parts_in_other_case),
    ('column_ranges.xlsx', column_ranges),
    ('nested_4m.xlsx', nested),
    ('attributes_6m.xlsx', attributes),
    ('cell_formats_6m.xlsx', cell_formats),
    ('ampersands.xlsx', ampersands),
    ('extra_fields_150.xlsx', lambda p: extra_fields(p, 150)),
    ('extra_fields_19.xlsx', lambda p: extra_fields(p, 19)),
    ('colliding_names_65530.xlsx', colliding_names),
    ('colliding_names_9990.xlsx', lambda p: colliding_names(p, 9990)),
    ('two_ends_extra_fields.xlsx', two_ends_extra_fields),
    ('false_ends_64k.xlsx', false_ends),
    ('far_numbers_4000.xls', far_numbers),
    ('continued_2500k.xls', continued),
    ('legit_65536.xlsx', legit_xlsx),
    ('legit_65536.xls', legit_xls),
]


def bounds():
    # Beyond these the reader is killed (the machine is shared): 60 s of processor, 6 GB.
    import resource
    resource.setrlimit(resource.RLIMIT_CPU, (60, 60))
    resource.setrlimit(resource.RLIMIT_AS, (6 << 30, 6 << 30))


def main():
    reader, wanted = sys.argv[1], sys.argv[2:]
    folder = tempfile.mkdtemp(prefix='scx_workbook_bench_')
    print('%-26s %9s %8s %8s  %s' % ('book', 'disk KB', 'cpu s', 'peak MB', 'result'))
    over = 0
    for name, make in BOOKS:
        if wanted and name not in wanted:
            continue
        path = os.path.join(folder, name)
        make(path)
        size = os.path.getsize(path)
        with tempfile.TemporaryFile() as out:
            child = subprocess.Popen([reader, path], stdout=out, stderr=subprocess.STDOUT, preexec_fn=bounds)
            # The child's own figures: wait4 gives its resources alone.
            _, status, usage = os.wait4(child.pid, 0)
            child.returncode = os.waitstatus_to_exitcode(status)
            out.seek(0)
            said = out.read().decode('utf-8', 'replace').strip().replace('\n', ' / ')
        cpu, peak = usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024
        mark = ''
        if size <= LIMIT_DISK and (cpu >= LIMIT_CPU or peak >= LIMIT_MB):
            mark, over = ' OVER', over + 1
        code = child.returncode
        if code != 0:
            said = ('killed by signal %d' % -code if code < 0 else 'exit %d' % code) + ' ' + said
        print('%-26s %9d %8.2f %8.0f  %s%s' % (name, size // 1024, cpu, peak, said[:110], mark), flush=True)
        os.remove(path)
    os.rmdir(folder)
    return 1 if over else 0


if __name__ == '__main__':
    sys.exit(main())
