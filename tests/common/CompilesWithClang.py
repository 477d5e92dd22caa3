#!/usr/bin/env python3
"""CompilesWithClang.py <clang++> <compile_commands.json> <list of sources>

Compiles each listed source (syntax only) with the given clang, with the include folders,
definitions and language options the build tree compiles it with, and fails when clang refuses
one: scripts/fuzz.sh builds these with the clang scripts/setup.sh installs."""
import json
import shlex
import subprocess
import sys


def clang_command(clang, entry):
    args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    out = [clang]
    skip = False
    for a in args[1:]:
        if skip:
            skip = False
        elif a == "-o":
            skip = True
        elif a != "-c":
            out.append(a)
    return out + ["-fsyntax-only", "-w"]


def main():
    clang, database, listed = sys.argv[1:4]
    with open(listed, encoding="utf-8") as f:
        wanted = list(dict.fromkeys(line.strip() for line in f if line.strip()))
    with open(database, encoding="utf-8") as f:
        entries = {e["file"]: e for e in json.load(f)}
    refused = []
    for source in wanted:
        entry = entries.get(source)
        if entry is None:
            refused.append(source)
            print(f"{source}: not in {database}")
            continue
        run = subprocess.run(clang_command(clang, entry), cwd=entry["directory"],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if run.returncode != 0:
            refused.append(source)
            print(run.stdout)
    print(f"{len(wanted) - len(refused)} of {len(wanted)} sources compile with {clang}")
    return 1 if refused else 0


if __name__ == "__main__":
    sys.exit(main())
