#!/usr/bin/env python3
"""Generates engine/base/char_table_data.cpp: the case pairs and the letter ranges
behind the engine's character tables.

Rerun after changing this script (Debian's unicode-data package provides the
input files):
    python3 tools/unicode/gen_char_tables.py [--ucd /usr/share/unicode] \
        > engine/base/char_table_data.cpp

Case pairs: every one-to-one simple case pair of the Basic Multilingual Plane
whose two characters were both assigned in Unicode 5.1, that is lower's simple
upper-case mapping is upper and upper's simple lower-case mapping is lower.
Characters that share a partner (micro sign, dotless i, Kelvin sign, the
title-case digraphs ...) fail that test and stay unmapped. The list is sorted
by the lower-case unit, so it starts with (a, A).

Letter ranges: the letters and letter numbers of the BMP as Unicode 5.1 had
them, with the Thai vowel and tone marks. The list is kept by hand below: it
differs in detail from what today's general categories give (a few modifier
letters, later recategorisations), and the engine's word rules depend on it.
"""
import argparse
import os
import sys

MAX_AGE = (5, 1)

LETTER_RANGES = """
0041-005A 0061-007A 00AA 00B5 00BA 00C0-00D6 00D8-00F6 00F8-02B8 02BB-02C1
02D0-02D1 02E0-02E4 02EE 0370-0373 0376-0377 037A-037D 0386 0388-038A 038C
038E-03A1 03A3-03F5 03F7-0481 048A-0523 0531-0556 0559 0561-0587 05D0-05EA
05F0-05F2 0621-064A 066E-066F 0671-06D3 06D5 06E5-06E6 06EE-06EF 06FA-06FC
06FF 0710 0712-072F 074D-07A5 07B1 07CA-07EA 07F4-07F5 07FA 0904-0939 093D
0950 0958-0961 0971-0972 097B-097F 0985-098C 098F-0990 0993-09A8 09AA-09B0
09B2 09B6-09B9 09BD 09CE 09DC-09DD 09DF-09E1 09F0-09F1 0A05-0A0A 0A0F-0A10
0A13-0A28 0A2A-0A30 0A32-0A33 0A35-0A36 0A38-0A39 0A59-0A5C 0A5E 0A72-0A74
0A85-0A8D 0A8F-0A91 0A93-0AA8 0AAA-0AB0 0AB2-0AB3 0AB5-0AB9 0ABD 0AD0
0AE0-0AE1 0B05-0B0C 0B0F-0B10 0B13-0B28 0B2A-0B30 0B32-0B33 0B35-0B39 0B3D
0B5C-0B5D 0B5F-0B61 0B71 0B83 0B85-0B8A 0B8E-0B90 0B92-0B95 0B99-0B9A 0B9C
0B9E-0B9F 0BA3-0BA4 0BA8-0BAA 0BAE-0BB9 0BD0 0C05-0C0C 0C0E-0C10 0C12-0C28
0C2A-0C33 0C35-0C39 0C3D 0C58-0C59 0C60-0C61 0C85-0C8C 0C8E-0C90 0C92-0CA8
0CAA-0CB3 0CB5-0CB9 0CBD 0CDE 0CE0-0CE1 0D05-0D0C 0D0E-0D10 0D12-0D28
0D2A-0D39 0D3D 0D60-0D61 0D7A-0D7F 0D85-0D96 0D9A-0DB1 0DB3-0DBB 0DBD
0DC0-0DC6 0E01-0E3A 0E40-0E4E 0E81-0E82 0E84 0E87-0E88 0E8A 0E8D 0E94-0E97
0E99-0E9F 0EA1-0EA3 0EA5 0EA7 0EAA-0EAB 0EAD-0EB0 0EB2-0EB3 0EBD 0EC0-0EC4
0EC6 0EDC-0EDD 0F00 0F40-0F47 0F49-0F6C 0F88-0F8B 1000-102A 103F 1050-1055
105A-105D 1061 1065-1066 106E-1070 1075-1081 108E 10A0-10C5 10D0-10FA 10FC
1100-1159 115F-11A2 11A8-11F9 1200-1248 124A-124D 1250-1256 1258 125A-125D
1260-1288 128A-128D 1290-12B0 12B2-12B5 12B8-12BE 12C0 12C2-12C5 12C8-12D6
12D8-1310 1312-1315 1318-135A 1380-138F 13A0-13F4 1401-166C 166F-1676
1681-169A 16A0-16EA 16EE-16F0 1700-170C 170E-1711 1720-1731 1740-1751
1760-176C 176E-1770 1780-17B3 17D7 17DC 1820-1877 1880-18A8 18AA 1900-191C
1950-196D 1970-1974 1980-19A9 19C1-19C7 1A00-1A16 1B05-1B33 1B45-1B4B
1B83-1BA0 1BAE-1BAF 1C00-1C23 1C4D-1C4F 1C5A-1C7D 1D00-1DBF 1E00-1F15
1F18-1F1D 1F20-1F45 1F48-1F4D 1F50-1F57 1F59 1F5B 1F5D 1F5F-1F7D 1F80-1FB4
1FB6-1FBC 1FBE 1FC2-1FC4 1FC6-1FCC 1FD0-1FD3 1FD6-1FDB 1FE0-1FEC 1FF2-1FF4
1FF6-1FFC 2071 207F 2090-2094 2102 2107 210A-2113 2115 2119-211D 2124 2126
2128 212A-212D 212F-2139 213C-213F 2145-2149 214E 2160-2188 2C00-2C2E
2C30-2C5E 2C60-2C6F 2C71-2C7D 2C80-2CE4 2D00-2D25 2D30-2D65 2D6F 2D80-2D96
2DA0-2DA6 2DA8-2DAE 2DB0-2DB6 2DB8-2DBE 2DC0-2DC6 2DC8-2DCE 2DD0-2DD6
2DD8-2DDE 3005-3007 3021-3029 3031-3035 3038-303C 3041-3096 309D-309F
30A1-30FA 30FC-30FF 3105-312D 3131-318E 31A0-31B7 31F0-31FF 3400-4DB5
4E00-9FC3 A000-A48C A500-A60C A610-A61F A62A-A62B A640-A65F A662-A66E
A680-A697 A722-A787 A78B-A78C A7FB-A801 A803-A805 A807-A80A A80C-A822
A840-A873 A882-A8B3 A90A-A925 A930-A946 AA00-AA28 AA40-AA42 AA44-AA4B
AC00-D7A3 F900-FA2D FA30-FA6A FA70-FAD9 FB00-FB06 FB13-FB17 FB1D FB1F-FB28
FB2A-FB36 FB38-FB3C FB3E FB40-FB41 FB43-FB44 FB46-FBB1 FBD3-FD3D FD50-FD8F
FD92-FDC7 FDF0-FDFB FE70-FE74 FE76-FEFC FF21-FF3A FF41-FF5A FF66-FFBE
FFC2-FFC7 FFCA-FFCF FFD2-FFD7 FFDA-FFDC
"""

