#!/usr/bin/env bash
# korin-print's fonts as other readers than poppler see them, each case on a private
# fontconfig set-up holding only its fonts: CFF subsets (CID-keyed with CIDs that are not
# the glyph ids, and name-keyed) draw the same in poppler and MuPDF; a character the chosen
# face lacks comes from a Japanese face, not a Chinese one ranked first; a user-defined
# character never comes from another face's private glyphs; every reader (poppler, MuPDF,
# Ghostscript, pypdf) copies out the original characters, placeholders included; a damaged
# font is dropped with a warning naming its file; a machine without Japanese fonts says
# what it printed as 〓 and what to install.
# Usage: korin_print_fonts_test.sh PATH/TO/korin-print
set -uo pipefail
# Messages in English (the C locale's) unless a run says LANGUAGE=ja.
unset LANG LANGUAGE
export LC_ALL=C.UTF-8
kp=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
py=/usr/bin/python3 # Debian's, with fontTools and pypdf
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }
: > "$work/korin.ini"

# fontconfig set-up NAME DIR-OR-FILE...: only the given folders and font files.
setup() {
    local name=$1 extra=""
    shift
    mkdir -p "$work/$name"
    {
        echo '<?xml version="1.0"?><!DOCTYPE fontconfig SYSTEM "fonts.dtd"><fontconfig>'
        for d in "$@"; do
            case $d in
            '<'*) echo "$d" ;;
            *) echo "<dir>$d</dir>" ;;
            esac
        done
        echo "<cachedir>$work/cache</cachedir></fontconfig>"
    } > "$work/$name/fonts.conf"
}
# print SETUP TEXT-UTF8 PDF [OPTION]...: prints the text (as CP932) with the set-up's fonts;
# standard error lands in PDF.err.
print() {
    local name=$1 text=$2 pdf=$3
    shift 3
    printf '%s\r\n' "$text" | iconv -f UTF-8 -t CP932 > "$work/$name/in.txt"
    FONTCONFIG_FILE="$work/$name/fonts.conf" timeout 60 "$kp" --settings="$work/korin.ini" \
        -n none "$@" "$work/$name/in.txt" -o "$pdf" 2> "$pdf.err" ||
        fail "$name: korin-print failed: $(cat "$pdf.err")"
}
# The text each reader copies out, blanks removed, one "reader: text" line each.
readers() {
    local pdf=$1
    echo "poppler: $(pdftotext -enc UTF-8 "$pdf" - 2>/dev/null | tr -d ' \n\f\r\000')"
    echo "mupdf: $(mutool draw -q -F txt "$pdf" 2>/dev/null | tr -d ' \n\f\r\000')"
    echo "ghostscript: $(gs -q -dNOPAUSE -dBATCH -sDEVICE=txtwrite -o - "$pdf" 2>/dev/null |
        tr -d ' \n\f\r\000')"
    echo "pypdf: $("$py" -c 'import sys, pypdf
