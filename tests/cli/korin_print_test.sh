#!/usr/bin/env bash
# korin-print as a user runs it: layout read back from the PDF, options over settings,
# standard input, several files, and every error with its message, status and nothing left
# under the output name. Usage: korin_print_test.sh PATH/TO/korin-print
set -uo pipefail
# Messages in English (the C locale's), whatever the caller's locale; runs that check the
# Japanese ones say LANGUAGE=ja.
unset LANG LANGUAGE
export LC_ALL=C.UTF-8
kp=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
work=$(mktemp -d)
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }
expect() { # expect NAME ACTUAL WANTED
    [ "$2" = "$3" ] || fail "$1: got '$2', wanted '$3'"
}
words() { pdftotext -bbox "$1" - | sed -n 's/.*xMin="\([0-9.]*\)" yMin="\([0-9.]*\)".*>\(.*\)<\/word>/\1 \2 \3/p'; }
pages() { pdfinfo "$1" | awk '/^Pages:/ {print $2}'; }

# 日本語 / ABC, in CP932
printf '\x93\xfa\x96\x7b\x8c\xea\r\nABC\r\n' > "$work/a.txt"
# 50 lines "L1".."L50"
for i in $(seq 1 50); do printf 'L%d\r\n' "$i"; done > "$work/fifty.txt"
cat > "$work/korin.ini" <<'INI'
[Edit]
Xmoji=80
[Print]
Ymoji=40
[Margin]
Left=30
Top=20
INI

# The queue stops taking jobs, or the scheduler goes away, after korin-print has checked
# them and before the job is sent. korin-print opens its first input, a named pipe, only
# once its check is done, and reads its second, standard input, to the end: the writer of
# both acts in between. The message says what failed, never "Success".
late() { # NAME WANTED-IN-MESSAGE WHAT-THE-WRITER-DOES
    rm -f "$work/pipe" "$work/stdin"
    mkfifo "$work/pipe" "$work/stdin"
    "$kp" -P "$KORIN_CUPS_QUEUE" "$work/pipe" - < "$work/stdin" > "$work/late.out" 2>&1 &
    local kpid=$! status
    # A slow machine (a sanitizer build under load) may not open the input in time: then
    # the writer gives up and korin-print, blocked opening a pipe nobody will write, is
    # ended here rather than waited for.
    if ! timeout 60 bash -c "exec 4> '$work/stdin' 3> '$work/pipe'; $3; exec 3>&-
        cat '$work/a.txt' >&4"; then
        fail "$1: korin-print never opened its input"
        kill -9 $kpid 2>/dev/null
        wait $kpid 2>/dev/null
        return
    fi
    # korin-print has its input; it ends on its own unless something is wrong, and then
    # the watchdog ends it.
    (exec >/dev/null 2>&1; sleep 60; kill -9 $kpid) &
    local watchdog=$!
    wait $kpid
    status=$?
    kill $watchdog 2>/dev/null
    wait $watchdog 2>/dev/null
    [ $status -eq 1 ] || fail "$1: status $status"
    grep -qF -- "$2" "$work/late.out" || fail "$1: '$(cat "$work/late.out")'"
    ! grep -q 'Success' "$work/late.out" || fail "$1: reported Success"
}
if [ "${2:-}" = --scheduler-gone ]; then
    [ -n "${KORIN_CUPSD_PID:-}" ] || { echo "SKIP: ${KORIN_CUPS_SKIP:-no print server}"; exit 0; }
    late "scheduler gone" "cannot send the job: cannot connect to the print scheduler (CUPS, $CUPS_SERVER)" \
        "kill $KORIN_CUPSD_PID; while kill -0 $KORIN_CUPSD_PID 2>/dev/null; do sleep 0.05; done"
    exit $fails
fi

# Defaults from the settings file: left margin 30 mm gives StartX (30 - 2) mm = 79.37 pt.
"$kp" --settings="$work/korin.ini" "$work/a.txt" -o "$work/a.pdf" || fail "plain print"
first=$(words "$work/a.pdf" | head -1)
expect "first word" "$(echo "$first" | cut -d' ' -f3)" "日本語"
x=$(echo "$first" | cut -d' ' -f1)
awk -v x="$x" 'BEGIN { exit !(x > 79.0 && x < 79.8) }' || fail "settings margin: x $x"
# An option overrides the setting.
"$kp" --settings="$work/korin.ini" --margin-left=20 "$work/a.txt" -o "$work/b.pdf"
x=$(words "$work/b.pdf" | head -1 | cut -d' ' -f1)
awk -v x="$x" 'BEGIN { exit !(x > 50.6 && x < 51.4) }' || fail "option margin: x $x"

