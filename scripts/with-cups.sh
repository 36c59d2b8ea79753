#!/usr/bin/env bash
# Runs a command with a print server of its own: a private cupsd (its own folders and
# socket, so it meets no other server on the machine) holding one cups-pdf queue. The
# command sees CUPS_SERVER pointing at that socket, KORIN_CUPS_QUEUE naming the queue and
# KORIN_CUPS_PPD the driver file for further queues.
# The server also runs the korin-grid filter (KORIN_GRID_FILTER, by default ./korin-grid
# where it has been built) for the text/x-korin-grid type of cli/korin.types and
# korin.convs: its filter folder holds links to CUPS's own filters and the built one, and
# KORIN_GRID_FILTER is exported for tests when it is there. File devices (file:PATH) are
# allowed, so that a test can read what a queue was sent. With KORIN_GRID_TEXT_PLAIN=1 the
# server takes the opt-in of korin.convs and prints plain text through korin-grid. With
# KORIN_GRID_TYPES_ONLY=1 it is a client of another print server: it knows the type of
# korin.types (and so takes such jobs to send them on) but runs no korin-grid itself.
# Where no cupsd can be started (not root, CUPS or cups-pdf not installed), the command
# runs without them and KORIN_CUPS_SKIP says why, so that tests needing the queue skip
# with that message instead of failing.
#
#   scripts/with-cups.sh COMMAND [ARGS...]
set -uo pipefail

queue=KorinPDF
ppd=/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd

run_without() {
    export KORIN_CUPS_SKIP="$1"
    unset KORIN_CUPS_QUEUE
    echo "with-cups: $1" >&2
    exec "$@"
}

if [ "$(id -u)" != 0 ]; then
    KORIN_CUPS_SKIP="cupsd needs root to start" exec "$@"
fi
for need in /usr/sbin/cupsd /usr/sbin/lpadmin /usr/lib/cups/backend/cups-pdf "$ppd"; do
    if [ ! -e "$need" ]; then
        export KORIN_CUPS_SKIP="$need is not installed"
        echo "with-cups: $KORIN_CUPS_SKIP" >&2
        exec "$@"
    fi
done

root="$(mktemp -d /tmp/korin-cups.XXXXXX)"
chmod 755 "$root"
mkdir -p "$root/ppd" "$root/spool/tmp" "$root/cache" "$root/state" "$root/log" "$root/pdf"
chmod 1777 "$root/spool/tmp" "$root/pdf"
sock="$root/cups.sock"

here="$(cd "$(dirname "$0")/.." && pwd)"
grid="${KORIN_GRID_FILTER:-$PWD/korin-grid}"
serverbin=/usr/lib/cups
if [ -x "$grid" ] && [ "${KORIN_GRID_TYPES_ONLY:-}" != 1 ]; then
    grid="$(cd "$(dirname "$grid")" && pwd)/$(basename "$grid")"
    # CUPS's own programs, and beside its filters the one built here.
    serverbin="$root/serverbin"
    mkdir -p "$serverbin/filter"
    for d in /usr/lib/cups/*; do
        [ "$(basename "$d")" = filter ] || ln -s "$d" "$serverbin/"
    done
    ln -s /usr/lib/cups/filter/* "$serverbin/filter/"
    if [ -n "${ASAN_OPTIONS:-}${UBSAN_OPTIONS:-}" ]; then
        # A filter built with the sanitizers runs with the options the tests run with
        # (cupsd gives filters an environment of its own).
        printf '#!/bin/sh\nASAN_OPTIONS=%q UBSAN_OPTIONS=%q exec %q "$@"\n' \
            "${ASAN_OPTIONS:-}" "${UBSAN_OPTIONS:-}" "$grid" > "$serverbin/filter/korin-grid"
        chmod 755 "$serverbin/filter/korin-grid"
    else
        ln -s "$grid" "$serverbin/filter/korin-grid"
    fi
    cp "$here/cli/korin.types" "$here/cli/korin.convs" "$root/"
    # KORIN_GRID_TEXT_PLAIN=1: the documented opt-in taken, plain text goes to korin-grid.
    if [ "${KORIN_GRID_TEXT_PLAIN:-}" = 1 ]; then
        sed -i 's/^#text\/plain/text\/plain/' "$root/korin.convs"
    fi
else
    unset KORIN_GRID_FILTER
    grid=
    [ "${KORIN_GRID_TYPES_ONLY:-}" != 1 ] || cp "$here/cli/korin.types" "$root/"
fi
cat > "$root/cupsd.conf" <<CONF
Listen $sock
LogLevel warn
WebInterface No
Browsing No
DefaultAuthType None
<Location />
  Order allow,deny
  Allow all
</Location>
<Location /admin>
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order allow,deny
    Allow all
  </Limit>
</Policy>
CONF
cat > "$root/cups-files.conf" <<CONF
ServerRoot $root
ServerBin $serverbin
FileDevice Yes
RequestRoot $root/spool
TempDir $root/spool/tmp
CacheDir $root/cache
StateDir $root/state
ErrorLog $root/log/error_log
AccessLog $root/log/access_log
PageLog $root/log/page_log
CONF

/usr/sbin/cupsd -f -c "$root/cupsd.conf" -s "$root/cups-files.conf" &
pid=$!
cleanup() {
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    rm -rf "$root"
}
trap cleanup EXIT

export CUPS_SERVER="$sock"
up=
for _ in $(seq 1 100); do
    if LC_ALL=C lpstat -r 2>/dev/null | grep -q "scheduler is running"; then
        up=1
        break
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
if [ -z "$up" ] || ! lpadmin -p "$queue" -E -v cups-pdf:/ -P "$ppd" 2>"$root/log/lpadmin"; then
    export KORIN_CUPS_SKIP="cupsd did not start here ($(cat "$root/log/error_log" "$root/log/lpadmin" 2>/dev/null | tail -n 1))"
    echo "with-cups: $KORIN_CUPS_SKIP" >&2
    unset CUPS_SERVER
    "$@"
    exit $?
fi
lpadmin -d "$queue" >/dev/null 2>&1
export KORIN_CUPS_QUEUE="$queue"
# For a test that stops the server it started itself (never one it shares).
export KORIN_CUPSD_PID="$pid"
[ -z "$grid" ] || export KORIN_GRID_FILTER="$grid"
export KORIN_CUPS_PPD="$ppd"
unset KORIN_CUPS_SKIP
"$@"