print("".join(p.extract_text() for p in pypdf.PdfReader(sys.argv[1]).pages))' "$pdf" 2>/dev/null |
        tr -d ' \n\f\r\000')"
}
expectText() { # NAME PDF WANTED: every reader copies out WANTED
    local line
    while IFS= read -r line; do
        [ "${line#*: }" = "$3" ] || fail "$1: $line, wanted $3"
    done < <(readers "$2")
}
# Whether poppler and MuPDF leave the same ink: the dark pixels of each 12-pixel column
# band of the page at 100 dpi agree within a quarter (edges anti-alias differently).
sameInk() { # NAME PDF
    pdftoppm -r 100 -gray "$2" "$work/ink-poppler" || fail "$1: pdftoppm"
    mutool draw -q -r 100 -c gray -o "$work/ink-mupdf.pgm" "$2" 2>/dev/null || fail "$1: mutool"
    "$py" - "$work/ink-poppler-1.pgm" "$work/ink-mupdf.pgm" <<'PY' || fail "$1: ink differs"
import sys
def bands(path):
    data = open(path, "rb").read()
    fields = data.split(maxsplit=4)
    w, h = int(fields[1]), int(fields[2])
    px = fields[4][-w * h:]
    out = [0] * (w // 12 + 1)
    for y in range(h):
        row = px[y * w:(y + 1) * w]
        for x in range(w):
            if row[x] < 128:
                out[x // 12] += 1
    return out
a, b = bands(sys.argv[1]), bands(sys.argv[2])
bad = [(i, x, y) for i, (x, y) in enumerate(zip(a, b)) if abs(x - y) > max(x, y) / 4 + 4]
if sum(a) == 0 or bad:
    print("ink by band (poppler, mupdf):", bad[:8], "total", sum(a), sum(b))
    sys.exit(1)
PY
}

# ---- fixtures, cut from the Debian fonts with fontTools -----------------------------------
fx=$work/fixtures
mkdir -p "$fx/cid" "$fx/name" "$fx/private" "$fx/damaged"
noto=/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc
cidText="漢字かなカタカナABCabc0123吾輩は猫である。"
# pyftsubset keeps the CID-keyed font's CIDs and renumbers its glyphs: glyph 1 is CID 17.
"$py" -m fontTools.subset "$noto" 2>/dev/null --font-number=0 --text="$cidText" \
    --output-file="$fx/cid/noto-sub.otf" || fail "fixture: CID-keyed subset"
"$py" -m fontTools.subset /usr/share/fonts/opentype/urw-base35/NimbusMonoPS-Regular.otf \
    --text="ABCabc0123" --output-file="$fx/name/nimbus-sub.otf" 2>/dev/null || fail "fixture: name-keyed"
# A face with private glyphs at U+E000.. (as AR PL UMing has Chinese ideographs there), and a
# face whose outlines are gone (fontconfig lists it all the same).
"$py" - "$fx" 2>/dev/null <<'PY' || fail "fixture: private and damaged faces"
import sys
from fontTools import subset
from fontTools.ttLib import TTFont
fx = sys.argv[1]
def cut(src, text, family, out):
    f = TTFont(src)
    s = subset.Subsetter()
    s.populate(text=text)
    s.subset(f)
    for r in f["name"].names:
        if r.nameID in (1, 4, 16):
            r.string = family
        elif r.nameID == 6:
            r.string = family.replace(" ", "")
    return f
f = cut("/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf", "漢字", "Korin Private Test", None)
for t in f["cmap"].tables:
    if t.isUnicode():
        t.cmap[0xE000] = t.cmap[0x6F22]
        t.cmap[0xE001] = t.cmap[0x5B57]
f.save(fx + "/private/private.ttf")
f = cut("/usr/share/fonts/truetype/vlgothic/VL-Gothic-Regular.ttf", "漢字ABC", "Korin Damaged Test",
        None)
f.save(fx + "/damaged/damaged.ttf")
data = bytearray(open(fx + "/damaged/damaged.ttf", "rb").read())
at = data.index(b"glyf", 12)
data[at:at + 4] = b"xlyf"
open(fx + "/damaged/damaged.ttf", "wb").write(bytes(data))
PY

# ---- CFF fonts, CID-keyed and name-keyed ---------------------------------------------------
setup cff "$fx/cid" "$fx/name"
print cff "$cidText" "$work/cid.pdf" --font="Noto Sans CJK JP"
grep -q 'warning' "$work/cid.pdf.err" && fail "cid: $(cat "$work/cid.pdf.err")"
pdffonts "$work/cid.pdf" | grep -q 'NotoSansCJKjp-Regular *CID Type 0C' ||
    fail "cid: $(pdffonts "$work/cid.pdf")"
sameInk cid "$work/cid.pdf"
expectText cid "$work/cid.pdf" "$cidText"
print cff "ABCabc0123" "$work/name.pdf" --font="Nimbus Mono PS"
pdffonts "$work/name.pdf" | grep -q 'NimbusMonoPS-Regular *CID Type 0C' ||
    fail "name-keyed: $(pdffonts "$work/name.pdf")"
sameInk name-keyed "$work/name.pdf"
expectText name-keyed "$work/name.pdf" "ABCabc0123"

# ---- fallback: a Japanese face before a Chinese one fontconfig ranks first ----------------
# fontconfig's rules may put a Chinese face first for every request (WenQuanYi's do), and a
# Chinese face covers Japanese as far as fontconfig's language check goes.
setup chinese /usr/share/fonts/truetype/dejavu /usr/share/fonts/truetype/vlgothic \
    /usr/share/fonts/opentype/noto \
    '<selectfont><rejectfont><pattern><patelt name="family"><string>Noto Sans CJK JP</string></patelt></pattern><pattern><patelt name="family"><string>Noto Sans Mono CJK JP</string></patelt></pattern><pattern><patelt name="family"><string>Noto Serif CJK JP</string></patelt></pattern></rejectfont></selectfont>' \
    '<match target="pattern"><edit name="family" mode="append"><string>Noto Sans Mono CJK SC</string></edit></match>'
print chinese "直骨角次令誤返写化" "$work/chinese.pdf" --font="DejaVu Sans Mono"
f=$(pdffonts "$work/chinese.pdf")
{ echo "$f" | grep -q VL-Gothic && ! echo "$f" | grep -qi cjksc; } || fail "fallback: $f"
# Not installed: a face of the same kind and pitch on a Noto-only machine.
setup noto /usr/share/fonts/opentype/noto
for c in "IPAGothic|NotoSansMonoCJKjp" "ＭＳ Ｐゴシック|NotoSansCJKjp" "IPAMincho|NotoSerifCJKjp"; do
    print noto "漢字ABC" "$work/noto.pdf" --font="${c%|*}"
    pdffonts "$work/noto.pdf" | grep -q "+${c#*|}-" ||
        fail "${c%|*} on Noto: $(pdffonts "$work/noto.pdf")"
done

# ---- user-defined characters, and the text every reader copies out -----------------------
setup private /usr/share/fonts/opentype/ipafont-mincho "$fx/private"
# 〓 itself and two user-defined characters drawn with its glyph: TrueType (codes mapped to
# one glyph) and CFF (a copy of the glyph per character).
setup noto-pua /usr/share/fonts/opentype/noto
pua="漢〓$(printf '\xee\x80\x80')字$(printf '\xee\x80\x81')"
for c in "private|IPAMincho" "noto-pua|Noto Sans CJK JP"; do
    print "${c%|*}" "$pua" "$work/pua.pdf" --font="${c#*|}"
    pdffonts "$work/pua.pdf" | grep -q KorinPrivate && fail "pua: $(pdffonts "$work/pua.pdf")"
    expectText "pua as 〓 in ${c#*|}" "$work/pua.pdf" "$pua"
    sameInk "pua as 〓 in ${c#*|}" "$work/pua.pdf"
done
print private "漢$(printf '\xee\x80\x80')" "$work/own.pdf" --font="Korin Private Test"
pdffonts "$work/own.pdf" | grep -q KorinPrivate || fail "own pua: $(pdffonts "$work/own.pdf")"
grep -q '〓' "$work/own.pdf.err" && fail "own pua: $(cat "$work/own.pdf.err")"
expectText "own pua" "$work/own.pdf" "漢$(printf '\xee\x80\x80')"

# ---- no Japanese face at all ---------------------------------------------------------------
setup latin /usr/share/fonts/truetype/dejavu
LANGUAGE=ja print latin "吾輩は猫である。吾輩ABC" "$work/latin.pdf" --font="ＭＳ 明朝"
pdffonts "$work/latin.pdf" | grep -q DejaVuSansMono || fail "latin: $(pdffonts "$work/latin.pdf")"
expectText latin "$work/latin.pdf" "吾輩は猫である。吾輩ABC"
n=$(grep -c '文字はインストールされたフォントにないため 〓 で印刷しました' "$work/latin.pdf.err")
[ "$n" = 1 ] || fail "latin: message $n times: $(cat "$work/latin.pdf.err")"
grep -q '^korin-print: 8 文字は.*「吾」「輩」「は」「猫」「で」.*fonts-ipafont' "$work/latin.pdf.err" ||
    fail "latin: $(cat "$work/latin.pdf.err")"
# With a Japanese face there is nothing to install.
LANGUAGE=ja print private "漢$(printf '\xee\x80\x80')" "$work/pua1.pdf" --font=IPAMincho
grep -q '^korin-print: 1 文字は.*「'"$(printf '\xee\x80\x80')"'」' "$work/pua1.pdf.err" &&
    ! grep -q fonts-ipafont "$work/pua1.pdf.err" || fail "pua1: $(cat "$work/pua1.pdf.err")"

# ---- a damaged face ------------------------------------------------------------------------
setup damaged "$fx/damaged" /usr/share/fonts/opentype/ipafont-gothic
print damaged "漢字ABC" "$work/damaged.pdf" --font="Korin Damaged Test"
grep -q "^korin-print: .*$fx/damaged/damaged.ttf" "$work/damaged.pdf.err" || fail "damaged: $(cat "$work/damaged.pdf.err")"
pdffonts "$work/damaged.pdf" | grep -q IPAGothic || fail "damaged: $(pdffonts "$work/damaged.pdf")"
expectText damaged "$work/damaged.pdf" "漢字ABC"
# Under ja the reason inside the warning is Japanese too, not the font library's English.
LANGUAGE=ja print damaged "漢字ABC" "$work/damaged-ja.pdf" --font="Korin Damaged Test"
english=$(sed -e 's/^korin-print: //' -e "s|$fx/damaged/damaged.ttf||g" "$work/damaged-ja.pdf.err" |
          grep -owE '[a-z]{4,}' | head -3)
grep -q 'フォントファイル' "$work/damaged-ja.pdf.err" && [ -z "$english" ] ||
    fail "damaged under ja: $(cat "$work/damaged-ja.pdf.err")"

[ $fails -eq 0 ] && echo "all passed"
exit $((fails > 0))
