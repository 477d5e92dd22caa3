#!/usr/bin/python3
"""Large table files drawn as a document holding only their tag.

Writes each .tbl file into a temporary folder, draws it with table_draw (one process per file and
mode: "preview" is the layout and the preview, "print" adds the pages at printer resolution) and
reports the processor time and peak memory of that process, as /usr/bin/time -v tells them.
Goal: every file the reader's bound (32 MB) lets in is drawn or refused in a few seconds (under
5 s of processor time) and under 500 MB peak.

    /usr/bin/python3 bench/generator/table_bench.py BUILD/bench/generator/table_draw [NAME...]

(table_draw is built with -DSCRIPTORIX_BENCH=ON; measure a Release build.) Exits 1 when a file
misses the goal.

Figures (Release, shared 8-core machine; cpu s / peak MB), before and after a cell line was set
and broken only as far as its cell shows it and the reader stopped splitting the file into lines:

    file                   mode     before          after
    words_20mb.tbl         preview   51.7 /  893     1.3 / 123
    words_20mb.tbl         print     97.5 /  884     1.8 / 187
    filled_20mb.tbl        preview  >120  / 1201     1.7 / 124   (killed at 120 s before)
    filled_20mb.tbl        print    >120  / 1201     1.7 / 227
    cells_100x100_3kb.tbl  preview   30.5 /  110     1.2 /  81
    cells_100x100_3kb.tbl  print     53.9 /  182     2.4 / 162
    empty_lines_15m.tbl    preview   19.3 /  582     1.0 /  70
    empty_lines_15m.tbl    print     31.2 /  582     2.5 / 150
"""
import os, subprocess, sys, tempfile

LIMIT_CPU, LIMIT_MB = 5.0, 500
WORDS = b'alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu xi omicron pi '


def head(cols, rows):
    lines = [b'ColCount>%d' % cols, b'RowCount>%d' % rows, b'FixedCols>0', b'FixedRows>0', b'OffsLeft>0',
             b'OffsRight>0', b'OffsTop>0', b'OffsDown>0']
    flags = [b'FixedVertLine', b'FixedHorzLine', b'VertLine', b'HorzLine', b'ArndLine', b'TitlBold', b'TitlItalic',
             b'TitlUnderline', b'TitlSize', b'TitlSize1', b'TitlAlnLeft', b'TitlAlnRight', b'TitlPlace', b'CellFont']
    lines += [f + (b'>1' if f in (b'VertLine', b'HorzLine') else b'>0') for f in flags]
    lines += [b'ColWidths>' + b'64;' * cols, b'RowHeights>' + b'24;' * rows]
    return b'\r\n'.join(lines) + b'\r\n'


def words(size):
    return (WORDS * (size // len(WORDS) + 1))[:size].rstrip()


def table(path, cols, rows, cell, tail=b''):
    with open(path, 'wb') as f:
        f.write(head(cols, rows))
        for c in range(cols):
            for r in range(rows):
                f.write(b'%d,%d>' % (c, r) + cell + b'\r\n')
        f.write(tail)


def one_cell_of_words(path):
    """One cell of 20 MB of words on one line; the cell shows its first few."""
    table(path, 1, 1, words(20 << 20))


def one_filled_cell(path):
    """The same cell set to the cell's width ("[fl]"): its words are broken only as far as it shows."""
    table(path, 1, 1, words(20 << 20) + b'[fl]')


def cells_of_3kb(path):
    """100 x 100 cells of 3 KB of words each."""
    table(path, 100, 100, words(3000))


def empty_lines_after(path):
    """A valid table of 17 MB followed by 15 million empty lines (the file just within the bound)."""
    table(path, 100, 100, words(1700), b'\n' * 15_000_000)


FILES = [('words_20mb.tbl', one_cell_of_words), ('filled_20mb.tbl', one_filled_cell),
         ('cells_100x100_3kb.tbl', cells_of_3kb), ('empty_lines_15m.tbl', empty_lines_after)]


def limited():
    # Beyond these the drawing is killed (the machine is shared): 120 s of processor, 6 GB.
    import resource
    resource.setrlimit(resource.RLIMIT_CPU, (120, 120))
    resource.setrlimit(resource.RLIMIT_AS, (6 << 30, 6 << 30))


def timed(args):
    """Runs args under /usr/bin/time -v: (exit code, cpu s, peak MB, what the drawing printed)."""
    with tempfile.NamedTemporaryFile('r', suffix='.time') as report:
        run = subprocess.run(['/usr/bin/time', '-v', '-o', report.name] + args, capture_output=True,
                             preexec_fn=limited)
        figures = dict(line.strip().rsplit(': ', 1) for line in report if ': ' in line)
    cpu = float(figures.get('User time (seconds)', 0)) + float(figures.get('System time (seconds)', 0))
    peak = int(figures.get('Maximum resident set size (kbytes)', 0)) / 1024
    said = (run.stdout + run.stderr).decode('utf-8', 'replace').strip().replace('\n', ' / ')
    return run.returncode, cpu, peak, said


def main():
    drawer, wanted = sys.argv[1], set(sys.argv[2:])
    chosen = [(name, make) for name, make in FILES if not wanted or name in wanted]
    over = 0
    with tempfile.TemporaryDirectory(prefix='scx_table_bench_') as folder:
        print('%-24s %-7s %8s %8s %8s  %s' % ('file', 'mode', 'disk MB', 'cpu s', 'peak MB', 'result'))
        for name, make in chosen:
            path = os.path.join(folder, name)
            make(path)
            for mode in ('preview', 'print'):
                code, cpu, peak, said = timed([drawer, path] + ([mode] if mode == 'print' else []))
                ok = code == 0 and cpu < LIMIT_CPU and peak < LIMIT_MB
                over += not ok
                print('%-24s %-7s %8.1f %8.2f %8.0f  %s%s' % (name, mode, os.path.getsize(path) / (1 << 20), cpu,
                                                             peak, ('exit %d ' % code if code else '') + said[:100],
                                                             '' if ok else ' OVER'), flush=True)
            os.remove(path)
    return 1 if over else 0


if __name__ == '__main__':
    sys.exit(main())
