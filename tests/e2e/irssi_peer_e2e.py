"""Quillwave next to irssi in one room: irssi reads a plain message from Quillwave as
plain text (no font codes around it), and Quillwave shows irssi's colour, italic and
reset as irssi's user meant them."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

import pyatspi

sys.path.insert(0, os.path.dirname(__file__))
import qwdrive as qw  # noqa: E402

port = int(os.environ["QW_E2E_PORT"])
shots = os.environ["QW_E2E_SHOTS"]
irssi_home = tempfile.mkdtemp(prefix="qw-e2e-irssi.")
tmux = ["tmux", "-L", "qw-e2e-irssi"]


def irssi_screen():
    return subprocess.run(tmux + ["capture-pane", "-p", "-t", "irssi"], capture_output=True,
                          text=True).stdout


def irssi_keys(*keys):
    """Keys by tmux's names; "-l" first sends the text that follows as it is."""
    literal = keys[:1] == ("-l",)
    subprocess.run(tmux + ["send-keys", "-t", "irssi"] + (["-l"] if literal else []) +
                   list(keys[1:] if literal else keys), check=True)


def attributes_at(acc, offset):
    attrs = acc.queryText().getAttributeRun(offset, False)[0]
    return dict(a.split(":", 1) for a in attrs if ":" in a)


try:
    subprocess.run(tmux + ["new-session", "-d", "-s", "irssi", "-x", "160", "-y", "40",
                           "irssi --home=%s -n ircfan -c 127.0.0.1 -p %d" % (irssi_home, port)],
                   check=True)
    qw.wait_for("irssi on the network", lambda: "ircfan" in irssi_screen() and
                "Welcome" in irssi_screen(), timeout=30)
    irssi_keys("/join #lobby", "Enter")
    qw.wait_for("irssi in the room", lambda: "Total of 1 nicks" in irssi_screen())

    # A first-time user of Quillwave joins the default room.
    room = qw.new_account_login("alice", "alice@example.org", "wonderland", port)
    pid = qw.app().get_process_id()
    qw.place(pid, "lobby - Chatroom", 0, 0, 700, 560)
    shown = qw.wait_for("the display", lambda: qw.text_views(room)[1][0])
    qw.wait_for("alice seen by irssi", lambda: "has joined #lobby" in irssi_screen())

    # Plain text from Quillwave is plain text in irssi.
    message = "plain words from quillwave"
    typed = qw.wait_for("the input box", lambda: qw.text_views(room)[0][0])
    qw.focus(pid, "lobby - Chatroom")
    qw.press_in(typed, "End")
    qw.type_keys(message)
    qw.press_in(typed, "Return")
    line = qw.wait_for("the message in irssi",
                       lambda: next((l for l in irssi_screen().splitlines() if message in l), None))
    assert re.search(r"<[ @%+~&]?alice> " + message + r"\s*$", line), repr(line)
    subprocess.run(tmux + ["capture-pane", "-p", "-e", "-t", "irssi"],
                   stdout=open(os.path.join(shots, "irssi-screen.txt"), "w"), check=True)

    # irssi's user writes a colour ended by reset, then italic ended by reset.
    for control, words in (("C-c", "04red"), ("C-o", " then visible "), ("C-]", "slanted"),
                           ("C-o", " upright")):
        irssi_keys(control)
        irssi_keys("-l", words)
    irssi_keys("Enter")
    qw.wait_for("irssi's message", lambda: "upright" in qw.text_of(shown))
    text = qw.text_of(shown)
    assert "ircfan says:" in text, text
    at = text.rindex("red then visible slanted upright")
    red = attributes_at(shown, at)
    visible = attributes_at(shown, at + text[at:].index("visible"))
    slanted = attributes_at(shown, at + text[at:].index("slanted"))
    upright = attributes_at(shown, at + text[at:].index("upright"))
    assert red.get("fg-color") not in (None, "0,0,0"), red
    # After the reset the text is in the view's own colours again, not white on white.
    assert visible.get("fg-color") in (None, "0,0,0"), visible
    assert visible.get("bg-color") in (None, "65535,65535,65535"), visible
    assert slanted.get("style") == "italic", slanted
    assert upright.get("style") in (None, "normal"), upright
    time.sleep(0.5)
    print("screenshot:", qw.screenshot("irssi-peer.png"))
    print("1 passed, 0 failed")
except BaseException:
    print("irssi's screen:\n" + irssi_screen())
    qw.screenshot("irssi-peer-failed.png")
    raise
finally:
    subprocess.run(tmux + ["kill-server"], capture_output=True)
    shutil.rmtree(irssi_home, ignore_errors=True)