# The editor's wrap: 20 columns wrap a 25-character line into rows of 20 and 5 characters
# (at that pitch every character is a word of its own).
printf 'ABCDEFGHIJKLMNOPQRSTUVWXY\r\n' > "$work/long.txt"
"$kp" --settings="$work/korin.ini" --columns=20 "$work/long.txt" -o "$work/long.pdf"
expect "wrapped rows" "$(words "$work/long.pdf" | awk '{print $2}' | sort -n | uniq -c | awk '{print $1}' | tr '\n' ' ')" "20 5 "

# Two copies of 50 lines at 40 a page: 4 pages numbered 1 2 1 2; two files: each its own run.
"$kp" --settings="$work/korin.ini" --copies=2 -n dashes "$work/fifty.txt" -o "$work/c.pdf"
expect "copies pages" "$(pages "$work/c.pdf")" 4
"$kp" --settings="$work/korin.ini" -n plain "$work/fifty.txt" - -o "$work/d.pdf" < "$work/a.txt"
expect "two files pages" "$(pages "$work/d.pdf")" 3
for p in 1 2 3; do
    n=$(pdftotext -bbox -f $p -l $p "$work/d.pdf" - | sed -n 's/.*yMin="\(8[0-9][0-9]\)[.0-9]*".*>\(.*\)<\/word>/\2/p')
    case $p in 1) want=1 ;; 2) want=2 ;; 3) want=1 ;; esac
    expect "page $p number" "$n" "$want"
done
pdftotext -f 3 -l 3 "$work/d.pdf" - | grep -q 日本語 || fail "standard input printed on page 3"

# Two cores print what one prints: the second packs pages and measures the font while the
# first lays out, each packing where it would wait for the other, and the pages still come
# out in order, byte for byte (but the file's identifier). Two files of 1,200 lines with a
# control code, the second ending in 鬱, drawn nowhere else: its glyph is in the font's
# subset all the same.
if command -v taskset >/dev/null && [ "$(nproc)" -gt 1 ]; then
    for i in $(seq 1 1200); do printf 'L%d \x8a\xbf|\x8a\xbf\r\n' "$i"; done > "$work/many.txt"
    { cat "$work/many.txt"; printf '\x9f\x54\r\n'; } > "$work/many2.txt"
    mkdir -p "$work/one" "$work/two"
    args=(--settings="$work/korin.ini" -n dashes --control-code='|' "$work/many.txt" "$work/many2.txt")
    taskset -c 0 "$kp" "${args[@]}" -o "$work/one/m.pdf"
    "$kp" "${args[@]}" -o "$work/two/m.pdf"
    cmp -s <(sed '/^trailer/,$d' "$work/one/m.pdf") <(sed '/^trailer/,$d' "$work/two/m.pdf") ||
        fail "two cores: the PDF differs from one core's"
    last=$(pages "$work/two/m.pdf")
    expect "two cores pages" "$last" 62
    pdftotext -f "$last" -l "$last" "$work/two/m.pdf" - | grep -q 鬱 || fail "two cores: 鬱 on the last page"
else
    echo "SKIP: two cores: one core only"
fi

# Errors: message naming the file or option, non-zero status, nothing left behind.
check_error() { # NAME WANTED-IN-MESSAGE COMMAND...
    local name=$1 want=$2
    shift 2
    local out status
    out=$("$@" 2>&1)
    status=$?
    [ $status -ne 0 ] || fail "$name: status 0"
    grep -qF -- "$want" <<<"$out" || fail "$name: message '$out' lacks '$want'"
    [ ! -e "$work/out.pdf" ] || fail "$name: left out.pdf"
    ls "$work" | grep -q '^out.pdf.' && fail "$name: left a temporary file"
}
check_error missing "$work/none.txt" "$kp" "$work/none.txt" -o "$work/out.pdf"
check_error folder "$work: is a folder" "$kp" "$work" -o "$work/out.pdf"
check_error range "--lines" "$kp" --lines=5 "$work/a.txt" -o "$work/out.pdf"
check_error unknown "unknown option --frobnicate" "$kp" --frobnicate "$work/a.txt" -o "$work/out.pdf"
# Nowhere named: an error on a terminal, the PDF itself on a pipe.
if command -v script >/dev/null; then
    out=$(script -qec "'$kp' '$work/a.txt'" /dev/null 2>&1)
    echo "$out" | grep -qF -- "-o OUT.pdf" || fail "nowhere on a terminal: '$out'"