# Characters that must not take part in any pair (each shares a partner).
SHARED_PARTNER = [0x00B5, 0x0131, 0x0130, 0x017F, 0x03C2, 0x03D0, 0x03D1, 0x03D5,
                  0x03D6, 0x03F0, 0x03F1, 0x03F5, 0x03F4, 0x0345, 0x1E9B, 0x1FBE,
                  0x01C5, 0x01C8, 0x01CB, 0x01F2, 0x212A, 0x212B, 0x2126]
EXPECTED_PAIRS = 973
EXPECTED_RANGES = 328
EXPECTED_LETTER_UNITS = 47717


def code_range(text):
    first, _, last = text.partition("..")
    return int(first, 16), int(last or first, 16)


def read_ages(path):
    ages = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#")[0].strip()
            if not line:
                continue
            codes, version = (x.strip() for x in line.split(";"))
            first, last = code_range(codes)
            age = tuple(int(x) for x in version.split("."))
            for c in range(first, min(last, 0xFFFF) + 1):
                ages[c] = age
    return ages


def read_case_maps(path):
    upper, lower = {}, {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            fields = line.split(";")
            c = int(fields[0], 16)
            if fields[12]:
                upper[c] = int(fields[12], 16)
            if fields[13]:
                lower[c] = int(fields[13], 16)
    return upper, lower


def case_pairs(ucd):
    ages = read_ages(os.path.join(ucd, "DerivedAge.txt"))
    upper, lower = read_case_maps(os.path.join(ucd, "UnicodeData.txt"))

    def known(c):
        return c <= 0xFFFF and ages.get(c, (99,)) <= MAX_AGE

    pairs = sorted((lo, up) for lo, up in upper.items()
                   if known(lo) and known(up) and lower.get(up) == lo)
    check(len(pairs) == EXPECTED_PAIRS, f"{len(pairs)} case pairs")
    check(pairs[:26] == [(ord("a") + i, ord("A") + i) for i in range(26)],
          "Basic Latin pairs first")
    check(pairs[56] == (0x00FF, 0x0178), "pair 57 is (U+00FF, U+0178)")
    used = {c for pair in pairs for c in pair}
    check(not used & set(SHARED_PARTNER), "shared-partner characters excluded")
    check(0x009F not in used, "no control code in a pair")
    return pairs


def letter_ranges():
    ranges = [code_range(t.replace("-", "..")) for t in LETTER_RANGES.split()]
    check(len(ranges) == EXPECTED_RANGES, f"{len(ranges)} letter ranges")
    check(all(a <= b for a, b in ranges), "ranges well formed")
    check(all(ranges[i][1] < ranges[i + 1][0] - 1 for i in range(len(ranges) - 1)),
          "ranges ascending and apart")
    units = sum(b - a + 1 for a, b in ranges)
    check(units == EXPECTED_LETTER_UNITS, f"{units} letter units")
    return ranges


def check(ok, what):
    if not ok:
        sys.exit(f"gen_char_tables: check failed: {what}")


def rows(items, per_line):
    for i in range(0, len(items), per_line):
        yield "    " + " ".join(items[i:i + per_line])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--ucd", default="/usr/share/unicode",
                        help="folder with UnicodeData.txt and DerivedAge.txt (default: %(default)s)")
    ucd = parser.parse_args().ucd

    pairs = case_pairs(ucd)
    ranges = letter_ranges()
    out = [
        "// Generated by tools/unicode/gen_char_tables.py; do not edit.",
        "// Case pairs (lower, upper) and letter ranges (first, last) of the character tables.",
        '#include "engine/base/char_table.h"',
        "",
        "namespace OV {",
        "",
        "const CasePair CasePairs[CasePairCount] = {",
        *rows([f"{{0x{a:04X}, 0x{b:04X}}}," for a, b in pairs], 5),
        "};",
        "",
        "const CharRange LetterRanges[LetterRangeCount] = {",
        *rows([f"{{0x{a:04X}, 0x{b:04X}}}," for a, b in ranges], 5),
        "};",
        "",
        "}  // namespace OV",
    ]
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
