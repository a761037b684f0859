#!/usr/bin/python3
"""Makes the figures font: Inter's tabular digits and the punctuation that goes with them,
mapped to the ordinary characters, and nothing else.

Qt 6.4 can't ask a font for its tabular figures, so a text that wants numbers that hold
still names this face first and Inter second: the digits come from here, every other
character from Inter itself, in the same design and metrics.

    make_figures.py INTER_DIR OUT_DIR

Run by hand (with Debian's python3-fonttools) when the Inter the application runs with
changes; the results are kept beside this script.
"""
import os
import sys

from fontTools import subset
from fontTools.ttLib import TTFont

FAMILY = "Pello Figures"
WEIGHTS = {"Regular": "Regular", "SemiBold": "SemiBold"}


def tabular_map(font):
    """Character -> glyph of Inter's 'tnum' feature, for the characters it changes."""
    gsub = font["GSUB"].table
    lookups = set()
    for record in gsub.FeatureList.FeatureRecord:
        if record.FeatureTag == "tnum":
            lookups.update(record.Feature.LookupListIndex)
    substitutes = {}
    for index in lookups:
        for table in gsub.LookupList.Lookup[index].SubTable:
            table = getattr(table, "ExtSubTable", table)
            substitutes.update(table.mapping)
    return {code: substitutes[glyph] for code, glyph in font.getBestCmap().items()
            if glyph in substitutes and code < 0xE000}


def make(source, target, style):
    font = TTFont(source)
    mapping = tabular_map(font)
    if not any(0x30 <= code <= 0x39 for code in mapping):
        sys.exit(f"{source}: no tabular digits")
    for table in font["cmap"].tables:
        if table.isUnicode():
            table.cmap = dict(mapping)
    options = subset.Options()
    options.layout_features = []
    options.name_IDs = ["*"]
    options.notdef_outline = True
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=mapping.keys())
    subsetter.subset(font)
    # A few of Inter's tabular digits are a unit or three narrower than the rest (the 4 of
    # the semibold face): every digit gets the widest one's advance, so ten of any digit
    # measure the same.
    cmap = font.getBestCmap()
    metrics = font["hmtx"].metrics
    digits = [cmap[code] for code in range(0x30, 0x3A)]
    widest = max(metrics[glyph][0] for glyph in digits)
    for glyph in digits:
        metrics[glyph] = (widest, metrics[glyph][1])
    # One family whose two faces differ by weight, as Qt matches them.
    names = font["name"]
    full = f"{FAMILY} {style}"
    postscript = f"{FAMILY.replace(' ', '')}-{style}"
    values = {1: FAMILY, 2: style, 3: postscript, 4: full, 6: postscript}
    names.names = [record for record in names.names if record.nameID not in (16, 17)]
    for record in names.names:
        if record.nameID in values:
            names.setName(values[record.nameID], record.nameID, record.platformID,
                          record.platEncID, record.langID)
    if "CFF " in font:
        cff = font["CFF "].cff
        cff.fontNames = [postscript]
        top = cff.topDictIndex[0]
        top.FamilyName = FAMILY
        top.FullName = full
    font.save(target)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    inter, out = sys.argv[1], sys.argv[2]
    for style in WEIGHTS:
        make(os.path.join(inter, f"Inter-{style}.otf"),
             os.path.join(out, f"PelloFigures-{style}.otf"), style)


if __name__ == "__main__":
    main()