fi
expect "nowhere on a pipe" "$("$kp" "$work/a.txt" | pdftotext - - | head -1)" "日本語"
check_error outslash "$work/sub/" "$kp" "$work/a.txt" -o "$work/sub/"
check_error outfolder "$work/no/out.pdf" "$kp" "$work/a.txt" -o "$work/no/out.pdf"
check_error encoding "--encoding" "$kp" --encoding=latin1 "$work/a.txt" -o "$work/out.pdf"
check_error settingsfolder "$work: is a folder" "$kp" --settings="$work" "$work/a.txt" -o "$work/out.pdf"
# Inputs with no size of their own are read to their end; one without end is refused at the
# limit, not after it has taken the memory.
check_error endless "/dev/zero: longer than" "$kp" /dev/zero -o "$work/out.pdf"
"$kp" --settings="$work/korin.ini" <(cat "$work/a.txt") -o "$work/pipe.pdf" || fail "pipe input"
pdftotext "$work/pipe.pdf" - | grep -q 日本語 || fail "pipe input: text missing"
# One good file and one missing: the good one prints, the summary says which did not.
out=$("$kp" "$work/a.txt" "$work/none.txt" -o "$work/e.pdf" 2>&1)
[ $? -ne 0 ] || fail "partial: status 0"
grep -qF "not printed: $work/none.txt" <<<"$out" || fail "partial: '$out'"
[ -s "$work/e.pdf" ] || fail "partial: the readable file was not printed"
# A full disk (a 64 KiB file system, where this user may mount one): the error names the
# output and nothing is left there.
mkdir -p "$work/full"
if mount -t tmpfs -o size=64k tmpfs "$work/full" 2>/dev/null; then
    # A thousand different kanji: their outlines alone outgrow the space.
    for lead in 88 89 8a 8b 8c 8d 8e 8f 90 91 92 93 94 95; do
        for t in $(seq 64 126); do printf "\\x$lead\\x$(printf %x "$t")"; done
        printf '\r\n'
    done > "$work/kanji.txt"
    out=$("$kp" "$work/kanji.txt" -o "$work/full/out.pdf" 2>&1)
    [ $? -ne 0 ] || fail "full disk: status 0"
    grep -qF "$work/full/out.pdf" <<<"$out" || fail "full disk: '$out'"
    [ -z "$(ls -A "$work/full")" ] || fail "full disk: left $(ls "$work/full")"
    umount "$work/full"
else
    echo "SKIP: cannot mount a small file system here: the full-disk case is not tested"
fi

# A second name of the output on a disk that fills up (a 750 KB PDF, 512 KB of room): the
# error says so, and both names keep every old byte (the old text, not the start of a PDF).
mkdir -p "$work/linked" "$work/state"
if mount -t tmpfs -o size=512k tmpfs "$work/linked" 2>/dev/null; then
    seq 1 20000 >"$work/linked/h1"
    ln "$work/linked/h1" "$work/linked/h2"
    for _ in $(seq 1 4); do cat "$work/kanji.txt"; done >"$work/kanji4.txt"
    for _ in $(seq 1 30); do echo "$work/kanji4.txt"; done >"$work/list"
    out=$(XDG_STATE_HOME="$work/state" "$kp" --columns=60 $(cat "$work/list") \
        -o "$work/linked/h1" 2>&1)
    [ $? -ne 0 ] || fail "full disk, hard link: status 0 ($(stat -c %s "$work/linked/h1") bytes)"
    grep -qF "$work/linked/h1" <<<"$out" || fail "full disk, hard link: '$out'"
    seq 1 20000 | cmp -s - "$work/linked/h1" || fail "full disk, hard link: h1 damaged"
    seq 1 20000 | cmp -s - "$work/linked/h2" || fail "full disk, hard link: h2 damaged"
    expect "full disk, hard link: files" "$(ls -A "$work/linked" | tr '\n' ' ')" "h1 h2 "
    expect "full disk, hard link: journals" "$(ls -A "$work/state/korin")" ""
    umount "$work/linked"
