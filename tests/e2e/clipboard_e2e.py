"""A formatted line from the room's display, copied with the mouse and Ctrl+C, pasted into
the input box with Ctrl+V and sent: the peer who wrote it receives the same formatting
codes back."""
import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
import qwdrive as qw  # noqa: E402

port = int(os.environ["QW_E2E_PORT"])

BOLD, COLOR, RESET = "\x02", "\x03", "\x0f"


def pointer_at(acc, offset):
    """Desktop position of the middle of the character at offset."""
    box = acc.queryText().getCharacterExtents(offset, 0)  # 0: desktop coordinates
    return box[0] + max(1, box[2] // 2), box[1] + box[3] // 2


try:
    peer = qw.IrcPeer("carol", port)
    peer.send("JOIN #lobby")
    peer.wait_line(lambda l: " 366 " in l)

    room = qw.new_account_login("alice", "alice@example.org", "wonderland", port)
    pid = qw.app().get_process_id()
    qw.place(pid, "lobby - Chatroom", 0, 0, 700, 560)
    shown = qw.wait_for("the display", lambda: qw.text_views(room)[1][0])
    peer.wait_line(lambda l: "JOIN" in l and l.startswith(":alice"), timeout=30)

    sent = BOLD + COLOR + "04bold red" + RESET + " then plain"
    peer.send("PRIVMSG #lobby :" + sent)
    qw.wait_for("carol's line", lambda: "bold red then plain" in qw.text_of(shown))
    time.sleep(0.5)

    # Select "bold red" with the real pointer, as a person would, and copy it.
    text = qw.text_of(shown)
    start = text.rindex("bold red")
    x0, y0 = pointer_at(shown, start)
    x1, y1 = pointer_at(shown, start + len("bold red") - 1)
    x0 -= 3  # the left edge of the first character
    x1 += 4  # past the middle of the last one
    qw.focus(pid, "lobby - Chatroom")

    def drag_select():
        # Step by step, as a hand moves: GTK reads each motion before the release.
        for step in (["mousemove", str(x0), str(y0)], ["mousedown", "1"],
                     ["mousemove", str((x0 + x1) // 2), str(y1)], ["mousemove", str(x1), str(y1)],
                     ["mouseup", "1"]):
            subprocess.run(["xdotool"] + step, check=True)
            time.sleep(0.25)
        return shown.queryText().getNSelections() == 1

    # A busy machine may still lose a motion; a person would simply drag again.
    assert any(drag_select() for _ in range(3)), "no selection after three drags"
    chosen = shown.queryText().getSelection(0)
    assert text[chosen[0]:chosen[1]] == "bold red", (chosen, text[chosen[0]:chosen[1]])
    subprocess.run(["xdotool", "key", "ctrl+c"], check=True)
    time.sleep(0.5)

    # What another program now reads from the CLIPBOARD: the HTML of the selection.
    html = subprocess.run(["xclip", "-o", "-selection", "clipboard", "-t", "text/html"],
                          capture_output=True, timeout=10).stdout.decode("utf-8", "replace")
    assert "<b>" in html and "bold red" in html, repr(html)

    typed = qw.wait_for("the input box", lambda: qw.text_views(room)[0][0])
    qw.press_in(typed, "End", "ctrl+v")
    qw.wait_for("the pasted text", lambda: "bold red" in qw.text_of(typed))
    time.sleep(0.5)
    print("screenshot:", qw.screenshot("clipboard-pasted.png"))
    qw.press_in(typed, "End", "Return")

    line = peer.wait_line(lambda l: l.startswith(":alice") and "PRIVMSG #lobby" in l)
    received = line.split(" :", 1)[1]
    print("sent:", repr(sent), "received:", repr(received))
    # Bold as it was sent, and red: as colour 4 or as the network's own text-colour code
    # (0x10 name 0x13 ... 0x15), which is how the program writes a colour; nothing else.
    assert received.startswith(BOLD), repr(received)
    assert re.search(r"(\x030?4(?!\d)|\x10(red|#?ff0000)\x13)bold red", received, re.I), \
        repr(received)
    words = re.sub(r"\x03\d{0,2}(,\d{1,2})?|\x10[^\x13]*\x13|[\x02\x0f\x15\x1d\x1f]", "", received)
    assert words == "bold red", repr(received)
    time.sleep(0.5)
    print("screenshot:", qw.screenshot("clipboard-sent.png"))
    print("1 passed, 0 failed")
except BaseException:
    qw.screenshot("clipboard-failed.png")
    raise
