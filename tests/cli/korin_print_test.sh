#!/usr/bin/env bash
# korin-print as a user runs it: layout read back from the PDF, options over settings,
# standard input, several files, and every error with its message, status and nothing left
# under the output name. Usage: korin_print_test.sh PATH/TO/korin-print
set -uo pipefail
kp=$1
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

# Errors: message naming the file or option, non-zero status, nothing left behind.
check_error() { # NAME WANTED-IN-MESSAGE COMMAND...
    local name=$1 want=$2
    shift 2
    local out status
    out=$("$@" 2>&1)
    status=$?
    [ $status -ne 0 ] || fail "$name: status 0"
    echo "$out" | grep -qF -- "$want" || fail "$name: message '$out' lacks '$want'"
    [ ! -e "$work/out.pdf" ] || fail "$name: left out.pdf"
    ls "$work" | grep -q '^out.pdf.' && fail "$name: left a temporary file"
}
check_error missing "$work/none.txt" "$kp" "$work/none.txt" -o "$work/out.pdf"
check_error folder "$work: is a folder" "$kp" "$work" -o "$work/out.pdf"
check_error range "--lines" "$kp" --lines=5 "$work/a.txt" -o "$work/out.pdf"
check_error unknown "unknown option --frobnicate" "$kp" --frobnicate "$work/a.txt" -o "$work/out.pdf"
check_error nowhere "-o OUT.pdf" "$kp" "$work/a.txt"
check_error outfolder "$work/no/out.pdf" "$kp" "$work/a.txt" -o "$work/no/out.pdf"
check_error queue "unknown print queue" "$kp" -P no-such-queue-here "$work/a.txt"
check_error settingsfolder "$work: is a folder" "$kp" --settings="$work" "$work/a.txt" -o "$work/out.pdf"
# Inputs with no size of their own are read to their end; one without end is refused at the
# limit, not after it has taken the memory.
check_error endless "/dev/zero: longer than" "$kp" /dev/zero -o "$work/out.pdf"
"$kp" --settings="$work/korin.ini" <(cat "$work/a.txt") -o "$work/pipe.pdf" || fail "pipe input"
pdftotext "$work/pipe.pdf" - | grep -q 日本語 || fail "pipe input: text missing"
# One good file and one missing: the good one prints, the summary says which did not.
out=$("$kp" "$work/a.txt" "$work/none.txt" -o "$work/e.pdf" 2>&1)
[ $? -ne 0 ] || fail "partial: status 0"
echo "$out" | grep -qF "not printed: $work/none.txt" || fail "partial: '$out'"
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
    echo "$out" | grep -qF "$work/full/out.pdf" || fail "full disk: '$out'"
    [ -z "$(ls -A "$work/full")" ] || fail "full disk: left $(ls "$work/full")"
    umount "$work/full"
else
    echo "SKIP: cannot mount a small file system here: the full-disk case is not tested"
fi

# Invalid bytes: one warning naming the file, printed as the editor shows them.
printf 'AB\x82\r\n' > "$work/bad.txt"
out=$("$kp" "$work/bad.txt" -o "$work/bad.pdf" 2>&1)
echo "$out" | grep -qF "$work/bad.txt" || fail "invalid bytes warning: '$out'"
expect "invalid shown" "$(words "$work/bad.pdf" | cut -d' ' -f3)" "AB?"

"$kp" --version | grep -q '^korin-print ' || fail "--version"
"$kp" --help | grep -q -- '--page-numbers' || fail "--help"

# A real CUPS queue, where the test runs under scripts/with-cups.sh: two copies of 50 lines
# at 40 a page are one job of 4 pages, and the queue is asked for one copy of it.
if [ -n "${KORIN_CUPS_QUEUE:-}" ]; then
    out=$("$kp" -P "$KORIN_CUPS_QUEUE" --copies=2 "$work/fifty.txt" 2>&1) || fail "queue: $out"
    spool="$(dirname "$CUPS_SERVER")/spool"
    for _ in $(seq 1 50); do
        doc=$(ls "$spool"/d*-001 2>/dev/null | tail -n 1)
        [ -n "$doc" ] && break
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
    out=$("$kp" -P "$work/fifty.txt" 2>&1) || fail "default queue (-P alone): $out"
else
    echo "SKIP: ${KORIN_CUPS_SKIP:-not run through scripts/with-cups.sh}: the queue path is not tested"
fi

[ $fails -eq 0 ] && echo "all korin-print checks passed"
exit $fails