else
    echo "SKIP: cannot mount a small file system here: the hard-linked full-disk case is not tested"
fi

# Where the PDF goes: "-" is standard output; a link is followed and stays a link; a
# device stays a device; a name of 255 bytes works.
expect "-o -" "$("$kp" "$work/a.txt" -o - | pdfinfo - | awk '/^Pages:/ {print $2}')" 1
mkdir -p "$work/real"
: > "$work/real/target.pdf"
ln -s real/target.pdf "$work/link.pdf"
"$kp" "$work/a.txt" -o "$work/link.pdf" || fail "through a link"
[ -L "$work/link.pdf" ] || fail "the link became a file"
expect "link target" "$(pdftotext "$work/real/target.pdf" - | head -1)" "日本語"
# A null device of the test's own where it can make one: a writer that replaced devices
# would otherwise take the system's /dev/null with it when run as root.
null="$work/null"
mknod "$null" c 1 3 2>/dev/null || null=/dev/null
"$kp" "$work/a.txt" -o "$null" || fail "-o $null"
[ -c "$null" ] || fail "$null is no longer a device"
long="$work/$(printf 'n%.0s' $(seq 1 251)).pdf"
"$kp" "$work/a.txt" -o "$long" || fail "255-byte name"
[ -s "$long" ] || fail "255-byte name: nothing written"
rm -f "$long"
# Killed while it writes: nothing is left beside the output.
for _ in $(seq 1 40); do cat "$work/fifty.txt"; done > "$work/many.txt"
for _ in $(seq 1 20); do cat "$work/many.txt"; done > "$work/more.txt"
mkdir -p "$work/killed"
"$kp" "$work/more.txt" "$work/more.txt" "$work/more.txt" -o "$work/killed/out.pdf" 2>/dev/null &
pid=$!
sleep 0.3
kill -TERM $pid 2>/dev/null
wait $pid 2>/dev/null
[ -z "$(ls -A "$work/killed")" ] || [ "$(ls -A "$work/killed")" = out.pdf ] ||
    fail "killed: left $(ls -A "$work/killed")"
# A face that is not installed: one warning, printed in a Japanese face of its kind.
out=$("$kp" --font="Korin No Such Mincho" "$work/a.txt" -o "$work/sub.pdf" 2>&1) || fail "substitute: $out"
expect "substitution warnings" "$(echo "$out" | grep -c 'is not installed')" 1
pdffonts "$work/sub.pdf" | grep -q -e Mincho -e Serif || fail "substitute: $(pdffonts "$work/sub.pdf")"

# Messages in one language a run, the locale's: English under C, Japanese under a ja
# locale. LANGUAGE=ja over C.UTF-8 is what a Debian 12 with no generated locale offers.
# The runs meet a bad option, a file that is not there, a face that is not installed and a
# character no face has; the face printed in instead is the machine's.
pua=$(printf '\xee\x80\x80') # U+E000, a user-defined character
echo "$pua" > "$work/pua.txt"
for lang in C ja; do
    (
        [ $lang = ja ] && export LANGUAGE=ja
        cd "$work" && "$kp" --columns=0 a.txt
        "$kp" --font="Korin No Such Mincho" a.txt pua.txt missing.txt -o msg.pdf
    ) 2>&1 | sed 's/printing in "[^"]*"/printing in "F"/; s/ため「[^」]*」で印刷/ため「F」で印刷/' > "$work/msg.$lang"
done
expect "messages in English" "$(cat "$work/msg.C")" "korin-print: --columns: '0' is no whole number from 10 to 150
Try 'korin-print --help'.
korin-print: missing.txt: No such file or directory
korin-print: warning: font \"Korin No Such Mincho\" is not installed; printing in \"F\"
korin-print: 1 character is in none of the installed fonts and printed as 〓: 「$pua」
korin-print: printed a.txt, pua.txt to msg.pdf; not printed: missing.txt"
expect "messages in Japanese" "$(cat "$work/msg.ja")" "korin-print: --columns: '0' は 10 から 150 までの整数ではありません
'korin-print --help' で使い方を示します。
korin-print: missing.txt: そのようなファイルやディレクトリはありません
korin-print: 警告: フォント「Korin No Such Mincho」はインストールされていないため「F」で印刷します
korin-print: 1 文字はインストールされたフォントにないため 〓 で印刷しました: 「$pua」
korin-print: a.txt, pua.txt を msg.pdf に印刷しました。印刷できなかったもの: missing.txt"
LANGUAGE=ja "$kp" --help | grep -q '^使い方: korin-print' || fail "help in Japanese"

