"""Quillwave next to irssi in one room: irssi reads a plain message from Quillwave as
plain text (no font codes around it) and a red italic one as red and italic, and
Quillwave shows irssi's colour, italic and reset as irssi's user meant them."""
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


def sgr_state(before):
    """The italic flag and text colour the terminal's SGR sequences leave in effect."""
    italic, colour = False, None
    for params in re.findall(r"\x1b\[([0-9;:]*)m", before):
        codes = [c for c in re.split("[;:]", params) if c != ""] or ["0"]
        i = 0
        while i < len(codes):
            c = codes[i]
            if c == "0":
                italic, colour = False, None
            elif c == "3":
                italic = True
            elif c == "23":
                italic = False
            elif c in ("38",) and i + 2 < len(codes) and codes[i + 1] == "5":
                colour = "256:" + codes[i + 2]
                i += 2
            elif c in ("38",) and i + 4 < len(codes) and codes[i + 1] == "2":
                colour = "rgb:" + ",".join(codes[i + 2:i + 5])
                i += 4
            elif c == "39":
                colour = None
            elif len(c) == 2 and c[0] in "39" and c[1] in "01234567":
                colour = c
            i += 1
    return italic, colour


def tool_button(root, tip):
    """A toolbar button, known by its tooltip (it shows a picture, no label)."""
    return qw.wait_for("the button " + tip, lambda: pyatspi.utils.findDescendant(
        root, lambda a: a is not None and a.getRole() == pyatspi.ROLE_PUSH_BUTTON
        and a.description == tip))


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

    # A red italic line typed in Quillwave: red from the colour picker, italic from the
    # toolbar. irssi shows it red and italic.
    # Into the box first: a click there moves the cursor, and the formats chosen next are
    # those of the cursor.
    qw.focus(pid, "lobby - Chatroom")
    qw.press_in(typed, "End")
    qw.click(tool_button(room, "Foreground color"))
    picker = qw.window("Select a foreground color")
    name = qw.labelled(picker, "Color name:")
    qw.type_into(name, "#FF0000")
    # Leaving the box applies the value, as Tab does for a person.
    qw.press_in(name, "Tab")
    qw.click(qw.wait_find(picker, pyatspi.ROLE_PUSH_BUTTON, name="OK"))
    qw.click(tool_button(room, "Toggle italic text"))
    qw.focus(pid, "lobby - Chatroom")
    styled = "red and slanted from quillwave"
    qw.type_keys(styled)
    qw.press_in(typed, "Return")

    def styled_line():
        screen = subprocess.run(tmux + ["capture-pane", "-p", "-e", "-t", "irssi"],
                                capture_output=True, text=True).stdout
        return next((l for l in screen.splitlines() if styled in l), None)
    line = qw.wait_for("the red italic message in irssi", styled_line)
    print("irssi shows:", repr(line))
    italic, colour = sgr_state(line[:line.index(styled)])
    assert italic, repr(line)
    # irssi's light red (mIRC 4) in whichever form the terminal takes it.
    assert colour in ("31", "91", "256:9", "256:1", "256:196", "rgb:255,0,0"), repr(line)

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
