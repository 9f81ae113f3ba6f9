#!/usr/bin/env python3
"""Checks every quoted #include of the tree against the include rule below.

    scripts/check_includes.py [ROOT]

ROOT is the project's folder (by default the one above this script). Prints
one line per include that breaks the rule, as "file:line: what and the rule",
and exits 1 if there was one.
"""

import re
import sys
from pathlib import Path

# Who may include what, in the folders of src/. A row's key is a folder, or
# one file of a folder without its extension (the row then holds for that
# file alone); the most precise key holds. A folder in a list allows the
# headers directly in it, not those of its subfolders. "*" allows all of src/.
#
# The subsystems are stacked in layers, each including only those below it,
# save two pairs that lean on each other by design: input and scores (the
# direction queues), dialogs and scores (the name prompt).
#
# The backends (platform/linux, platform/win32, platform/memory and
# platform/posix) are included only from their own folder, whose session file
# wires them into the services, and from the tests, benchmarks and fuzz
# targets that build on them or install the in-memory twins. The Linux backends
# and the merge tool share the crash-safe file helpers of platform/posix.
RULES = {
    "platform": ["platform"],
    "platform/posix": ["platform", "platform/posix"],
    "platform/linux": ["platform", "platform/posix", "platform/linux"],
    "platform/win32": ["platform", "platform/win32"],
    "platform/memory": ["platform", "platform/memory"],
    "console": ["platform", "console"],
    "ftp": ["platform", "ftp"],
    "input": ["platform", "console", "scores", "input"],
    "dialogs": ["platform", "console", "input", "scores", "dialogs"],
    "scores": ["platform", "console", "input", "dialogs", "ftp", "scores"],
    # The score-file format, shared with the merge tool: below the game.
    "scores/score_file": ["platform", "scores/score_file"],
    "scores/table_union": ["platform", "scores/table_union"],
    "game": ["platform", "console", "input", "dialogs", "scores", "game"],
    "merge": ["platform", "platform/posix", "scores/score_file", "scores/table_union", "merge"],
}

# The folders outside src/ that are checked, and what they may include.
OUTSIDE_SRC = {"tests": "*", "bench": "*", "fuzz": "*"}

# The folders a quoted include is looked up in, after the including file's own.
INCLUDE_ROOTS = {"src": ["src"], "tests": ["src", "tests"], "bench": ["src", "tests"], "fuzz": ["src"]}

SOURCE_SUFFIXES = {".cpp", ".h", ".inc"}
QUOTED_INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def key_of(path_in_src):
    """The most precise row of RULES for a file given by its path below src/."""
    stem = path_in_src.with_suffix("").as_posix()
    if stem in RULES:
        return stem
    folder = path_in_src.parent.as_posix()
    return folder if folder in RULES else None


def allows(allowed, header_in_src):
    if allowed == "*":
        return True
    stem = header_in_src.with_suffix("").as_posix()
    folder = header_in_src.parent.as_posix()
    return stem in allowed or folder in allowed


def resolve(root, source, name):
    """The file that a quoted include of `source` names, as the compiler finds it."""
    top = source.relative_to(root).parts[0]
    for folder in [source.parent] + [root / r for r in INCLUDE_ROOTS[top]]:
        candidate = folder / name
        if candidate.is_file():
            return candidate
    return None


def check_file(root, source):
    relative = source.relative_to(root)
    top = relative.parts[0]
    if top == "src":
        key = key_of(relative.relative_to("src"))
        if key is None:
            yield f"{relative}:1: its folder has no row in the include rule"
            return
        allowed, owner = RULES[key], key
    else:
        allowed, owner = OUTSIDE_SRC[top], top
    for number, line in enumerate(source.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
        match = QUOTED_INCLUDE.match(line)
        if not match:
            continue
        name = match.group(1)
        header = resolve(root, source, name)
        if header is None:
            yield f"{relative}:{number}: \"{name}\" is not a file of the tree"
            continue
        header = header.relative_to(root)
        if header.parts[0] != "src":
            if top == "src":
                yield f"{relative}:{number}: \"{name}\" is outside src/, which src/ may not include"
            continue
        if not allows(allowed, header.relative_to("src")):
            yield (f"{relative}:{number}: \"{name}\" breaks the include rule: "
                   f"{owner} may include only {', '.join(allowed)}")


def check_tree(root):
    problems = []
    for top in ["src", *OUTSIDE_SRC]:
        for source in sorted((root / top).rglob("*")):
            if source.suffix in SOURCE_SUFFIXES and source.is_file():
                problems.extend(check_file(root, source))
    return problems


def main():
    root = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent).resolve()
    problems = check_tree(root)
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
