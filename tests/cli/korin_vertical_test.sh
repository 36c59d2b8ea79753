#!/usr/bin/env bash
# 縦書き and ぶら下げ as korin-print and the korin-grid filter print them, read back from the
# PDF: glyphs and their positions with `mutool trace` (device pixels at 360 dpi, y down to
# the baseline), the grid's squares probed in the rendered page, and the filter's pages
# against korin-print's. Usage: korin_vertical_test.sh PATH/TO/korin-print PATH/TO/korin-grid
# FOLDER/OF/TEST/FONTS
set -uo pipefail
# Messages in English (the C locale's).
unset LANG LANGUAGE
export LC_ALL=C.UTF-8
kp=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
grid=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }
expect() { # NAME ACTUAL WANTED
    [ "$2" = "$3" ] || fail "$1: got '$2', wanted '$3'"
}
# One line per glyph drawn: character, glyph id, x, y.
glyphs() {
    mutool trace "$1" 2>/dev/null |
        sed -n 's/.*<g unicode="\([^"]*\)" glyph="\([0-9]*\)" x="\([-0-9.]*\)" y="\([-0-9.]*\)".*/\1 \2 \3 \4/p'
}
glyph() { # PDF CHARACTER [N]: the Nth glyph of the character (1 unless given)
    glyphs "$1" | awk -v c="$2" -v n="${3:-1}" '$1 == c && ++k == n {print; exit}'
}
# The outline of a character's glyph as drawn (its Nth, 1 unless given): the id mutool trace
# names, looked up in the font program the file embeds (its one font). Subsets are
# renumbered, so two files' ids say nothing of each other; their outlines do.
shape() { # PDF CHARACTER [N]
    local dir=$work/fonts-$(basename "$1" .pdf)
    [ -d "$dir" ] || (mkdir -p "$dir" && cd "$dir" && timeout 60 mutool extract "$1" > /dev/null 2>&1)
    timeout 60 /usr/bin/python3 - "$dir" "$(glyph "$1" "$2" "${3:-1}" | cut -d' ' -f2)" <<'PY'
import glob, sys
from fontTools.pens.recordingPen import RecordingPen
from fontTools.ttLib import TTFont
from fontTools.cffLib import CFFFontSet
folder, gid = sys.argv[1], sys.argv[2]
if not gid:
    sys.exit("no glyph")
pen = RecordingPen()
for path in glob.glob(folder + "/font-*"):
    if path.endswith(".ttf"):
        font = TTFont(path)
        font.getGlyphSet()[font.getGlyphOrder()[int(gid)]].draw(pen)
    else:  # a bare CID-keyed CFF font, whose glyphs mutool names by CID
        cff = CFFFontSet()
        cff.decompile(open(path, "rb"), None)
        cff[cff.fontNames[0]].CharStrings["cid%05d" % int(gid)].draw(pen)
print(pen.value)
PY
}
pages() { pdfinfo "$1" | awk '/^Pages:/ {print $2}'; }
: > "$work/builtin.ini"
print() { "$kp" --settings="$work/builtin.ini" --font=IPAMincho "$@"; }

printf '「猫」、。ー\n12AB\n' > "$work/forms.txt"
print --vertical "$work/forms.txt" -o "$work/v.pdf" || fail "vertical print"
print "$work/forms.txt" -o "$work/h.pdf" || fail "horizontal print"

# The font's vertical forms stand in for 「 」 、 。 ー; a kanji has none and stays itself.
for c in 「 」 、 。 ー; do
    v=$(shape "$work/v.pdf" "$c")
    h=$(shape "$work/h.pdf" "$c")
    [ -n "$v" ] && [ -n "$h" ] && [ "$v" != "$h" ] || fail "vertical form of $c: the horizontal outline"
done
v=$(shape "$work/v.pdf" 猫)
[ -n "$v" ] && [ "$v" = "$(shape "$work/h.pdf" 猫)" ] || fail "kanji glyph: not its horizontal outline"

# Positions: the first line is the rightmost column (A4 portrait, 2975 px wide, margins
# 20 / 15: its right edge at 2677 px), read downwards; the second stands one line pitch to
# its left, with "12" side by side in one square and "AB" in the next.
read -r _ _ x1 y1 < <(glyph "$work/v.pdf" 「)
read -r _ _ x2 y2 < <(glyph "$work/v.pdf" 猫)
read -r _ _ xa ya < <(glyph "$work/v.pdf" 1)
read -r _ _ xb yb < <(glyph "$work/v.pdf" 2)
read -r _ _ xc yc < <(glyph "$work/v.pdf" A)
awk -v x="$x1" 'BEGIN { exit !(x > 2560 && x < 2620) }' || fail "first column at x $x1"
expect "one column" "$x2" "$x1"
awk -v a="$y1" -v b="$y2" 'BEGIN { exit !(b - a > 60) }' || fail "down the column: $y1 then $y2"
awk -v a="$x1" -v b="$xa" 'BEGIN { exit !(a - b > 50) }' || fail "second column at $xa, first $x1"
expect "縦中横 pair on one line" "$yb" "$ya"
awk -v a="$xa" -v b="$xb" 'BEGIN { exit !(b - a > 25 && b - a < 35) }' ||
    fail "縦中横: 1 at $xa, 2 at $xb"
