#!/usr/bin/env python3
"""Checks docs/configuration.md against the settings the code reads.

A setting the code reads:
  - in the programs' sources (engine/, launcher/, platform/, rml/, tools/): every
    string literal that is a whole IVN_*/OV_* name (read, handed on or named in
    a table of switches), and every name passed to EnvGet or getenv;
  - in tests/ and bench/: every name passed to EnvGet or EnvInt (the env
    layer's own test names, OV_ENV_*, are scratch values, not settings);
  - in the Python scripts of all of these: every name read from os.environ
    or with getenv;
  - in the CMake files: every option() and every cache variable that is not
    INTERNAL.
The page lists a name when it stands in backquotes in the first cell of a table
row. A listed name the code no longer reads is stale, unless the programs'
sources quote it (an outside variable such as LANG read through a table) or a
script reads it (${NAME...}).

  usage: check_settings.py [REPO_ROOT]
Exit status 0 when the page and the code agree; 1 with the names to add and
remove otherwise.
"""
import os
import re
import sys

CODE_DIRS = ("engine", "launcher", "platform", "rml", "tools")
TEST_DIRS = ("tests", "bench")
SOURCE_SUFFIXES = (".c", ".cc", ".cpp", ".h", ".hpp", ".mm")
SKIP_DIRS = {"node_modules", ".git"}
PAGE = os.path.join("docs", "configuration.md")
SELF_DIR = os.path.join("tests", "docs")

SETTING_LITERAL = re.compile(r'"((?:IVN|OV)_[A-Z0-9_]*[A-Z0-9])"')
READ_CALL = re.compile(r'\b(?:EnvGet|getenv)\s*\(\s*"([A-Za-z_][A-Za-z0-9_]*)"')
TEST_READ_CALL = re.compile(r'\b(?:EnvGet|EnvInt)\s*\(\s*"([A-Za-z_][A-Za-z0-9_]*)"')
PY_READ = re.compile(r'\b(?:environ\.get\(|environ\[|getenv\()\s*["\']([A-Za-z_][A-Za-z0-9_]*)["\']')
ANY_LITERAL = re.compile(r'"([A-Z][A-Z0-9_]*)"')
CMAKE_OPTION = re.compile(r'\boption\s*\(\s*([A-Za-z_][A-Za-z0-9_]*)')
CMAKE_CACHE = re.compile(r'\bset\s*\(\s*([A-Za-z_][A-Za-z0-9_]*)\s[^)]*?\bCACHE\s+([A-Z]+)')
SCRIPT_READ = re.compile(r'\$\{([A-Za-z_][A-Za-z0-9_]*)')
TABLE_NAME = re.compile(r'`([A-Z][A-Z0-9_]*)`')


def walk(root, top, suffixes=None, names=None):
    base = os.path.join(root, top)
    for folder, dirs, files in os.walk(base):
        dirs[:] = sorted(d for d in dirs if d not in SKIP_DIRS and not d.startswith("build"))
        if os.path.relpath(folder, root) == SELF_DIR:
            continue  # these checks' own fixtures name settings that do not exist
        for f in sorted(files):
            if (suffixes and f.endswith(suffixes)) or (names and f in names):
                yield os.path.join(folder, f)


def read(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


def note(found, name, path, text, offset, root):
    if name not in found:
        found[name] = "%s:%d" % (os.path.relpath(path, root), text.count("\n", 0, offset) + 1)


def settings_in_code(root):
    """Name -> the first place that reads it; and the other names the programs quote."""
    found, quoted = {}, set()
    for top in CODE_DIRS:
        for path in walk(root, top, SOURCE_SUFFIXES):
            text = read(path)
            for pattern in (SETTING_LITERAL, READ_CALL):
                for m in pattern.finditer(text):
                    note(found, m.group(1), path, text, m.start(), root)
            quoted.update(ANY_LITERAL.findall(text))
    for top in CODE_DIRS + TEST_DIRS:
        for path in walk(root, top, (".py",)):
            text = read(path)
            for m in PY_READ.finditer(text):
                note(found, m.group(1), path, text, m.start(), root)
    for top in TEST_DIRS:
        for path in walk(root, top, SOURCE_SUFFIXES):
            text = read(path)
            for m in TEST_READ_CALL.finditer(text):
                if not m.group(1).startswith("OV_ENV_"):
                    note(found, m.group(1), path, text, m.start(), root)
    for name, where in build_options(root).items():
        found.setdefault(name, where)
    return found, quoted


def build_options(root):
    """Name -> where it is declared: the CMake options and cache variables."""
    found = {}
    paths = [os.path.join(root, "CMakeLists.txt")]
    for top in CODE_DIRS + TEST_DIRS + ("data", "cmake"):
        paths += walk(root, top, names={"CMakeLists.txt"})
    for path in paths:
        if not os.path.exists(path):
            continue
        text = read(path)
        for m in CMAKE_OPTION.finditer(text):
            note(found, m.group(1), path, text, m.start(), root)
        for m in CMAKE_CACHE.finditer(text):
            if m.group(2) != "INTERNAL":
                note(found, m.group(1), path, text, m.start(), root)
    return found


def script_variables(root):
    names = set()
    scripts = os.path.join(root, "scripts")
    paths = [os.path.join(scripts, f) for f in sorted(os.listdir(scripts))] if os.path.isdir(scripts) else []
    paths.append(os.path.join(root, ".ci", "run"))
    for path in paths:
        if os.path.isfile(path):
            names.update(SCRIPT_READ.findall(read(path)))
    return names


def names_on_page(text):
    names = set()
    for line in text.splitlines():
        if not line.startswith("|") or set(line) <= set("|-: "):
            continue
        first = line.split("|")[1]
        names.update(TABLE_NAME.findall(first))
    return names


def compare(root):
    """(missing, stale): missing maps a name to where the code reads it."""
    found, quoted = settings_in_code(root)
    listed = names_on_page(read(os.path.join(root, PAGE)))
    missing = {n: found[n] for n in found if n not in listed}
    allowed = set(found) | quoted | script_variables(root)
    stale = sorted(n for n in listed if n not in allowed)
    return missing, stale


def main(argv):
    root = os.path.abspath(argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(__file__), "..", ".."))
    missing, stale = compare(root)
    if not missing and not stale:
        print("check_settings: %s lists every setting the code reads" % PAGE)
        return 0
    print("check_settings: %s and the code disagree" % PAGE)
    if missing:
        print("  add a row for each (read by the code, not on the page): " + ", ".join(sorted(missing)))
        for name in sorted(missing):
            print("    %s  (%s)" % (name, missing[name]))
    if stale:
        print("  remove each row (on the page, read nowhere): " + ", ".join(stale))
    return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