# The 1,880 user-defined characters, which no installed font has: each is drawn as a
# placeholder and extracts as itself.
for lead in f0 f1 f2 f3 f4 f5 f6 f7 f8 f9; do
    for t in $(seq 64 126) $(seq 128 252); do
        printf -v hex %x "$t"
        printf "\\x$lead\\x$hex"
    done
    printf '\r\n'
done > "$work/gaiji.txt"
"$kp" --columns=150 "$work/gaiji.txt" -o "$work/gaiji.pdf" || fail "user-defined characters"
expect "user-defined characters extracted" \
    "$(pdftotext "$work/gaiji.pdf" - | LC_ALL=C.UTF-8 grep -o '[^[:space:]]' | LC_ALL=C sort -u | wc -l)" 1880

# Invalid bytes: one warning naming the file, printed as the editor shows them.
printf 'AB\x82\r\n' > "$work/bad.txt"
out=$("$kp" "$work/bad.txt" -o "$work/bad.pdf" 2>&1)
grep -qF "$work/bad.txt" <<<"$out" || fail "invalid bytes warning: '$out'"
expect "invalid shown" "$(words "$work/bad.pdf" | cut -d' ' -f3)" "AB?"

# Other encodings: the same characters print the same pages, whatever the encoding and
# the line ends (UTF-8 with LF, with a byte-order mark, EUC-JP), found by --encoding=auto.
printf '吾輩は猫である。名前はまだ無い。\r\nABC　ｶﾅ\r\n\r\n〜「＄」\r\n' > "$work/twin.utf8crlf"
iconv -f UTF-8 -t CP932 "$work/twin.utf8crlf" > "$work/twin.sjis"
tr -d '\r' < "$work/twin.utf8crlf" > "$work/twin.utf8"
{ printf '\xef\xbb\xbf'; cat "$work/twin.utf8"; } > "$work/twin.bom"
iconv -f UTF-8 -t EUC-JP "$work/twin.utf8" > "$work/twin.euc"
"$kp" --columns=20 --lines=10 "$work/twin.sjis" -o "$work/twin.pdf"
# The pages, not the document's title (each file's own name).
pdftotext -bbox "$work/twin.pdf" - | grep -v '<title>' > "$work/twin.sjis.box"
grep -q '吾' "$work/twin.sjis.box" || fail "twin: the CP932 original did not print"
for twin in utf8 bom euc; do
    out=$("$kp" --columns=20 --lines=10 "$work/twin.$twin" -o "$work/twin.$twin.pdf" 2>&1) ||
        fail "twin $twin: $out"
    [ -z "$out" ] || fail "twin $twin: warned '$out'"
    pdftotext -bbox "$work/twin.$twin.pdf" - | grep -v '<title>' > "$work/twin.$twin.box"
    cmp -s "$work/twin.sjis.box" "$work/twin.$twin.box" || fail "twin $twin: other pages than CP932"
done
# Characters Shift-JIS lacks keep the two cells the editor gives them and print as
# themselves, with nothing to warn about: with 😀 and 𠮟 at the wrap point of 20 columns
# the lines break, and every character stands, where a full-width CP932 character's would.
# Cells compared to the whole point: a glyph from another face has other bounds.
printf 'ABCDEFGHIJKLMNOPQR😀S\n𠮟ABCDEFGHIJKLMNOPQ𠮟\n' > "$work/emoji.txt"
printf 'ABCDEFGHIJKLMNOPQR漢S\r\n字ABCDEFGHIJKLMNOPQ字\r\n' | iconv -f UTF-8 -t CP932 > "$work/emoji.sjis"
out=$("$kp" --columns=20 --lines=10 "$work/emoji.txt" -o "$work/emoji.pdf" 2>&1)
expect "emoji status" "$?" 0
! grep -q Shift-JIS <<<"$out" || fail "emoji: warned '$out'"
"$kp" --columns=20 --lines=10 "$work/emoji.sjis" -o "$work/emoji.sjis.pdf"
cells() { words "$1" | awk '{ printf "%d %d %s\n", $1 + 0.5, $2 + 0.5, $3 }'; }
expect "emoji: cells of full-width characters" "$(cells "$work/emoji.pdf")" \
    "$(cells "$work/emoji.sjis.pdf" | sed 's/漢/😀/; s/字/𠮟/g')"
