#!/usr/bin/python3
"""Turns one face of a font package (its WOFF file) into a TrueType file.

    display_face.py PACKAGE_DIR SUBSET WEIGHT STYLE OUT.ttf

PACKAGE_DIR is the installed package (node_modules/@fontsource/NAME): its
metadata.json names the family, files/ holds ID-SUBSET-WEIGHT-STYLE.woff.
SUBSET is the package's subset (latin, ...), WEIGHT the CSS weight (100-900),
STYLE normal or italic; none has a default. The outlines and tables stay as
they are; only the container changes. Where the face's own family name carries
the weight ("Cormorant Garamond SemiBold"), the typographic family and
subfamily names (IDs 16 and 17) are added, so the face is known by the family
that style sheets name, as the package's own CSS does.
Needs fontTools (Debian's python3-fonttools).
"""
import json
import os
import sys

WEIGHT_NAMES = {100: "Thin", 200: "ExtraLight", 300: "Light", 400: "Regular", 500: "Medium",
                600: "SemiBold", 700: "Bold", 800: "ExtraBold", 900: "Black"}


USAGE = "usage: display_face.py PACKAGE_DIR SUBSET WEIGHT STYLE OUT.ttf\n\n" + __doc__


def main(argv):
    if any(a in ("--help", "-h") for a in argv[1:]):
        sys.stdout.write(USAGE)
        return 0
    if len(argv) != 6 or any(a.startswith("-") for a in argv[1:]):
        reason = "it takes no options" if len(argv) == 6 else "five arguments are needed"
        sys.stderr.write(f"display_face.py: {reason}\n{USAGE}")
        return 2
    from fontTools.ttLib import TTFont  # only once the arguments are taken: --help needs no fontTools

    package, subset, weight, style, out = argv[1:]
    with open(os.path.join(package, "metadata.json"), encoding="utf-8") as f:
        metadata = json.load(f)
    source = os.path.join(package, "files", f"{metadata['id']}-{subset}-{weight}-{style}.woff")
    font = TTFont(source)
    font.flavor = None
    name = font["name"]
    family = metadata["family"]
    if name.getDebugName(1) != family:
        subfamily = WEIGHT_NAMES.get(int(weight), weight) + (" Italic" if style == "italic" else "")
        name.setName(family, 16, 3, 1, 0x409)
        name.setName(subfamily, 17, 3, 1, 0x409)
    font.save(out)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
