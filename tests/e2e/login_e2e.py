"""A first-time user: creates an account in the login window and logs in."""
import os
import subprocess
import sys
import time

import pyatspi

sys.path.insert(0, os.path.dirname(__file__))
import qwdrive as qw  # noqa: E402

port = int(os.environ["QW_E2E_PORT"])

login = qw.window("Select account")
qw.click(qw.wait_find(login, pyatspi.ROLE_PUSH_BUTTON, name="+ New account"))
dialog = qw.window("New account")
qw.type_into(qw.wait_find(dialog, pyatspi.ROLE_TEXT), "e2euser")
qw.click(qw.wait_find(dialog, pyatspi.ROLE_PUSH_BUTTON, name="OK"))

account = qw.labelled(login, "Account:")
qw.wait_for("the new account selected", lambda: account.name == "e2euser")
email = qw.labelled(login, "Email:")
assert email.queryText().getText(0, -1) == "YourEmailHere", "new-account defaults filled in"
qw.type_into(email, "e2e@example.org")
qw.type_into(qw.labelled(login, "Password:"), "s3cret")
qw.click(qw.wait_find(login, pyatspi.ROLE_TOGGLE_BUTTON, name="Advanced"))
port_entry = qw.labelled(login, "Port:")
qw.type_into(port_entry, str(port))
time.sleep(0.5)
print("screenshot:", qw.screenshot("login-window.png"))

qw.click(qw.wait_find(login, pyatspi.ROLE_PUSH_BUTTON, name="Login"))

peer = qw.IrcPeer("e2echeck", port)
def online():
    peer.send("ISON e2euser")
    try:
        return peer.wait_line(lambda l: " 303 " in l, timeout=3).endswith(":e2euser")
    except AssertionError:
        return False
qw.wait_for("e2euser online on the test network", online)
qw.wait_for("login window hidden",
            lambda: not qw.find(qw.app(), pyatspi.ROLE_FRAME, name="Select account"))
conf = open(os.path.join(os.environ["QW_E2E_PROG"], "conf.lnk"), encoding="utf-8", newline="").read()
assert "acc_block_begin/e2euser\r\n" in conf and "acc_email/e2e@example.org\r\n" in conf, conf
assert os.path.isdir(os.path.join(os.environ["QW_E2E_PROG"], "logs", "e2euser", "chats"))

# The buddy list is the main window now; the default favourite room is a double click away.
buddies = qw.window("e2euser - Quillwave Beta", prefix=True)
qw.wait_find(buddies, pyatspi.ROLE_TABLE_CELL, name="Friends list")
qw.wait_find(buddies, pyatspi.ROLE_TABLE_CELL, name="Chats (favourites)")
qw.wait_find(buddies, pyatspi.ROLE_TABLE_CELL, name="lobby")
# The default room was joined at login; its window goes beside the buddy list.
qw.window("lobby - Chatroom", prefix=True)
qw.place(qw.app().get_process_id(), "lobby - Chatroom", 300, 0, 600, 460)
print("screenshot:", qw.screenshot("logged-in.png"))

# A favourite of one's own, added with "+ Add ...", is joined with a double click.
qw.click(qw.wait_find(buddies, pyatspi.ROLE_PUSH_BUTTON, name="+ Add ..."))
add = qw.window("Add friend or favourite chat")
qw.type_into(qw.wait_find(add, pyatspi.ROLE_TEXT), "garden")
qw.click(qw.wait_find(add, pyatspi.ROLE_RADIO_BUTTON, name="Chat"))
qw.click(qw.wait_find(add, pyatspi.ROLE_PUSH_BUTTON, name="OK"))
garden = qw.wait_find(buddies, pyatspi.ROLE_TABLE_CELL, name="garden")
ext = garden.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
subprocess.run(["xdotool", "mousemove", str(ext.x + ext.width // 2), str(ext.y + ext.height // 2),
                "click", "--repeat", "2", "--delay", "80", "1"], check=True)
room = qw.window("garden - Chatroom", prefix=True)
shown = qw.wait_for("the room's display", lambda: qw.text_views(room)[1][0])
qw.wait_for("the join written", lambda: "Joined chatroom garden" in qw.text_of(shown))
time.sleep(0.5)
print("screenshot:", qw.screenshot("joined-garden.png"))
print("1 passed, 0 failed")
