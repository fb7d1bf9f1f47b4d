#!/usr/bin/env python3
"""Checks the links between README.md and docs/*.md: every relative link
names a file of the repository, and every "#anchor" a heading of its page
(anchors as the usual Markdown renderers make them: lower case, punctuation
dropped, spaces as hyphens).

  usage: check_links.py [REPO_ROOT]
Exit status 0 when every link leads somewhere; 1 with each broken one.
"""
import os
import re
import sys

LINK = re.compile(r"!?\[[^\]]*\]\(([^)\s]+)\)")
HEADING = re.compile(r"^#{1,6}\s+(.*?)\s*#*\s*$", re.M)
FENCE = re.compile(r"^```.*?^```", re.S | re.M)


def anchor(heading):
    text = re.sub(r"[`*_]", "", heading).strip().lower()
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def anchors_of(path):
    with open(path, encoding="utf-8") as f:
        text = FENCE.sub("", f.read())
    return {anchor(h) for h in HEADING.findall(text)}


def pages(root):
    found = ["README.md"] if os.path.exists(os.path.join(root, "README.md")) else []
    docs = os.path.join(root, "docs")
    if os.path.isdir(docs):
        found += sorted(os.path.join("docs", f) for f in os.listdir(docs) if f.endswith(".md"))
    return found


def broken(root):
    out = []
    for page in pages(root):
        with open(os.path.join(root, page), encoding="utf-8") as f:
            text = FENCE.sub("", f.read())
        for target in LINK.findall(text):
            if re.match(r"^[a-z]+:", target):
                continue  # outside the repository
            path, _, fragment = target.partition("#")
            full = os.path.normpath(os.path.join(root, os.path.dirname(page), path)) if path else os.path.join(root, page)
            if not os.path.exists(full):
                out.append("%s: %s leads to no file" % (page, target))
            elif fragment and full.endswith(".md") and fragment not in anchors_of(full):
                out.append("%s: %s names no heading of %s" % (page, target, os.path.relpath(full, root)))
    return out


def main(argv):
    root = os.path.abspath(argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(__file__), "..", ".."))
    found = broken(root)
    for b in found:
        print("FAIL " + b)
    print("check_links: %d broken links" % len(found))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
