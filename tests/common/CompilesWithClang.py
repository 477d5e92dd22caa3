#!/usr/bin/env python3
"""CompilesWithClang.py <clang++> <compile_commands.json> <list of targets> [jobs]

Compiles every source of the listed targets (syntax only) with the given clang, with the include
folders, definitions and language options the build tree compiles it with, a few at a time, and
fails when clang refuses one, when clang is missing, or when a target has no compile command:
scripts/fuzz.sh builds these targets with the clang scripts/setup.sh installs.

The system and Qt headers most sources include are read once per set of options, into a
precompiled header; a source clang refuses with it is compiled again without it, and only that
verdict counts."""
import concurrent.futures
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

# Headers a great part of the sources include anyway (none of the project's own).
PREFIX = """#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>
#if __has_include(<QWidget>)
#include <QImage>
#include <QString>
#include <QWidget>
#endif
"""
# Fewer sources with one set of options than this are compiled without a precompiled header.
PCH_MIN = 3


def arguments(entry):
    args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    # a compiler launcher (ccache) before the compiler itself
    while len(args) > 1 and os.path.basename(args[0]) in ("ccache", "sccache"):
        args = args[1:]
    return args


def output_of(args):
    for i, a in enumerate(args[:-1]):
        if a == "-o":
            return args[i + 1]
    return ""


def options_of(entry, args):
    """The compiler's options without the compiler, the source, the object and -c."""
    source = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
    out = []
    skip = False
    for a in args[1:]:
        if skip:
            skip = False
        elif a in ("-o", "-MF", "-MT", "-MQ"):
            skip = True
        elif a in ("-c", "-MD", "-MMD") or os.path.normpath(os.path.join(entry["directory"], a)) == source:
            continue
        else:
            out.append(a)
    return tuple(out + ["-w"])


def entries_by_target(entries, targets):
    """The compile commands whose object lies in a listed target's object folder."""
    pattern = re.compile(r"(?:^|/)CMakeFiles/([^/]+)\.dir/")
    found = {t: [] for t in targets}
    for entry in entries:
        args = arguments(entry)
        match = pattern.search(output_of(args).replace("\\", "/"))
        if match and match.group(1) in found:
            found[match.group(1)].append((entry, args))
    return found


def run(command, directory):
    done = subprocess.run(command, cwd=directory, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    return done.returncode, done.stdout


def main():
    if len(sys.argv) < 4:
        print(__doc__)
        return 2
    clang, database, listed = sys.argv[1:4]
    jobs = max(1, int(sys.argv[4]) if len(sys.argv) > 4 else min(4, os.cpu_count() or 1))
    resolved = shutil.which(clang)
    if not resolved:
        print(f"{clang} not found: scripts/setup.sh installs clang, which scripts/fuzz.sh builds with")
        return 1
    with open(listed, encoding="utf-8") as f:
        targets = list(dict.fromkeys(line.strip() for line in f if line.strip()))
    with open(database, encoding="utf-8") as f:
        found = entries_by_target(json.load(f), targets)
    missing = [t for t in targets if not found[t]]
    for t in missing:
        print(f"{t}: no compile command in {database}")

    # One compile per source and set of options (the replay driver serves many targets).
    work = {}
    for t in targets:
        for entry, args in found[t]:
            source = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
            work.setdefault((source, options_of(entry, args)), entry["directory"])
    groups = {}
    for source, options in work:
        groups.setdefault(options, []).append(source)

    with tempfile.TemporaryDirectory(prefix="scx_clang_") as scratch, \
            concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        prefix = os.path.join(scratch, "prefix.h")
        with open(prefix, "w", encoding="utf-8") as f:
            f.write(PREFIX)

        def precompile(index, options):
            pch = os.path.join(scratch, f"prefix{index}.pch")
            code, _ = run([resolved, *options, "-x", "c++-header", prefix, "-o", pch], scratch)
            return options, pch if code == 0 else None

        shared = [(i, o) for i, (o, s) in enumerate(groups.items()) if len(s) >= PCH_MIN]
        pchs = dict(pool.map(lambda item: precompile(*item), shared))

        def check(item):
            (source, options), directory = item
            plain = [resolved, *options, "-fsyntax-only", source]
            pch = pchs.get(options)
            if pch:
                code, text = run([resolved, *options, "-include-pch", pch, "-fsyntax-only", source], directory)
                if code == 0:
                    return source, code, text
            return (source, *run(plain, directory))

        refused = []
        for source, code, text in pool.map(check, work.items()):
            if code != 0:
                refused.append(source)
                print(text)
    print(f"{len(work) - len(refused)} of {len(work)} sources of {len(targets)} targets compile with "
          f"{resolved} ({jobs} at a time, {sum(1 for p in pchs.values() if p)} of {len(groups)} option sets precompiled)")
    return 1 if refused or missing else 0


if __name__ == "__main__":
    sys.exit(main())
