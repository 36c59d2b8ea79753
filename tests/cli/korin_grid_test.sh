#!/usr/bin/env bash
# korin-grid, the CUPS filter: run by hand as the print server's filter user, then through
# the private print server of scripts/with-cups.sh into a queue that keeps the PDF it is
# sent. Every job's PDF reads back as korin-print's own for the same options; a bad option
# fails the job with its ERROR: line.
# Usage: korin_grid_test.sh PATH/TO/korin-print PATH/TO/korin-grid [--text-plain]
# (--text-plain: only the case of a server that has taken the text/plain opt-in;
# --client-of SOCKET: only the case of a client's print server forwarding to that one.)
set -uo pipefail
# Messages in English (the C locale's) unless a run says LANGUAGE=ja.
unset LANG LANGUAGE
export LC_ALL=C.UTF-8
kp=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
grid=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
chmod 755 "$work"
trap 'rm -rf "$work"' EXIT
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }
boxes() { pdftotext -bbox "$1" - 2>/dev/null | grep '<word'; }
pages() { pdfinfo "$1" | awk '/^Pages:/ {print $2}'; }
# The filter reads no one's settings: korin-print with an empty settings file is the same.
: > "$work/builtin.ini"
own() { # OUT TEXT OPTIONS...: korin-print's PDF of the text
    local out=$1 text=$2
    shift 2
    "$kp" --settings="$work/builtin.ini" "$@" "$text" -o "$out" 2>/dev/null
}

printf '吾輩は猫である。😀\n名前はまだ無い。\nABC\n' > "$work/u.txt"
iconv -f UTF-8 -t CP932 <<<'吾輩は猫である。
名前はまだ無い。' | sed 's/$/\r/' > "$work/s.txt"
iconv -f UTF-8 -t EUC-JP <<<'吾輩は猫である。' > "$work/e.txt"

capture_queue=KorinCapture
spool=$(dirname "${CUPS_SERVER:-/nonexistent/x}")/pdf
# Prints through the capture queue and copies what it was sent to OUT.
submit() { # OUT LP-ARGUMENTS...
    local out=$1 id
    shift
    rm -f "$spool/capture.pdf"
    id=$(lp -d "$capture_queue" "$@" | sed -n 's/^request id is \([^ ]*\) .*/\1/p')
    for _ in $(seq 1 600); do
        lpstat -W completed -o "$capture_queue" | grep -q "^$id " && break
        sleep 0.1
    done
    cp "$spool/capture.pdf" "$out" 2>/dev/null || fail "job ${id:-?} ($*) sent nothing"
}
add_capture_queue() {
    lpadmin -p "$capture_queue" -E -v "file:$spool/capture.pdf" -P "$here/korin-capture.ppd" \
        2>/dev/null || fail "cannot add the capture queue"
}

if [ "${3:-}" = --client-of ]; then
    # A client's own print server forwarding to the server (SERVER-SOCKET, queue
    # KorinCapture there): without korin.types it refuses the type before anything reaches
    # the server; with it, the job goes on and the server's korin-grid lays it out.
    server=$4
    lpadmin -p KorinForward -E -v "ipp://${server//\//%2F}/printers/KorinCapture" 2>/dev/null ||
        fail "client: cannot add the forwarding queue"
    serverpdf=$(dirname "$server")/pdf/capture.pdf
    out=$(lp -d KorinForward -o document-format=text/x-korin-grid -o korin-columns=40 \
        "$work/u.txt" 2>&1)
    if [ "${KORIN_GRID_TYPES_ONLY:-}" != 1 ]; then
        grep -qF 'Unsupported document-format "text/x-korin-grid"' <<<"$out" ||
            fail "client without korin.types: '$out'"
        exit $fails
    fi
    [[ $out == "request id is"* ]] || fail "client with korin.types: '$out'"
    for _ in $(seq 1 600); do
        [ -s "$serverpdf" ] && break
        sleep 0.1
    done
    own "$work/forward.own.pdf" "$work/u.txt" --columns=40
    [ -s "$serverpdf" ] && [ "$(boxes "$serverpdf")" = "$(boxes "$work/forward.own.pdf")" ] ||
        fail "client with korin.types: the server did not print korin-print's pages"
    exit $fails
fi

