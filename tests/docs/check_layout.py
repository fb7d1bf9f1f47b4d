#!/usr/bin/env python3
"""Checks the layout lists of README.md and docs/layout.md against the CMake
files: every folder they list exists, every library of platform/, engine/,
rml/ and launcher/ falls under a listed folder, and every library links only
libraries listed at or above its own folder ("dependencies point down").

A page lists a folder with a line that starts "- `folder/`" (the README) or
"**`folder/`**" (docs/layout.md); a library belongs to the longest listed
folder its CMakeLists.txt lies in.

  usage: check_layout.py [REPO_ROOT]
Exit status 0 when both pages agree with the build; 1 with each problem.
"""
import os
import re
import sys

PAGES = ("README.md", os.path.join("docs", "layout.md"))
LIBRARY_TOPS = ("platform", "engine", "rml", "launcher")
ENTRY = re.compile(r"^(?:- `|\*\*`)([a-z][\w/-]*)/`", re.M)
TARGET = re.compile(r"\badd_(?:library|executable)\s*\(\s*([\w-]+)")
LINKS = re.compile(r"\btarget_link_libraries\s*\(\s*([\w-]+)([^)]*)\)", re.S)


def libraries(root):
    """(target -> folder, target -> the targets it links)."""
    folder_of, links = {}, {}
    texts = []
    for top in LIBRARY_TOPS:
        for folder, dirs, files in os.walk(os.path.join(root, top)):
            dirs[:] = sorted(dirs)
            if "CMakeLists.txt" in files:
                with open(os.path.join(folder, "CMakeLists.txt"), encoding="utf-8") as f:
                    text = f.read()
                rel = os.path.relpath(folder, root).replace(os.sep, "/")
                for name in TARGET.findall(text):
                    folder_of[name] = rel
                texts.append(text)
    for text in texts:
        for name, rest in LINKS.findall(text):
            links.setdefault(name, set()).update(rest.split())
    for name in links:
        links[name] = {t for t in links[name] if t in folder_of and t != name}
    return folder_of, links


def problems(root, page, text):
    listed = ENTRY.findall(text)
    out = ["%s lists %s/, which does not exist" % (page, f) for f in listed if not os.path.isdir(os.path.join(root, f))]
    folder_of, links = libraries(root)

    def entry(target):
        folder = folder_of[target]
        best = None
        for i, f in enumerate(listed):
            if (folder == f or folder.startswith(f + "/")) and (best is None or len(f) > len(listed[best])):
                best = i
        return best

    for target in sorted(folder_of):
        here = entry(target)
        if here is None:
            out.append("%s does not list %s/ (library %s)" % (page, folder_of[target], target))
            continue
        for dep in sorted(links.get(target, ())):
            there = entry(dep)
            if there is not None and there > here:
                out.append("%s: %s (%s/) links %s of %s/, listed below it" %
                           (page, target, listed[here], dep, listed[there]))
    return out


def main(argv):
    root = os.path.abspath(argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(__file__), "..", ".."))
    found = []
    for page in PAGES:
        with open(os.path.join(root, page), encoding="utf-8") as f:
            found += problems(root, page, f.read())
    for p in found:
        print("FAIL " + p)
    print("check_layout: %d problems" % len(found))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