printf 'A\xe3\x81B\xff\n' > "$work/cut.txt"
out=$("$kp" --encoding=utf-8 "$work/cut.txt" -o "$work/cut.pdf" 2>&1)
expect "invalid UTF-8 status" "$?" 0
expect "invalid UTF-8 warning" "$out" "$work/cut.txt:1:2: bytes that cannot be read as UTF-8; each prints as \"?\""
expect "invalid UTF-8 printed" "$(words "$work/cut.pdf" | cut -d' ' -f3)" "A??B?"

# Manuscript grid lines, probed in the rendered page (360 dpi: one pixel a device pixel):
# a box edge on every full-width cell boundary of every line, blank lines too, as tall
# as the character, and nothing inside the boxes or between the rows.
printf '漢字漢字\r\n\r\nABC\r\n' > "$work/grid.txt"
gridargs=(--columns=20 --lines=10 --margin-left=22 --margin-top=22 "$work/grid.txt")
"$kp" "${gridargs[@]}" --grid-lines=0000FF -o "$work/grid.pdf"
"$kp" "${gridargs[@]}" -o "$work/nogrid.pdf"
# The settings file's 枡目 ([Print] GridLines=1, the print window's check box) draws the
# grey boxes; --no-grid-lines leaves them out.
printf '[Print]\r\nGridLines=1\r\n' > "$work/grid.ini"
"$kp" --settings="$work/grid.ini" "${gridargs[@]}" -o "$work/inigrid.pdf"
"$kp" --settings="$work/grid.ini" --no-grid-lines "${gridargs[@]}" -o "$work/ininogrid.pdf"
# Cell edges from the characters' boxes: x of 漢 and 字, top and bottom of line 1.
read -r x0 top bottom < <(pdftotext -bbox "$work/grid.pdf" - |
    sed -n 's/.*xMin="\([0-9.]*\)" yMin="\([0-9.]*\)" xMax="[0-9.]*" yMax="\([0-9.]*\)">漢<.*/\1 \2 \3/p' |
    head -1 | awk '{printf "%d %d %d\n", $1 * 5 + 0.5, $2 * 5 + 0.5, $3 * 5 + 0.5}')
x1=$(pdftotext -bbox "$work/grid.pdf" - |
    sed -n 's/.*xMin="\([0-9.]*\)".*>字<.*/\1/p' | head -1 | awk '{printf "%d", $1 * 5 + 0.5}')
pitch=$(words "$work/grid.pdf" | awk '$3 == "ABC" || $3 == "A" {print $2}' | head -1)
pitch=$(awk -v a="$pitch" -v t="$top" 'BEGIN { printf "%d", (a * 5 - t) / 2 + 0.5 }')
red() { # PDF X Y: the red value of the pixel (the boxes are blue, the paper white)
    pdftoppm -r 360 -f 1 -l 1 -x "$2" -y "$3" -W 1 -H 1 "$1" "$work/px"
    tail -c 3 "$work/px-1.ppm" | od -An -tu1 | awk '{print $1}'
}
line_at() { # NAME PDF X Y: a box line within a pixel of (X, Y)
    local best=255 v
    for d in -1 0 1; do
        v=$(red "$2" $(($3 + ${5:-0} * d)) $(($4 + ${6:-0} * d)))
        [ "$v" -lt "$best" ] && best=$v
    done
    [ "$best" -lt 128 ] || fail "grid $1: no line at ($3, $4) in $(basename "$2")"
}
paper_at() { # NAME PDF X Y
    [ "$(red "$2" "$3" "$4")" = 255 ] || fail "grid $1: ink at ($3, $4) in $(basename "$2")"
}
if [ -n "${x0:-}" ] && [ -n "${x1:-}" ] && [ "$pitch" -gt $((bottom - top)) ]; then
    blank=$((top + pitch)) # line 2, empty
    line_at "left edge" "$work/grid.pdf" "$x0" $((blank + 20)) 1 0
    line_at "pair edge" "$work/grid.pdf" "$x1" $((blank + 20)) 1 0
    line_at "top edge" "$work/grid.pdf" $((x0 + 40)) "$blank" 0 1
    line_at "bottom edge" "$work/grid.pdf" $((x0 + 40)) $((blank + bottom - top)) 0 1
    line_at "last line" "$work/grid.pdf" "$x1" $((top + 9 * pitch + 20)) 1 0
    paper_at "inside a box" "$work/grid.pdf" $((x0 + 40)) $((blank + 20))
    paper_at "between rows" "$work/grid.pdf" $((x0 + 40)) $((blank + bottom - top + 8))
    paper_at "off by default" "$work/nogrid.pdf" "$x1" $((blank + 20))
    grey=255
    for d in -1 0 1; do
        v=$(red "$work/inigrid.pdf" $((x1 + d)) $((blank + 20)))
        [ "$v" -lt "$grey" ] && grey=$v
    done
    [ "$grey" -lt 255 ] || fail "grid: the settings file's GridLines=1 drew no box"
    paper_at "--no-grid-lines" "$work/ininogrid.pdf" "$x1" $((blank + 20))
