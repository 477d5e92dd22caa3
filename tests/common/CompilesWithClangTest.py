#!/usr/bin/env python3
"""CompilesWithClangTest.py <clang++> <CompilesWithClang.py> <the build's target list>

The clang check on a small made-up build: it fails for a source clang refuses, for a target
without compile commands and for a missing clang, a precompiled header never decides a verdict,
and the build's list holds the src/ libraries the fuzz targets link."""
import json
import os
import subprocess
import sys
import tempfile

failures = []
checks = 0


def expect(what, ok, detail=""):
    global checks
    checks += 1
    if not ok:
        failures.append(f"{what}\n{detail}")


def check(script, clang, folder, sources, targets):
    entries = []
    for target, name, text in sources:
        path = os.path.join(folder, name)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        obj = f"CMakeFiles/{target}.dir/{name}.o"
        entries.append({"directory": folder, "file": path,
                        "command": f"/usr/bin/c++ -std=c++20 -Wall -o {obj} -c {path}"})
    database = os.path.join(folder, "compile_commands.json")
    with open(database, "w", encoding="utf-8") as f:
        json.dump(entries, f)
    listed = os.path.join(folder, "targets.txt")
    with open(listed, "w", encoding="utf-8") as f:
        f.write("\n".join(targets) + "\n")
    done = subprocess.run([sys.executable, script, clang, database, listed, "2"], stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True)
    return done.returncode, done.stdout


def main():
    clang, script, build_list = sys.argv[1:4]
    good = "#include <vector>\nint F() { return int(std::vector<int>(3).size()); }\n"
    # compiles alone, but not after the precompiled headers' <cstdio>
    clash = "typedef int FILE;\nFILE G() { return 1; }\n"
    cases = [
        # what, sources (target, file, text), listed targets, exit code, words in the output
        ("all compile", [("scx_a", "a.cpp", good), ("scx_b", "b.cpp", good)], ["scx_a", "scx_b"], 0,
         ["2 of 2 sources of 2 targets"]),
        ("a source clang refuses", [("scx_a", "a.cpp", good), ("scx_b", "bad.cpp", "int H() { return x; }\n")],
         ["scx_a", "scx_b"], 1, ["bad.cpp", "1 of 2 sources"]),
        ("only the listed targets", [("scx_a", "a.cpp", good), ("other", "bad.cpp", "int H() { return x; }\n")],
         ["scx_a"], 0, ["1 of 1 sources"]),
        ("a target without commands", [("scx_a", "a.cpp", good)], ["scx_a", "scx_gone"], 1,
         ["scx_gone: no compile command"]),
        ("the header's verdict is not the source's",
         [("scx_a", "a.cpp", good), ("scx_a", "b.cpp", good), ("scx_a", "c.cpp", clash)], ["scx_a"], 0,
         ["3 of 3 sources", "1 of 1 option sets precompiled"]),
    ]
    for what, sources, targets, code, words in cases:
        with tempfile.TemporaryDirectory() as folder:
            got, text = check(script, clang, folder, sources, targets)
            expect(what, got == code and all(w in text for w in words), f"exit {got}\n{text}")
    with tempfile.TemporaryDirectory() as folder:
        got, text = check(script, os.path.join(folder, "no-clang++"), folder, [("scx_a", "a.cpp", good)], ["scx_a"])
        expect("a missing clang", got == 1 and "not found" in text, f"exit {got}\n{text}")

    # The fuzz build compiles the libraries of src/ that the fuzz targets link, not only tests/.
    with open(build_list, encoding="utf-8") as f:
        listed = {line.strip() for line in f}
    for library in ("scx_platform", "scx_util", "scx_formula", "scx_gif", "scx_pdf", "scx_generator"):
        expect(f"{library} in {build_list}", library in listed, "\n".join(sorted(listed)))

    for f in failures:
        print("FAILED:", f)
    print(f"{checks - len(failures)} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
