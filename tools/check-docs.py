#!/usr/bin/env python3
"""The documents name what exists: every repository path and every test or benchmark target that docs/ and the
READMEs name in backticks is there.

    tools/check-docs.py <configured build folder>

What counts as a name, in a `code span` of a Markdown file:
  - a path whose first part is an entry at the repository's top (`app/shell/Router.h`, `tools/`), or a folder
    beside the Markdown file (`screens/LeaderboardCells.h` in app/social/README.md): it must exist;
  - a file name of source or build kind (`Protocol.h`, `Server.h/.cpp`): it must exist beside the Markdown file,
    below it, or anywhere in the tree;
  - a test or benchmark target (`test_...`, `plimset_pro_...`, `bench_...`): CTest must know it in the build folder,
    or bench/CMakeLists.txt must add it.
Spans with placeholders or run-time places (`<data folder>/...`, `$XDG_DATA_HOME/...`, `app/*`, `/usr/local`, URLs)
name no file of the repository and are passed over.
"""
import os
import re
import subprocess
import sys

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
build = sys.argv[1] if len(sys.argv) > 1 else "build"
if not os.path.isabs(build):
    build = os.path.join(os.getcwd(), build)

SKIP_DIRS = {".git", "node_modules"}
SOURCE_NAME = re.compile(r"^[A-Za-z0-9_.+-]+\.(h|cpp|sh|py|cmake|script|supp|md|txt|desktop)$")
TARGET = re.compile(r"^(test_[a-z0-9_]+|plimset_pro_[a-z0-9_]+|bench_[a-z0-9_]+)$")
PATH_CHARS = re.compile(r"^[A-Za-z0-9_.+/-]+$")


def tracked_files():
    out = subprocess.run(["git", "-C", root, "ls-files", "--cached", "--others", "--exclude-standard"],
                         capture_output=True, text=True, check=True).stdout
    return [line for line in out.splitlines() if line]


def markdown_files(files):
    return [f for f in files if f.endswith(".md") and (f.startswith("docs/") or os.path.basename(f) == "README.md")]


def known_targets():
    names = set()
    try:
        out = subprocess.run(["ctest", "-N"], cwd=build, capture_output=True, text=True, check=True).stdout
    except (OSError, subprocess.CalledProcessError) as failure:
        sys.exit(f"check-docs: cannot list the tests of {build}: {failure}")
    for line in out.splitlines():
        m = re.match(r"\s*Test\s+#\d+:\s+(\S+)", line)
        if m:
            names.add(m.group(1))
    with open(os.path.join(root, "bench", "CMakeLists.txt"), encoding="utf-8") as f:
        for name in re.findall(r"plimset_add_bench\((\w+)", f.read()):
            names.update({name, name + "_smoke"})
    # Test programs: a program's name is a target even where CTest knows it under its cases' names.
    for dirpath, dirnames, filenames in os.walk(os.path.join(root, "tests")):
        for filename in filenames:
            if filename == "CMakeLists.txt":
                with open(os.path.join(dirpath, filename), encoding="utf-8") as f:
                    names.update(re.findall(r"plimset_add_test\((\w+)", f.read()))
    return names


def spans(text):
    # Fenced blocks hold commands and output, not names.
    text = re.sub(r"```.*?```", "", text, flags=re.S)
    return re.findall(r"`([^`\n]+)`", text)


def main():
    files = tracked_files()
    present = set(files)
    folders = {os.path.dirname(f) for f in files}
    for f in list(folders):
        while f:
            f = os.path.dirname(f)
            folders.add(f)
    basenames = {}
    for f in files:
        basenames.setdefault(os.path.basename(f), []).append(f)
    top = {p.split("/")[0] for p in files}
    targets = known_targets()

    def exists(path):
        path = path.rstrip("/")
        # `app/workout/SoundManager` names a class by its header and source.
        return path in present or path in folders or path + ".h" in present or path + ".cpp" in present

    problems = []
    for md in markdown_files(files):
        here = os.path.dirname(md)
        with open(os.path.join(root, md), encoding="utf-8") as f:
            text = f.read()
        for span in spans(text):
            span = span.strip()
            if TARGET.match(span):
                if span not in targets:
                    problems.append(f"{md}: names the target `{span}`, which no CMakeLists.txt adds")
                continue
            if not PATH_CHARS.match(span) or span.startswith(("/", "../", "./")) or "//" in span:
                continue
            if "/" in span:
                # `Server.h/.cpp`: a header and its source.
                m = re.match(r"^([A-Za-z0-9_+-]+)\.(\w+)/\.(\w+)$", span)
                if m:
                    names = [f"{m.group(1)}.{m.group(2)}", f"{m.group(1)}.{m.group(3)}"]
                else:
                    first = span.split("/")[0]
                    beside = os.path.join(here, span) if here else span
                    if first in top and not exists(span):
                        problems.append(f"{md}: names `{span}`, which does not exist")
                    elif first not in top and exists(os.path.join(here, first)) and not exists(beside):
                        problems.append(f"{md}: names `{span}`, which does not exist beside it")
                    continue
            else:
                names = [span]
            for name in names:
                if not SOURCE_NAME.match(name):
                    continue
                local = [p for p in basenames.get(name, []) if not here or p.startswith(here + "/")]
                if not local and name not in basenames:
                    problems.append(f"{md}: names the file `{name}`, which is nowhere in the tree")
    for problem in problems:
        print(problem, file=sys.stderr)
    if problems:
        print(f"check-docs: {len(problems)} name(s) in the documents point at nothing", file=sys.stderr)
        return 1
    print(f"check-docs: every path and target the {len(markdown_files(files))} documents name exists")
    return 0


if __name__ == "__main__":
    sys.exit(main())
