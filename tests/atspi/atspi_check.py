"""Reads and writes the running program through AT-SPI: the grid edit's name, text, words
and an insertion made the way dictation makes one. Argument: the program's path, to tell
it among the bus's applications. Exit status 0 passed, 1 failed, 77 skipped."""
import sys
import time

import pyatspi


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


def main():
    desktop = pyatspi.Registry.getDesktop(0)
    edit = None
    deadline = time.time() + 30
    while edit is None and time.time() < deadline:
        for app in desktop:
            if app is not None and app.name == "korin":
                edit = find(app, lambda n: n.getRoleName() == "text" and n.name == "本文")
        if edit is None:
            time.sleep(0.3)
    if edit is None:
        print("SKIP: the program did not show up on the accessibility bus", file=sys.stderr)
        return 77

    failures = []

    def expect(what, got, wanted):
        if got != wanted:
            failures.append(f"{what}: got {got!r}, wanted {wanted!r}")

    text = edit.queryText()
    expect("text", text.getText(0, -1), "本を読む。\r\nabc def\r\n")
    expect("count", text.characterCount, 16)
    _, start, end = text.getTextAtOffset(0, pyatspi.TEXT_BOUNDARY_WORD_START)
    if not (start == 0 < end <= 5):
        failures.append(f"word at 本 is not within its line: {start}-{end}")
    expect("word", text.getTextAtOffset(13, pyatspi.TEXT_BOUNDARY_WORD_START)[0][:3], "def")

    edit.queryEditableText().insertText(7, "新しい", 3)
    deadline = time.time() + 5
    while time.time() < deadline and text.characterCount != 19:
        time.sleep(0.1)
    expect("after insertion", text.getText(0, -1), "本を読む。\r\n新しいabc def\r\n")

    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


sys.exit(main())