else
    fail "grid: cannot find the cells (x0 '${x0:-}', x1 '${x1:-}', top '${top:-}', pitch '$pitch')"
fi

# The output is one of the inputs (by any name): refused before anything is written.
cp "$work/a.txt" "$work/keep.txt"
ln -sf keep.txt "$work/link.txt"
for args in "keep.txt -o keep.txt" "a.txt keep.txt -o keep.txt" "keep.txt -o ./link.txt" \
    "- -o keep.txt"; do
    out=$(cd "$work" && "$kp" $args < keep.txt 2>&1)
    [ $? -ne 0 ] || fail "same file ($args): status 0"
    grep -Eq "keep.txt.*same file|same file as the input keep.txt" <<<"$out" || fail "same file ($args): '$out'"
    cmp -s "$work/a.txt" "$work/keep.txt" || fail "same file ($args): the text was overwritten"
done

# Standard output opened by the shell on an input is one of the inputs too.
(cd "$work" && "$kp" keep.txt -o - 1<>keep.txt 2>"$work/err") && fail "same file (1<>): status 0"
grep -Eq "keep.txt.*same file|same file as the input keep.txt" "$work/err" || fail "same file (1<>): '$(cat "$work/err")'"
(cd "$work" && "$kp" keep.txt >>keep.txt 2>"$work/err") && fail "same file (>>): status 0"
grep -Eq "keep.txt.*same file|same file as the input keep.txt" "$work/err" || fail "same file (>>): '$(cat "$work/err")'"
cmp -s "$work/a.txt" "$work/keep.txt" || fail "same file through standard output: overwritten"

# Standard output by a name of its own is written as the shell opened it: a log opened for
# appending keeps its inode and its first line, and the PDF follows.
for name in /dev/stdout /dev/fd/1; do
    echo LOG >"$work/app.log"
    inode=$(stat -c %i "$work/app.log")
    "$kp" "$work/a.txt" -o "$name" >>"$work/app.log" || fail "-o $name >>: status"
    expect "-o $name >>: inode" "$(stat -c %i "$work/app.log")" "$inode"
    expect "-o $name >>: first line" "$(head -1 "$work/app.log")" LOG
    expect "-o $name >>: PDF after it" "$(tail -c +5 "$work/app.log" | pages -)" 1
done

# A file that is not there yet is the same file by its resolved path.
mkdir -p "$work/sub"
out=$(cd "$work" && "$kp" a.txt none.txt -o ./sub/../none.txt 2>&1)
[ $? -ne 0 ] || fail "same path not there: status 0"
grep -q "none.txt.*same file" <<<"$out" || fail "same path not there: '$out'"
[ ! -e "$work/none.txt" ] || fail "same path not there: wrote none.txt"

# -P followed by a word that cannot be looked up as a path is a queue name, never a crash.
ln -sf loop "$work/loop"
for word in "$work/loop" "$(printf 'q%.0s' $(seq 300))"; do
    out=$("$kp" -P "$word" "$work/a.txt" 2>&1)
    status=$?
    [ $status -eq 1 ] || fail "-P ${word:0:20}...: status $status: $out"
done

"$kp" --version | grep -q '^korin-print ' || fail "--version"
"$kp" --help | grep -q -- '--page-numbers' || fail "--help"