if [ "${3:-}" = --text-plain ]; then
    # Opt-in taken: a plain lp of Japanese text comes out on the grid.
    add_capture_queue
    submit "$work/plain.pdf" "$work/u.txt"
    own "$work/plain.own.pdf" "$work/u.txt"
    [ "$(boxes "$work/plain.pdf")" = "$(boxes "$work/plain.own.pdf")" ] ||
        fail "text/plain opt-in: not korin-print's pages"
    exit $fails
fi

# By hand, as the filter user, from a folder it cannot write to and with a TMPDIR of its
# own: the PDF comes on standard output, warnings as WARNING: lines naming the job's
# title, and nothing is left anywhere.
if [ "$(id -u)" = 0 ] && id lp >/dev/null 2>&1 && command -v runuser >/dev/null; then
    mkdir "$work/tmp" "$work/ro"
    chown lp "$work/tmp"
    chmod 555 "$work/ro"
    touch "$work/start"
    sleep 1 # file times in whole seconds on some file systems
    (cd "$work/ro" && runuser -u lp -- env TMPDIR="$work/tmp" "$grid" 7 alice notes 1 \
        "korin-columns=40 korin-lines=20 media=A4" "$work/u.txt" >"$work/hand.pdf" 2>"$work/hand.err")
    status=$?
    [ $status -eq 0 ] || fail "by hand: status $status: $(cat "$work/hand.err")"
    own "$work/hand.own.pdf" "$work/u.txt" --columns=40 --lines=20
    [ "$(boxes "$work/hand.pdf")" = "$(boxes "$work/hand.own.pdf")" ] ||
        fail "by hand: not korin-print's pages"
    # 😀 prints as itself, which is no news.
    ! grep -q 'Shift-JIS' "$work/hand.err" || fail "by hand: warning '$(cat "$work/hand.err")'"
    printf 'AB\x82\r\n' > "$work/bad.txt"
    runuser -u lp -- env TMPDIR="$work/tmp" "$grid" 12 alice notes 1 "" "$work/bad.txt" \
        >/dev/null 2>"$work/bad.err"
    grep -qx 'WARNING: notes: holds bytes that are no Shift-JIS; they print as "?"' "$work/bad.err" ||
        fail "by hand: warning '$(cat "$work/bad.err")'"
    [ -z "$(ls -A "$work/tmp")" ] || fail "by hand: left $(ls "$work/tmp") in TMPDIR"
    # Only the top of the shared temporary folders: deeper down, tests running beside this
    # one (their print servers, their own filter runs) make files as lp too.
    left=$(find /tmp /var/tmp -maxdepth 1 -newer "$work/start" -user lp 2>/dev/null
           find "$work" -newer "$work/start" -user lp ! -path "$work/tmp" 2>/dev/null)
    [ -z "$left" ] || fail "by hand: wrote $left"
    # Standard input, no options: the defaults.
    runuser -u lp -- env TMPDIR="$work/tmp" "$grid" 8 alice notes 1 "" \
        <"$work/s.txt" >"$work/stdin.pdf" 2>/dev/null || fail "by hand from standard input"
    own "$work/stdin.own.pdf" "$work/s.txt"
    [ "$(boxes "$work/stdin.pdf")" = "$(boxes "$work/stdin.own.pdf")" ] ||
        fail "by hand from standard input: not korin-print's pages"
    # The job's media before the PPD's PageSize: a PPD without JIS B5 makes the
    # scheduler pass a custom size beside media=B5, and the grid is still laid out on B5.
    runuser -u lp -- env TMPDIR="$work/tmp" "$grid" 10 alice notes 1 \
        "media=B5 PageSize=Custom.515x728" "$work/u.txt" >"$work/b5.pdf" 2>/dev/null
    own "$work/b5.own.pdf" "$work/u.txt" --paper=B5
    [ "$(boxes "$work/b5.pdf")" = "$(boxes "$work/b5.own.pdf")" ] ||
        fail "by hand: media=B5 beside PageSize=Custom is not korin-print's B5"
    # A face that is not installed: the substitution is a WARNING: line like every other
    # line the filter writes, so that the scheduler shows it.
    runuser -u lp -- env TMPDIR="$work/tmp" "$grid" 11 alice notes 1 \
        "korin-font=NoSuchFaceKorin" "$work/s.txt" >/dev/null 2>"$work/font.err" ||
        fail "by hand: missing font: $(cat "$work/font.err")"
    grep -q '^WARNING: .*NoSuchFaceKorin' "$work/font.err" &&
        ! grep -qv '^\(WARNING\|ERROR\|INFO\|DEBUG\): ' "$work/font.err" ||
        fail "by hand: missing font: '$(cat "$work/font.err")'"
    # In the server's language, with the prefixes the scheduler reads.
    for options in korin-font=NoSuchFaceKorin korin-lines=5; do
        runuser -u lp -- env TMPDIR="$work/tmp" LANGUAGE=ja "$grid" 11 alice notes 1 \
            "$options" "$work/s.txt" >/dev/null 2>>"$work/ja.err"
    done
    [ "$(sed 's/ため「[^」]*」で/ため「F」で/' "$work/ja.err")" = "WARNING: フォント「NoSuchFaceKorin」はインストールされていないため「F」で印刷します
ERROR: korin-lines: '5' は 10 から 150 までの整数ではありません" ] ||
        fail "by hand: in Japanese: '$(cat "$work/ja.err")'"
    # Bad options: status 1, nothing on standard output, the reason as an ERROR: line.
    while IFS='|' read -r options want; do
        out=$(runuser -u lp -- env TMPDIR="$work/tmp" "$grid" 9 alice notes 1 "$options" \
            "$work/u.txt" 2>&1 >"$work/bad.pdf")
        status=$?
        [ $status -eq 1 ] || fail "bad option $options: status $status"
        [ ! -s "$work/bad.pdf" ] || fail "bad option $options: wrote a PDF"
        [ "$out" = "ERROR: $want" ] || fail "bad option $options: '$out'"
    done <<'CASES'
korin-columns=5|korin-columns: '5' is no whole number from 10 to 150
korin-frobnicate=1|unknown option korin-frobnicate
korin-output=/tmp/x|korin-output cannot be set on a print job
korin--output=/tmp/x|unknown option korin--output
korin-bold=maybe|korin-bold: 'maybe' is neither true nor false
CASES
else
    echo "SKIP: not root or no lp user: the filter is not run as the filter user"
fi

if [ -z "${KORIN_GRID_FILTER:-}" ] || [ -z "${KORIN_CUPS_QUEUE:-}" ]; then
    echo "SKIP: ${KORIN_CUPS_SKIP:-not run through scripts/with-cups.sh with korin-grid built}: the print server is not tested"
    exit $fails
fi

add_capture_queue
# A job of each kind: the text's encoding found or named, options, the job's paper.
while IFS='|' read -r name text lpopts kpopts; do
    # shellcheck disable=SC2086 # the options are words
    submit "$work/$name.pdf" -o document-format=text/x-korin-grid $lpopts "$work/$text"
    own "$work/$name.own.pdf" "$work/$text" $kpopts
    [ -s "$work/$name.own.pdf" ] || fail "$name: korin-print printed nothing"
    [ "$(boxes "$work/$name.pdf")" = "$(boxes "$work/$name.own.pdf")" ] ||
        fail "$name: the job's PDF is not korin-print's"
done <<'CASES'
utf8|u.txt|-o korin-columns=40 -o korin-lines=20|--columns=40 --lines=20
sjis|s.txt|-o korin-page-numbers=dashes -o korin-grid-lines -o korin-bold|-n dashes --grid-lines --bold
euc|e.txt|-o media=B5 -o korin-columns=60 -o korin-encoding=euc-jp|--paper=B5 --columns=60 --encoding=euc-jp
CASES
# media=B5 on a queue whose PPD has no JIS B5 but takes custom sizes: the scheduler adds
# PageSize=Custom.515x728, and the grid must still be B5's, not A4's shrunk to fit.
grep -v 'B5' "$here/korin-capture.ppd" > "$work/nob5.ppd"
cat >> "$work/nob5.ppd" <<'PPD'
*VariablePaperSize: True
*CustomPageSize True: "pop pop pop <</PageSize[5 -2 roll]/ImagingBBox null>>setpagedevice"
*ParamCustomPageSize Width: 1 points 36 1080
*ParamCustomPageSize Height: 2 points 36 86400
*ParamCustomPageSize WidthOffset: 3 points 0 0
*ParamCustomPageSize HeightOffset: 4 points 0 0
*ParamCustomPageSize Orientation: 5 int 0 0
*MaxMediaWidth: "1080"
*MaxMediaHeight: "86400"
*HWMargins: 0 0 0 0
PPD
lpadmin -p KorinCaptureNoB5 -E -v "file:$spool/capture.pdf" -P "$work/nob5.ppd" 2>/dev/null ||
    fail "cannot add the queue without JIS B5"
capture_queue=KorinCaptureNoB5
submit "$work/nob5.pdf" -o document-format=text/x-korin-grid -o media=B5 "$work/s.txt"
capture_queue=KorinCapture
lpadmin -x KorinCaptureNoB5
own "$work/nob5.own.pdf" "$work/s.txt" --paper=B5
# Each character is as tall as on korin-print's B5 page (A4 fitted to B5 is 86.6 %).
height() { boxes "$1" | head -n 1 | sed 's/.*yMin="\([0-9.]*\)".*yMax="\([0-9.]*\)".*/\2 \1/' |
    awk '{print $1 - $2}'; }
awk -v a="$(height "$work/nob5.pdf")" -v b="$(height "$work/nob5.own.pdf")" \
    'BEGIN { exit !(b > 0 && a / b > 0.99 && a / b < 1.01) }' ||
    fail "media=B5 without JIS B5 in the PPD: characters $(height "$work/nob5.pdf") pt tall, korin-print's B5 $(height "$work/nob5.own.pdf") pt"

# Copies are CUPS's: two copies, twice the pages.
submit "$work/copies.pdf" -n 2 -o document-format=text/x-korin-grid "$work/s.txt"
own "$work/copies.own.pdf" "$work/s.txt"
[ "$(pages "$work/copies.pdf")" = $((2 * $(pages "$work/copies.own.pdf"))) ] ||
    fail "copies: $(pages "$work/copies.pdf") pages"
# Without the opt-in, plain text is CUPS's own (texttopdf), not the grid.
submit "$work/texttopdf.pdf" "$work/u.txt"
[ "$(boxes "$work/texttopdf.pdf")" != "$(boxes "$work/utf8.own.pdf")" ] ||
    fail "plain text went to korin-grid without the opt-in"

# The cups-pdf queue takes the type too and completes the job.
id=$(lp -d "$KORIN_CUPS_QUEUE" -o document-format=text/x-korin-grid "$work/u.txt" |
    sed -n 's/^request id is \([^ ]*\) .*/\1/p')
for _ in $(seq 1 600); do
    lpstat -W completed -o "$KORIN_CUPS_QUEUE" | grep -q "^$id " && break
    sleep 0.1
done
lpstat -W completed -o "$KORIN_CUPS_QUEUE" | grep -q "^$id " || fail "cups-pdf: job $id not completed"

# A bad option fails the job with the filter's ERROR: line as its status.
id=$(lp -d "$capture_queue" -o document-format=text/x-korin-grid -o korin-columns=5 "$work/u.txt" |
    sed -n 's/^request id is \([^ ]*\) .*/\1/p')
for _ in $(seq 1 600); do
    lpstat -l -o "$capture_queue" | grep -q "is no whole number" && break
    sleep 0.1
done
lpstat -l -o "$capture_queue" | grep -qF "korin-columns: '5' is no whole number from 10 to 150" ||
    fail "bad option: job status '$(lpstat -l -o "$capture_queue")'"
lpstat -W completed -o "$capture_queue" | grep -q "^$id " && fail "bad option: job $id completed"

# A client with a print server of its own forwards to this one: it needs korin.types.
# lp -h talks to this server straight, with no client server in between.
for types in 0 1; do
    rm -f "$spool/capture.pdf"
    KORIN_GRID_FILTER=/nonexistent KORIN_GRID_TYPES_ONLY=$types \
        bash "$here/../../scripts/with-cups.sh" bash "$0" "$kp" "$grid" --client-of "$CUPS_SERVER" ||
        fail "client of the server (korin.types: $types)"
done
out=$(CUPS_SERVER=/nonexistent lp -h "$CUPS_SERVER" -d "$capture_queue" \
    -o document-format=text/x-korin-grid "$work/u.txt" 2>&1)
[[ $out == "request id is"* ]] || fail "lp -h straight to the server: '$out'"

# The opt-in, on a print server of its own.
KORIN_GRID_TEXT_PLAIN=1 bash "$here/../../scripts/with-cups.sh" bash "$0" "$kp" "$grid" --text-plain ||
    fail "text/plain opt-in"

[ $fails -eq 0 ] && echo "all korin-grid checks passed"
exit $fails
