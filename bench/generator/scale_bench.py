#!/usr/bin/env python3
"""Time and peak memory of the headless driver on documents that stress the layout's scaling:
one very long word (in a paragraph, a list item, a plain line with a font change, beside a left
picture), very long lines, a list whose delimiter text is very long, and documents of many short
pages.

    bench/generator/scale_bench.py BUILD_DIR [--only NAME-PREFIX] [--timeout S] [--big]

BUILD_DIR is a Release build tree with tests and benchmarks (bin/scx_driver, bin/show_bench).
Each case runs once under /usr/bin/time -v: the layout alone (scx_driver --layout), the layout
plus the first preview page (scx_driver --preview --range 1), and the Show command through the
preview window with all pages chosen, up to the first page image (show_bench). One line per
case and mode: wall seconds, processor seconds (user + system: steadier than the wall clock on a
busy machine), peak RSS in MB, exit code.
Without --big the largest sizes (1M-character word, 10,000 pages) are left out.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

WORD_SIZES = [65536, 262144, 1048576]
PAGE_COUNTS = [100, 1000, 10000]
DELIM_SIZES = [2500, 5000, 10000, 20000]


def word(n):
    # Consonants only, Latin and Cyrillic: no digit or vowel ends a syllable scan early, the
    # hardest case for hyphenation.
    alphabet = "BCDFGHKLMNPQRSTVWXZbcdfghklmnpqrstvwxzБВГДЖЗКЛМНПРСТФХЦЧШЩбвгджзклмнпрстфхцчшщ"
    return "".join(alphabet[(i * 7 + i // 13) % len(alphabet)] for i in range(n))


def cases(big):
    words = WORD_SIZES if big else WORD_SIZES[:2]
    pages = PAGE_COUNTS if big else PAGE_COUNTS[:2]
    out = []
    for n in words:
        w = word(n)
        out.append((f"word-para-{n}", f"[p]Начало абзаца {w} и конец абзаца.[/p]\n"))
        out.append((f"word-list-{n}", f'[l](type="1" lidelim=".")\n[li]Пункт {w} конец\n[/l]\n'))
        out.append((f"word-plain-{n}", f"Команда [fn](Cur){w}[fn](0) и конец строки.\n"))
        out.append((f"word-beside-{n}",
                    f'[g](src="INFILES\\_logo.gif" align="left")\nСлово {w} после картинки.\n\n'))
    for n in [1 << 20]:
        line = " ".join(["слово"] * (n // 6))
        out.append(("line-para-1MB", f"[p]{line}[/p]\n"))
        out.append(("line-list-1MB", f'[l](type="1")\n[li]{line}\n[/l]\n'))
        out.append(("line-beside-1MB", f'[g](src="INFILES\\_logo.gif" align="left")\n{line}\n\n'))
        out.append(("line-plain-1MB", f"{line}\n"))
    for n in DELIM_SIZES:
        # A long lidelim: every label of the list carries it.
        d = word(n)
        out.append((f"lidelim-{n}", f'[l](type="1" lidelim="{d}")\n[li]Пункт один\n[li]Пункт два\n[/l]\n'))
    for n in pages:
        body = "\n[pg]\n".join(f"Страница {k + 1}: короткий текст [r](bmark:p1,\"ссылка\")." for k in range(n))
        out.append((f"pages-{n}", "[m](p1)\n" + body + "\n"))
    return out


def run(cmd, timeout):
    full = ["/usr/bin/time", "-v"] + cmd
    try:
        p = subprocess.run(full, capture_output=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        return None, None, None, "timeout"
    err = p.stderr.decode("utf-8", "replace")
    wall = re.search(r"Elapsed \(wall clock\) time.*: (?:(\d+):)?(\d+):([\d.]+)", err)
    rss = re.search(r"Maximum resident set size \(kbytes\): (\d+)", err)
    user = re.search(r"User time \(seconds\): ([\d.]+)", err)
    system = re.search(r"System time \(seconds\): ([\d.]+)", err)
    cpu = float(user.group(1)) + float(system.group(1)) if user and system else None
    secs = None
    if wall:
        h = int(wall.group(1) or 0)
        secs = h * 3600 + int(wall.group(2)) * 60 + float(wall.group(3))
    mb = int(rss.group(1)) / 1024 if rss else None
    return secs, cpu, mb, str(p.returncode)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--only", default="")
    ap.add_argument("--timeout", type=float, default=120)
    ap.add_argument("--big", action="store_true")
    a = ap.parse_args()
    driver = os.path.join(a.build, "bin", "scx_driver")
    show = os.path.join(a.build, "bin", "show_bench")
    for tool in (driver, show):
        if not os.path.exists(tool):
            sys.exit(f"no {tool}")
    print(f"{'case':24} {'mode':8} {'seconds':>8} {'cpu s':>8} {'peak MB':>8} exit")
    with tempfile.TemporaryDirectory() as tmp:
        for name, text in cases(a.big):
            if not name.startswith(a.only):
                continue
            doc = os.path.join(tmp, name + ".txt")
            with open(doc, "wb") as f:
                f.write(text.encode("cp1251"))
            for mode, cmd in (("layout", [driver, doc, "--layout", os.path.join(tmp, "layout.txt")]),
                              ("preview1", [driver, doc, "--preview", os.path.join(tmp, "preview"), "--range", "1"]),
                              ("show", [show, doc])):
                secs, cpu, mb, rc = run(cmd, a.timeout)
                s = f"{secs:8.2f}" if secs is not None else "       -"
                c = f"{cpu:8.2f}" if cpu is not None else "       -"
                m = f"{mb:8.0f}" if mb is not None else "       -"
                print(f"{name:24} {mode:8} {s} {c} {m} {rc}", flush=True)


if __name__ == "__main__":
    main()