expect "next pair in its column" "$xc" "$xa"
awk -v a="$ya" -v b="$yc" 'BEGIN { exit !(b - a > 60) }' || fail "AB below 12: $ya, $yc"
# The text still reads as the characters printed, the vertical forms included.
expect "text of the vertical forms" "$(pdftotext "$work/v.pdf" - | tr -d '\n ' | grep -o '[「」、。ー]' | tr -d '\n')" \
    "「」、。ー"

# A face with no vertical forms is named once.
printf 'AB12「猫」\nCD\n' > "$work/latin.txt"
err=$("$kp" --settings="$work/builtin.ini" --vertical --font="DejaVu Sans" "$work/latin.txt" \
    -o "$work/latin.pdf" 2>&1)
expect "no vertical forms" "$err" \
    'korin-print: warning: font "DejaVuSans" has no vertical forms; its brackets and long marks are printed turned'
expect "no warning horizontally" "$("$kp" --settings="$work/builtin.ini" --font="DejaVu Sans" \
    "$work/latin.txt" -o "$work/latin-h.pdf" 2>&1)" ""

# Its brackets and long marks are its horizontal glyphs turned a quarter clockwise: the
# test face (the build's tests/fonts, made with no vertical forms at all) told once in
# two columns, its 「」ー（） turned in MuPDF's text matrix and 猫 upright, the filter's
# pages korin-print's.
{
    echo '<?xml version="1.0"?><!DOCTYPE fontconfig SYSTEM "fonts.dtd"><fontconfig>'
    echo '<include ignore_missing="yes">/etc/fonts/fonts.conf</include>'
    echo "<dir>$(cd "$3" && pwd)</dir><cachedir>$work/fc-cache</cachedir></fontconfig>"
} > "$work/yoko.conf"
printf '「猫」ー\n（猫）\n' > "$work/yoko.txt"
err=$(FONTCONFIG_FILE="$work/yoko.conf" "$kp" --settings="$work/builtin.ini" --vertical \
    --font="Korin Yoko Test" "$work/yoko.txt" -o "$work/yoko.pdf" 2>&1)
expect "turned marks told once" "$err" \
    'korin-print: warning: font "KorinYokoTest-Regular" has no vertical forms; its brackets and long marks are printed turned'
expect "told in Japanese" "$(FONTCONFIG_FILE="$work/yoko.conf" LANGUAGE=ja "$kp" \
    --settings="$work/builtin.ini" --vertical --font="Korin Yoko Test" "$work/yoko.txt" \
    -o "$work/yoko-ja.pdf" 2>&1)" \
    'korin-print: 警告: フォント「KorinYokoTest-Regular」には縦書き字形がないため、括弧や長音記号は横書きの字形を回して印刷します'