# A real CUPS queue, where the test runs under scripts/with-cups.sh: two copies of 50 lines
# at 40 a page are one job of 4 pages, and the queue is asked for one copy of it.
if [ -n "${KORIN_CUPS_QUEUE:-}" ]; then
    # On a queue of its own: other tests print on the shared one meanwhile, and the newest
    # document there may be theirs.
    own=KorinPrintCopies
    lpadmin -p "$own" -E -v file:/dev/null -P "$KORIN_CUPS_PPD" || fail "cannot add queue $own"
    out=$("$kp" -P "$own" --copies=2 "$work/fifty.txt" 2>&1) || fail "queue: $out"
    spool="$(dirname "$CUPS_SERVER")/spool"
    doc=""
    for _ in $(seq 1 50); do
        job=$(lpstat -W all -o "$own" 2>/dev/null | sed -n "s/^$own-\([0-9]*\) .*/\1/p" | sort -n | tail -n 1)
        [ -n "$job" ] && [ -e "$spool/$(printf 'd%05d-001' "$job")" ] &&
            doc="$spool/$(printf 'd%05d-001' "$job")" && break
        sleep 0.1
    done
    if [ -n "$doc" ]; then
        expect "queued pages" "$(pages "$doc")" 4
        ctl="$spool/c${doc#"$spool"/d}"
        ctl="${ctl%-001}"
        [ ! -e "$ctl" ] || ! strings "$ctl" | grep -q 'copies.*[2-9]' || fail "queue asked for copies"
    else
        fail "queue: no job file in $spool"
    fi
    lpadmin -x "$own" 2>/dev/null
    out=$("$kp" -P "$work/fifty.txt" 2>&1) || fail "default queue (-P alone): $out"
    # The queue is asked before anything is laid out; each failure says what failed.
    check_error queue "unknown print queue: no-such-queue-here" \
        "$kp" -P no-such-queue-here "$work/a.txt"
    cupsreject "$KORIN_CUPS_QUEUE"
    check_error rejecting "print queue $KORIN_CUPS_QUEUE does not accept jobs" \
        "$kp" -P "$KORIN_CUPS_QUEUE" "$work/a.txt"
    cupsaccept "$KORIN_CUPS_QUEUE"
    late "rejected late" "$KORIN_CUPS_QUEUE: cannot create a job" "cupsreject '$KORIN_CUPS_QUEUE'"
    cupsaccept "$KORIN_CUPS_QUEUE"
    # On a print server of its own, which the case stops.
    bash "$(dirname "$0")/../../scripts/with-cups.sh" bash "$0" "$kp" --scheduler-gone ||
        fail "scheduler gone after the check"
else
    echo "SKIP: ${KORIN_CUPS_SKIP:-not run through scripts/with-cups.sh}: the queue path is not tested"
fi

# No scheduler at all: said so, not "unknown print queue".
out=$(CUPS_SERVER="$work/no-cupsd.sock" "$kp" -P KPDF "$work/a.txt" 2>&1)
[ $? -eq 1 ] || fail "no scheduler: status"
case $out in *"cannot connect to the print scheduler (CUPS, $work/no-cupsd.sock)"*) ;;
*) fail "no scheduler: '$out'" ;; esac

# A large CP932 file is held once: the text model takes the read buffer over instead of
# copying it, so the peak above an empty run stays under two bytes a byte of the file.
line=$(printf '\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x95\xb6\x8f\xcd%.0s' $(seq 1 12))
yes "$line" | head -c 12000000 | sed 's/$/\r/' > "$work/big.txt"
peak() { /usr/bin/time -f %M "$kp" --settings="$work/korin.ini" "$1" -o "$work/big.pdf" 2>&1 >/dev/null | tail -1; }
: > "$work/empty.txt"
empty=$(peak "$work/empty.txt")
big=$(peak "$work/big.txt")
size=$(stat -c %s "$work/big.txt")
# A sanitizer's shadow memory and quarantine say nothing of the program's own peak.
if grep -qa __asan_init "$kp"; then
    echo "SKIP: memory peak: sanitizer build"
else
    awk -v b="$big" -v e="$empty" -v s="$size" 'BEGIN { exit !((b - e) * 1024 <= 2 * s) }' ||
        fail "memory: peak $big KiB, empty $empty KiB, for $size bytes"
fi
rm -f "$work/big.txt" "$work/big.pdf"

[ $fails -eq 0 ] && echo "all korin-print checks passed"
exit $fails
