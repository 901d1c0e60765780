"""A room's conversation is logged: the program is ended with SIGTERM while the text
is still waiting to be written, started again, and its "View logs" window lists the
room's log and shows what was said."""
import glob
import os
import signal
import subprocess
import sys
import time

import pyatspi

sys.path.insert(0, os.path.dirname(__file__))
import qwdrive as qw  # noqa: E402

port = int(os.environ["QW_E2E_PORT"])
prog = os.environ["QW_E2E_PROG"]
shots = os.environ["QW_E2E_SHOTS"]
chats = os.path.join(prog, "logs", "logger", "chats")

room = qw.new_account_login("logger", "logger@example.org", "l0gbook", port)
first = qw.app().get_process_id()
shown = qw.wait_for("the room's display", lambda: qw.text_views(room)[1][0])

peer = qw.IrcPeer("talker", port)
peer.send("JOIN #lobby")
qw.wait_for("talker's join seen", lambda: "-- Joined: talker" in qw.text_of(shown))
peer.send("PRIVMSG #lobby :Remember the \x02blue\x02 door, 7 o'clock")
qw.wait_for("the message shown", lambda: "blue door" in qw.text_of(shown))
# Logs are written every five minutes: nothing of the room is on disk yet.
assert not glob.glob(os.path.join(chats, "lobby.*.html")), os.listdir(chats)

os.kill(first, signal.SIGTERM)


def ended():
    try:
        with open("/proc/%d/status" % first) as status:
            return "State:\tZ" in status.read()
    except FileNotFoundError:
        return True


qw.wait_for("the program to end on SIGTERM", ended)
files = glob.glob(os.path.join(chats, "lobby.*.html"))
assert len(files) == 1, files
logged = open(files[0], encoding="utf-8").read()
assert logged.startswith("<br><b>Chatroom log of lobby opened.</b>"), logged
assert "Remember the <B>blue</B> door" in logged, logged
assert oct(os.stat(files[0]).st_mode & 0o777) == "0o600", oct(os.stat(files[0]).st_mode)
assert oct(os.stat(os.path.join(prog, "logs", "logger")).st_mode & 0o777) == "0o700"
day = os.path.basename(files[0])[len("lobby."):-len(".html")]  # dd.mm.yy

# Started again: the same account logs in and opens its logs from the buddy list.
again = subprocess.Popen([os.path.join(prog, "quillwave")],
                         stdout=open(os.path.join(shots, "logs-second-run.log"), "w"),
                         stderr=subprocess.STDOUT)
try:
    which = dict(pid=again.pid)
    login = qw.window("Select account", **which)
    qw.wait_for("logger selected", lambda: qw.labelled(login, "Account:").name == "logger")
    qw.type_into(qw.labelled(login, "Password:"), "l0gbook")
    qw.click(qw.wait_find(login, pyatspi.ROLE_PUSH_BUTTON, name="Login"))
    buddies = qw.window("logger - Quillwave Beta", prefix=True, **which)
    qw.place(again.pid, "logger - Quillwave Beta", 0, 0, 240, 420)
    qw.click(qw.wait_find(buddies, pyatspi.ROLE_MENU_ITEM, name="Open logs", showing=False))

    logs = qw.window("View logs", **which)
    qw.place(again.pid, "View logs", 250, 0, 520, 330)
    cell = qw.wait_find(logs, pyatspi.ROLE_TABLE_CELL, name="lobby")
    qw.wait_find(logs, pyatspi.ROLE_TABLE_CELL, name=day.replace(".", "/"))
    qw.wait_find(logs, pyatspi.ROLE_TABLE_CELL, name="Chat")
    ext = cell.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    subprocess.run(["xdotool", "mousemove", str(ext.x + ext.width // 2),
                    str(ext.y + ext.height // 2), "click", "1"], check=True)
    time.sleep(0.3)
    qw.click(qw.wait_find(logs, pyatspi.ROLE_PUSH_BUTTON, name="View selected log"))

    viewer = qw.window("Chat log of lobby", **which)
    qw.place(again.pid, "Chat log of lobby", 250, 360, 700, 420)
    text = qw.wait_for("the log's text", lambda: qw.text_views(viewer)[1][0])
    qw.wait_for("the message in the log",
                lambda: "Remember the blue door, 7 o'clock" in qw.text_of(text))
    assert "Chatroom log of lobby opened." in qw.text_of(text), qw.text_of(text)
    time.sleep(0.5)
    print("screenshot:", qw.screenshot("logs-viewer.png"))
finally:
    again.terminate()
    again.wait(10)
print("1 passed, 0 failed")