standing() { # PDF: each glyph, turned or upright by the text matrix of its span
    mutool trace "$1" 2>/dev/null | awk '
        /<span / { turned = ($0 ~ /trm="0 /) }
        /<g / { match($0, /unicode="[^"]*"/); printf "%s%s ", substr($0, RSTART + 9, RLENGTH - 10),
                turned ? "turned" : "upright" }'
}
expect "turned in korin-print" "$(standing "$work/yoko.pdf")" \
    "「turned 猫upright 」turned ーturned （turned 猫upright ）turned "
FONTCONFIG_FILE="$work/yoko.conf" "$grid" 1 alice yoko 1 \
    "korin-vertical korin-font='Korin Yoko Test'" "$work/yoko.txt" > "$work/yoko-filter.pdf" \
    2>/dev/null || fail "filter with the test face: status $?"
[ -s "$work/yoko-filter.pdf" ] && [ "$(glyphs "$work/yoko-filter.pdf")" = "$(glyphs "$work/yoko.pdf")" ] ||
    fail "filter: not korin-print's turned marks"

# ぶら下げ: a 。 that would begin a line hangs below the last square of the line before,
# in both orientations; --verbose says how many lines it changed; the page count holds.
printf '一二三四五六七八九十一二三四五六七八九十。次\n' > "$work/hang.txt"
hang=(--columns=40 --lines=20 "$work/hang.txt")
print --vertical "${hang[@]}" -o "$work/nohang.pdf"
err=$(print --vertical --burasage --verbose "${hang[@]}" -o "$work/hang.pdf" 2>&1)
expect "verbose count" "$err" "korin-print: $work/hang.txt: lines ending with a hanging mark (burasage): 1"
read -r _ _ xk yk < <(glyph "$work/hang.pdf" 十 2)
read -r _ _ xm ym < <(glyph "$work/hang.pdf" 。)
read -r _ _ xn yn < <(glyph "$work/hang.pdf" 次)
read -r _ _ xo _ < <(glyph "$work/nohang.pdf" 。)
read -r _ _ xf yf < <(glyph "$work/hang.pdf" 一)
expect "hung mark in the column" "$xm" "$xk"
awk -v a="$yk" -v b="$ym" 'BEGIN { exit !(b > a) }' || fail "hung mark below the last square"
[ "$xo" != "$xk" ] || fail "without ぶら下げ the mark begins the next column"
expect "next column starts at the top" "$yn" "$yf"
print --burasage "${hang[@]}" -o "$work/hang-h.pdf"
expect "horizontal hang: the mark's line" "$(glyph "$work/hang-h.pdf" 。 | cut -d' ' -f4)" \
    "$(glyph "$work/hang-h.pdf" 一 | cut -d' ' -f4)"

# Rendered: squares one per cell, a 20 × 20 manuscript page on A4 landscape (squares
# 8.65 mm a side, columns 10 mm apart, the most the line pitch holds). A pixel row through
# the first squares crosses the left and right edge of the square in each column; a pixel
# column through the first column crosses the 21 edges of its 20 squares; the rightmost
# edge is near the text area's (3912 px; the square stands centred in the 10 mm column).
print --vertical --landscape --grid-lines=0000FF --columns=40 --lines=20 "$work/forms.txt" \
    -o "$work/sq.pdf"
read -r _ _ gx gy < <(glyph "$work/sq.pdf" 猫)
blue_runs() { # PDF X Y W H: the blue runs along the strip, and where the last one ends
    pdftoppm -r 360 -f 1 -l 1 -x "$2" -y "$3" -W "$4" -H "$5" "$1" "$work/strip"
    tail -c $(($4 * $5 * 3)) "$work/strip-1.ppm" | od -An -tu1 -v -w3 |
        awk '{ b = ($3 > 150 && $1 < 120); if (b && !in_) { n++ } if (b) last = NR; in_ = b }
             END { print n + 0, last + 0 }'
}
gy=${gy%.*}
gx=${gx%.*}
read -r across right < <(blue_runs "$work/sq.pdf" 0 $((gy - 20)) 4210 1)
expect "square edges across the page" "$across" 40
awk -v r="$right" 'BEGIN { exit !(r > 3880 && r < 3915) }' || fail "rightmost square edge at $right"
read -r down _ < <(blue_runs "$work/sq.pdf" $((gx + 30)) 0 1 2975)
expect "square edges down a column" "$down" 21

# The filter prints the same pages for its korin-vertical and korin-burasage.
"$grid" 1 alice hang 1 "korin-vertical korin-burasage korin-columns=40 korin-lines=20 korin-font=IPAMincho" \
    "$work/hang.txt" > "$work/filter.pdf" 2>/dev/null || fail "filter: status $?"
print --vertical --burasage "${hang[@]}" -o "$work/own.pdf"
[ -s "$work/filter.pdf" ] && [ "$(glyphs "$work/filter.pdf")" = "$(glyphs "$work/own.pdf")" ] ||
    fail "filter: not korin-print's vertical pages"
expect "filter pages" "$(pages "$work/filter.pdf")" "$(pages "$work/own.pdf")"

# Both off, by option or by the settings file, the PDF is the one printed without them
# (all but the file identifier, which holds the moment it was made).
same_pdf() { cmp -s <(grep -av '/ID\[' "$1") <(grep -av '/ID\[' "$2"); }
mkdir "$work/a" "$work/b" "$work/c"
printf '[Print]\nVertical=0\nBurasage=0\n' > "$work/off.ini"
print "${hang[@]}" -o "$work/a/p.pdf"
print --no-vertical --no-burasage "${hang[@]}" -o "$work/b/p.pdf"
"$kp" --settings="$work/off.ini" --font=IPAMincho "${hang[@]}" -o "$work/c/p.pdf"
same_pdf "$work/a/p.pdf" "$work/b/p.pdf" || fail "--no-vertical --no-burasage changed the PDF"
same_pdf "$work/a/p.pdf" "$work/c/p.pdf" || fail "Vertical=0 Burasage=0 changed the PDF"
# And the settings file's switches are read.
printf '[Print]\nVertical=1\nBurasage=1\n' > "$work/on.ini"
mkdir "$work/d"
"$kp" --settings="$work/on.ini" --font=IPAMincho "${hang[@]}" -o "$work/d/p.pdf"
[ "$(glyphs "$work/d/p.pdf")" = "$(glyphs "$work/hang.pdf")" ] || fail "Vertical=1 Burasage=1 not read"

[ $fails -eq 0 ] && echo "all vertical checks passed"
exit $fails
