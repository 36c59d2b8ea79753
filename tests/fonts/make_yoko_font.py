#!/usr/bin/python3
"""Writes "Korin Yoko Test", a TrueType face with a few Japanese marks and no vertical
forms (no GSUB at all), the kind of face whose brackets and long marks vertical printing
turns itself. Every glyph is a few rectangles, so a rendered page shows at a glance which
way one stands: ー is a bar across its em box, 「 a stroke down its right side with a foot
to the right at the top. Usage: make_yoko_font.py OUT.ttf"""
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen

# Character: advance, rectangles (x0, y0, x1, y1) in a 1000-unit em whose box runs from
# the descender (-120) to the ascender (880): its middle is at y 380.
GLYPHS = {
    "ー": (1000, [(100, 340, 900, 420)]),
    "「": (1000, [(600, 200, 680, 820), (600, 740, 900, 820)]),
    "」": (1000, [(320, -60, 400, 560), (100, -60, 400, 20)]),
    "（": (1000, [(700, -60, 780, 820)]),
    "）": (1000, [(220, -60, 300, 820)]),
    "…": (1000, [(120, 340, 220, 420), (450, 340, 550, 420), (780, 340, 880, 420)]),
    "猫": (1000, [(100, -40, 900, 40), (100, 720, 900, 800), (100, -40, 180, 800),
                 (820, -40, 900, 800), (460, -40, 540, 800)]),
    "A": (500, [(100, 0, 400, 700)]),
    "1": (500, [(220, 0, 300, 700)]),
}


def main(out):
    names = [".notdef"] + ["g%04X" % ord(c) for c in GLYPHS]
    fb = FontBuilder(1000, isTTF=True)
    fb.setupGlyphOrder(names)
    fb.setupCharacterMap({ord(c): "g%04X" % ord(c) for c in GLYPHS})
    glyphs, metrics = {}, {}
    pen = TTGlyphPen(None)
    pen.moveTo((100, 0))
    pen.lineTo((100, 700))
    pen.lineTo((400, 700))
    pen.lineTo((400, 0))
    pen.closePath()
    glyphs[".notdef"], metrics[".notdef"] = pen.glyph(), (500, 100)
    for c, (advance, rects) in GLYPHS.items():
        pen = TTGlyphPen(None)
        for x0, y0, x1, y1 in rects:  # clockwise: TrueType's filled direction
            pen.moveTo((x0, y0))
            pen.lineTo((x0, y1))
            pen.lineTo((x1, y1))
            pen.lineTo((x1, y0))
            pen.closePath()
        name = "g%04X" % ord(c)
        glyphs[name] = pen.glyph()
        metrics[name] = (advance, min(r[0] for r in rects))
    fb.setupGlyf(glyphs)
    fb.setupHorizontalMetrics(metrics)
    fb.setupHorizontalHeader(ascent=880, descent=-120)
    fb.setupNameTable({"familyName": "Korin Yoko Test", "styleName": "Regular",
                       "psName": "KorinYokoTest-Regular"})
    fb.setupOS2(sTypoAscender=880, sTypoDescender=-120, sTypoLineGap=0, usWinAscent=880,
                usWinDescent=120, fsType=0, ulCodePageRange1=1 << 17)
    fb.setupPost()
    fb.save(out)


if __name__ == "__main__":
    main(sys.argv[1])
