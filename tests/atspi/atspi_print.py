"""The print window through AT-SPI, as a screen reader meets it by keyboard: every Tab stop
with what it is called and what it holds, and what the bus carries when Up is pressed on
a setting (a spin button's new value, a value box's new text). Prints one line per stop,
what the reader hears, and exits 0 when every stop is named, each group is named by its
own caption and each step is told on the focused control; 1 otherwise.
Arguments: the program's path (to tell it among the bus's applications)."""
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

heard = []


def on_event(e):
    try:
        heard.append((e.type, e.source, e.detail1, e.detail2, e.any_data))
    except Exception:
        pass


def pump(seconds):
    end = time.time() + seconds
    ctx = GLib.MainContext.default()
    while time.time() < end:
        while ctx.iteration(False):
            pass
        time.sleep(0.02)


def find(node, test, depth=0):
    if node is None or depth > 30:
        return None
    if test(node):
        return node
    for i in range(node.childCount):
        hit = find(node.getChildAtIndex(i), test, depth + 1)
        if hit is not None:
            return hit
    return None


def held(node):
    """What a reader says a control holds: a value, a text, or its checked state."""
    try:
        return "%g" % node.queryValue().currentValue
    except Exception:
        pass
    try:
        t = node.queryText()
        return repr(t.getText(0, -1).split("\n")[0].strip())
    except Exception:
        pass
    states = node.getState()
    if node.getRoleName() in ("radio button", "check box"):
        return "checked" if states.contains(pyatspi.STATE_CHECKED) else "not checked"
    return ""


def key(name):
    subprocess.run(["xdotool", "key", name], check=False)


def main():
    desktop = pyatspi.Registry.getDesktop(0)
    app = None
    for a in desktop:
        if a is not None and a.name == "korin":
            app = a
    if app is None:
        print("SKIP: the program is not on the bus", file=sys.stderr)
        return 77
    editor = next((app.getChildAtIndex(i) for i in range(app.childCount)
                   if "doc.txt" in (app.getChildAtIndex(i).name or "")), None)
    if editor is None:
        print("SKIP: the editor window is not on the bus", file=sys.stderr)
        return 77
    failures = []

    # The print command, by keyboard in the editor window.
    subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "doc.txt",
                    "windowfocus", "--sync"], check=False)
    key("ctrl+g")
    window = None
    deadline = time.time() + 15
    while window is None and time.time() < deadline:
        pump(0.3)
        for i in range(app.childCount):
            w = app.getChildAtIndex(i)
            if w is not None and "プリンター情報" in (w.name or "") and \
                    w.getState().contains(pyatspi.STATE_SHOWING):
                window = w
    if window is None:
        print("FAIL: the print window did not open")
        return 1
    subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "プリンター情報",
                    "windowfocus", "--sync"], check=False)

    group = find(window, lambda n: n.getRoleName() == "panel" and n.name == "制御コード")
    if group is None or not any(group.getChildAtIndex(i).getRoleName() == "radio button"
                                for i in range(group.childCount)):
        failures.append("no group named 制御コード holds the control-code buttons")
    for name in ("フォント情報", "拡張印字フォント", "文書ファイル"):
        if find(window, lambda n, name=name: n.getRoleName() == "text" and n.name == name) is None:
            failures.append(f"no box named {name}")

    for event in ("object:text-changed", "object:property-change:accessible-value",
                  "object:value-changed", "focus:", "object:state-changed:focused"):
        pyatspi.Registry.registerEventListener(on_event, event)

    # Tab from the first stop round the window; on each stop, what it is and what it holds,
    # and on a setting what Up makes the bus carry.
    first = find(window, lambda n: n.getRoleName() == "push button")
    first.queryComponent().grabFocus()
    pump(0.5)
    seen = []
    for _ in range(60):
        focused = find(window, lambda n: n.getState().contains(pyatspi.STATE_FOCUSED))
        if focused is None or any(focused == s for s in seen):
            break
        seen.append(focused)
        role, name = focused.getRoleName(), focused.name or ""
        line = f"{role} 「{name}」 {held(focused)}"
        if not name.strip():
            failures.append(f"a {role} without a name")
        steps = role in ("spin button", "scroll bar") or (
            role == "text" and name in ("1ページ行数", "左", "右", "上", "下", "横", "縦", "印刷部数"))
        if steps:
            del heard[:]
            before = held(focused)
            key("Up")
            pump(0.6)
            after = held(focused)
            told = []
            for (kind, source, d1, d2, data) in heard:
                if source != focused:
                    continue
                if kind.startswith("object:text-changed:insert"):
                    told.append(f"text inserted {data!r}")
                elif kind.startswith("object:text-changed:delete"):
                    told.append(f"text removed {data!r}")
                elif "value" in kind:
                    told.append(f"value {held(focused)}")
            line += f" — Up: {before} → {after}; heard: {', '.join(told) or 'nothing'}"
            if after == before:
                failures.append(f"Up did not step {role} {name}")
            elif role == "spin button" and not any(t.startswith("value") for t in told):
                failures.append(f"no value change heard on {name}")
            elif role == "text" and not any(
                    t.startswith("text inserted") and after.strip("'").strip() in t for t in told):
                failures.append(f"no text change with {after} heard on {name}")
            key("Down")
            pump(0.3)
        print("  " + line)
        key("Tab")
        pump(0.3)
    if len(seen) < 40:
        failures.append(f"Tab reached {len(seen)} stops, not 40")

    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


sys.exit(main())
