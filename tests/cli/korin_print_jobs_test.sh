#!/usr/bin/env bash
# korin-print -P watches the job it sent: a job the scheduler stops at once (a file device
# whose folder is missing, a filter that fails), or one cancelled while its document was
# on its way, is an error naming the job and the scheduler's reason; a stopped queue that
# holds the job is a warning. Runs on the private print server of scripts/with-cups.sh.
# Usage: korin_print_jobs_test.sh PATH/TO/korin-print
set -uo pipefail
# The scheduler's states in Japanese: the messages of a ja locale, as on a machine with no
# generated locale but C.UTF-8.
unset LANG
export LC_ALL=C.UTF-8 LANGUAGE=ja
kp=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
if [ -z "${KORIN_CUPS_QUEUE:-}" ]; then
    echo "SKIP: ${KORIN_CUPS_SKIP:-not run through scripts/with-cups.sh}: no print server"
    exit 0
fi
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
chmod 755 "$work"
queues=()
cleanup() {
    for q in "${queues[@]}"; do lpadmin -x "$q" 2>/dev/null; done
    rm -rf "$work"
}
trap cleanup EXIT
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }
: > "$work/empty.ini"
seq 1 200 > "$work/a.txt"
add_queue() { # NAME DEVICE PPD [OPTIONS...]
    local name=$1 device=$2 ppd=$3
    shift 3
    lpadmin -p "$name" -E -v "$device" -P "$ppd" "$@" 2>/dev/null || fail "cannot add queue $name"
    queues+=("$name")
}
# The job korin-print reported or named, its state as lpstat sees it afterwards.
job_of() { sed -n "s/.*\($1-[0-9]*\).*/\1/p" <<<"$2" | head -n 1; }

# A filter that fails as a driver does: an ERROR: line, then a non-zero status.
mkdir "$work/filter"
printf '#!/bin/sh\necho "ERROR: the fuser is too cold" >&2\nexit 1\n' > "$work/filter/cold"
chmod 755 "$work/filter" "$work/filter/cold"
sed "s|^\*cupsFilter2: .*|*cupsFilter2: \"application/vnd.cups-pdf application/pdf 0 $work/filter/cold\"|" \
    "$here/korin-capture.ppd" > "$work/cold.ppd"
add_queue KorinJobsNoFolder "file:$work/no/such/folder/out.pdf" "$here/korin-capture.ppd"
add_queue KorinJobsCold "file:/dev/null" "$work/cold.ppd" -o printer-error-policy=abort-job

# Stopped at once: status 1, the job and the state named, and the scheduler's reason when
# it gives one (the filter's ERROR: line, or "Filter failed" when the scheduler saw the
# filter end before it read that line).
while IFS='|' read -r queue want; do
    out=$(timeout 60 "$kp" --settings="$work/empty.ini" -P "$queue" "$work/a.txt" 2>&1)
    status=$?
    [ $status -eq 1 ] || fail "$queue: status $status: $out"
    job=$(job_of "$queue" "$out")
    [ -n "$job" ] || fail "$queue: no job named in '$out'"
    grep -qE -- "$want" <<<"$out" || fail "$queue: '$out' lacks '$want'"
done <<'CASES'
KorinJobsNoFolder|は止まりました \(processing-stopped\)
KorinJobsCold|は止まりました \(processing-stopped\): (the fuser is too cold|Filter failed)$
CASES

# A stopped (disabled) queue holds the job: a warning naming both, status 0, and the job
# still waits there.
add_queue KorinJobsPaused cups-pdf:/ "$KORIN_CUPS_PPD"
cupsdisable KorinJobsPaused
out=$(timeout 60 "$kp" --settings="$work/empty.ini" -P KorinJobsPaused "$work/a.txt" 2>&1)
status=$?
[ $status -eq 0 ] || fail "paused queue: status $status: $out"
job=$(job_of KorinJobsPaused "$out")
grep -qF "印刷キュー KorinJobsPaused は停止中です" <<<"$out" && [ -n "$job" ] ||
    fail "paused queue: '$out'"
lpstat -o KorinJobsPaused | grep -q "^$job " || fail "paused queue: job $job is not waiting"

# Cancelled while its document is being sent: every send is slowed so that the test can
# cancel the job between its creation and the end of the upload. CUPS still answers the
# upload with successful-ok; korin-print must not take that for printed.
# (A queue of its own: other tests may have jobs on the shared one.)
if command -v strace >/dev/null && strace -o /dev/null true 2>/dev/null; then
    add_queue KorinJobsCancel file:/dev/null "$here/korin-capture.ppd"
    seq 1 20000 > "$work/long.txt" # a PDF of a few hundred KiB: several sends
    timeout 120 strace -f -o /dev/null -e trace=sendto -e inject=sendto:delay_exit=300000 \
        "$kp" --settings="$work/empty.ini" -P KorinJobsCancel "$work/long.txt" \
        > "$work/cancel.out" 2>&1 &
    kpid=$!
    job=
    for _ in $(seq 1 600); do
        job=$(lpstat -o KorinJobsCancel | awk 'NR == 1 {print $1}')
        [ -n "$job" ] && break
        kill -0 $kpid 2>/dev/null || break
        sleep 0.05
    done
    if [ -n "$job" ]; then
        cancel "$job" || fail "cancelled: cannot cancel $job"
    else
        fail "cancelled: no job appeared"
    fi
    wait $kpid
    status=$?
    [ $status -eq 1 ] || fail "cancelled while sent: status $status: $(cat "$work/cancel.out")"
    grep -qF "ジョブ $job は取り消されました (canceled)" "$work/cancel.out" ||
        fail "cancelled while sent: '$(cat "$work/cancel.out")'"
else
    echo "SKIP: strace cannot run here: the job cancelled while sent is not tested"
fi

# A job that goes through is still quiet and succeeds.
out=$(timeout 60 "$kp" --settings="$work/empty.ini" -P "$KORIN_CUPS_QUEUE" "$work/a.txt" 2>&1) ||
    fail "good queue: $out"
[ -z "$out" ] || fail "good queue said '$out'"

[ $fails -eq 0 ] && echo "all korin-print job checks passed"
exit $fails
