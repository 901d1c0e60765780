"""The README's pictures: a new user's login window, a room with formatted chat and ranks,
and the buddy list with a friend online. Each is checked before it is taken."""
import os
import sys
import time

import pyatspi

sys.path.insert(0, os.path.dirname(__file__))
import qwdrive as qw  # noqa: E402

port = int(os.environ["QW_E2E_PORT"])

# People already in the room: the first to join is its operator, and gives ranks out.
owner = qw.IrcPeer("Marigold", port)
owner.send("JOIN #lobby")
owner.wait_line(lambda l: " 366 " in l)
guests = [qw.IrcPeer(n, port) for n in ("QuillBot", "Tamsin", "Oskar", "rowan")]
for g in guests:
    g.send("JOIN #lobby")
    g.wait_line(lambda l: " 366 " in l)
owner.send("MODE #lobby +ov Tamsin Oskar")
owner.wait_line(lambda l: "MODE #lobby +ov" in l)

login = qw.window("Select account")
qw.place(qw.app().get_process_id(), "Select account", 40, 40, 480, 360)
qw.click(qw.wait_find(login, pyatspi.ROLE_PUSH_BUTTON, name="+ New account"))
dialog = qw.window("New account")
qw.type_into(qw.wait_find(dialog, pyatspi.ROLE_TEXT), "juniper")
qw.click(qw.wait_find(dialog, pyatspi.ROLE_PUSH_BUTTON, name="OK"))
qw.wait_for("juniper selected", lambda: qw.labelled(login, "Account:").name == "juniper")
qw.type_into(qw.labelled(login, "Email:"), "juniper@example.org")
qw.type_into(qw.labelled(login, "Password:"), "lanterns")
time.sleep(0.5)
print("screenshot:", qw.screenshot_window(qw.app().get_process_id(), "Select account", "readme-login.png"))

qw.click(qw.wait_find(login, pyatspi.ROLE_TOGGLE_BUTTON, name="Advanced"))
qw.type_into(qw.labelled(login, "Port:"), str(port))
qw.click(qw.wait_find(login, pyatspi.ROLE_PUSH_BUTTON, name="Login"))
room = qw.window("lobby - Chatroom", prefix=True)
pid = qw.app().get_process_id()
qw.place(pid, "lobby - Chatroom", 0, 0, 720, 480)
shown = qw.wait_for("the room's display", lambda: qw.text_views(room)[1][0])

owner.send("PRIVMSG #lobby :Welcome, \x02juniper\x02! The \x0312garden club\x03 meets here :)")
guests[1].send("PRIVMSG #lobby :\x1dHello!\x1d Did anyone see the \x0304red\x03 \x0303tulips\x03? ;)")
guests[2].send("PRIVMSG #lobby :Pictures are on http://www.quillwave.example/garden")
guests[3].send("PRIVMSG #lobby :\x1fNext meeting:\x1f Saturday at ten")
qw.wait_for("the guests' lines", lambda: "Saturday at ten" in qw.text_of(shown))
text = qw.text_of(shown)
for expected in ("Marigold says:", "Tamsin says:", "garden club", "tulips", "quillwave.example"):
    assert expected in text, (expected, text)
time.sleep(1.0)
print("screenshot:", qw.screenshot_window(pid, "lobby - Chatroom", "readme-room.png"))

buddies = qw.window("juniper - Quillwave Beta", prefix=True)
qw.wait_find(buddies, pyatspi.ROLE_TABLE_CELL, name="QuillBot")
qw.place(pid, "juniper - Quillwave Beta", 740, 0, 320, 480)
qw.focus(pid, "juniper - Quillwave Beta")
time.sleep(1.0)
print("screenshot:", qw.screenshot_window(pid, "juniper - Quillwave Beta", "readme-buddylist.png"))
print("1 passed, 0 failed")
