#!/usr/bin/env bash
# Types Japanese into the real program through a real input method (fcitx5 with mozc) on a
# virtual X display and checks the saved bytes: on the line "ABCDEF", two steps right,
# "nihongo", space, Return and Ctrl+S must save "AB日本語CDEF". Screenshots of the
# composition are left in the output folder to be looked at.
#
#   bash scripts/ime-e2e.sh [korin binary] [output folder]
#
# scripts/test.sh runs it after the normal build. It needs Xvfb, xdotool, ImageMagick, D-Bus and
# fcitx5 with mozc (Debian: fcitx5 fcitx5-mozc fcitx5-frontend-qt6 dbus-x11 xdotool xvfb
# imagemagick). mozc refuses to run as root, so when started as root it runs everything as
# the ordinary user korin-ime, creating it if needed. Exit status: 0 passed, 1 failed,
# 77 skipped (with the reason) where the set-up cannot start.
set -uo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
binary="${1:-$here/build/korin}"
out="${2:-$here/build/ime-e2e}"
display="${KORIN_E2E_DISPLAY:-:93}"
user=korin-ime

skip() {
    echo "SKIP: $*" >&2
    exit 77
}

for tool in Xvfb xdotool import dbus-launch fcitx5 fcitx5-remote setpriv; do
    command -v "$tool" >/dev/null || skip "$tool is not installed"
done
[ -x /usr/lib/mozc/mozc_server ] || skip "mozc (fcitx5-mozc) is not installed"
ls /usr/lib/*/qt6/plugins/platforminputcontexts/libfcitx5platforminputcontextplugin.so \
    >/dev/null 2>&1 || skip "fcitx5's Qt 6 module (fcitx5-frontend-qt6) is not installed"
[ -x "$binary" ] || skip "no program at $binary (build it first)"

if [ "$(id -u)" -eq 0 ]; then
    id "$user" >/dev/null 2>&1 || useradd --system --no-create-home "$user" ||
        skip "cannot create the ordinary user $user"
    as_user=(setpriv --reuid="$user" --regid="$user" --init-groups)
    owner="$user"
else
    as_user=()
    owner="$(id -un)"
fi

work="$(mktemp -d /tmp/korin-ime-e2e.XXXXXX)"
mkdir -p "$out" "$work/home/.config/fcitx5" "$work/run" "$work/app"
# The program keeps its settings next to itself: a copy it may write.
cp "$binary" "$work/app/korin"
cp "$(dirname "$binary")/KORIN.hlp" "$work/app/" 2>/dev/null || true
printf 'ABCDEF\r\n' >"$work/doc.txt"
cat >"$work/home/.config/fcitx5/profile" <<'EOF'
[Groups/0]
Name=Default
Default Layout=us
DefaultIM=mozc

[Groups/0/Items/0]
Name=keyboard-us
Layout=

[Groups/0/Items/1]
Name=mozc
Layout=

[GroupOrder]
0=Default
EOF
chown -R "$owner" "$work"
chmod 700 "$work/run"

pids=()
cleanup() {
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill "${pids[i]}" 2>/dev/null
    done
    # mozc_server detaches from fcitx5; as the run's own user, whatever is left of it.
    if [ "$owner" = "$user" ]; then
        for p in $(pgrep -u "$user"); do
            kill "$p" 2>/dev/null
        done
    fi
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do
    DISPLAY="$display" xdotool getdisplaygeometry >/dev/null 2>&1 && break
    sleep 0.1
done
DISPLAY="$display" xdotool getdisplaygeometry >/dev/null 2>&1 ||
    skip "Xvfb did not start on $display (in use?)"

run() {
    env -i PATH=/usr/bin:/bin HOME="$work/home" XDG_RUNTIME_DIR="$work/run" LANG=C.UTF-8 \
        DISPLAY="$display" DBUS_SESSION_BUS_ADDRESS="${bus:-}" XMODIFIERS=@im=fcitx \
        QT_IM_MODULE=fcitx "${as_user[@]}" "$@"
}

bus_env="$(run dbus-launch --sh-syntax)" || skip "no D-Bus session"
bus="$(sed -n "s/^DBUS_SESSION_BUS_ADDRESS='\(.*\)';$/\1/p" <<<"$bus_env")"
bus_pid="$(sed -n 's/^DBUS_SESSION_BUS_PID=\([0-9]*\);$/\1/p' <<<"$bus_env")"
[ -n "$bus_pid" ] && pids+=("$bus_pid")

run fcitx5 --disable=notificationitem,kimpanel,wayland,waylandim >"$work/fcitx5.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
    run fcitx5-remote >/dev/null 2>&1 && break
    sleep 0.1
done
run fcitx5-remote >/dev/null 2>&1 || skip "fcitx5 did not start: $(tail -3 "$work/fcitx5.log")"

run "$work/app/korin" "$work/doc.txt" >"$work/korin.log" 2>&1 &
pids+=($!)
window=""
for _ in $(seq 100); do
    window="$(DISPLAY="$display" xdotool search --onlyvisible --class korin 2>/dev/null | head -1)"
    [ -n "$window" ] && break
    sleep 0.1
done
[ -n "$window" ] || { cat "$work/korin.log" >&2; echo "FAIL: the program showed no window" >&2; exit 1; }

key() { DISPLAY="$display" xdotool "$@"; }
shot() { DISPLAY="$display" import -window root "$out/$1.png"; }

key windowfocus --sync "$window"
sleep 1
key key Right Right
run fcitx5-remote -o
sleep 0.5
key type --delay 80 nihongo
sleep 1
shot 1-preedit
key key space
sleep 1
shot 2-converted
key key Return
sleep 0.5
shot 3-committed
run fcitx5-remote -c
sleep 0.3
key key ctrl+s
sleep 1

expected="$(printf 'AB\x93\xfa\x96\x7b\x8c\xeaCDEF\r\n' | od -An -tx1)"
got="$(od -An -tx1 "$work/doc.txt")"
if [ "$got" != "$expected" ]; then
    echo "FAIL: saved bytes$got, expected$expected (screenshots in $out)" >&2
    exit 1
fi
echo "PASS: 日本語 typed through fcitx5 and mozc and saved at the caret (screenshots in $out)"
