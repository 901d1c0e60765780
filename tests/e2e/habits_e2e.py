"""Everyday habits: alice logs in while someone holds her nick (she is told she is alice_),
bob invites her to #garden and she joins from the invitation's Join link, then she moves
between her conversations with the keyboard only."""
import os
import sys
import time

import pyatspi

sys.path.insert(0, os.path.dirname(__file__))
import qwdrive as qw  # noqa: E402

port = int(os.environ["QW_E2E_PORT"])
ROOMS = ("lobby", "games", "music", "news", "books")

# Somebody else has "alice" already.
holder = qw.IrcPeer("alice", port)
bob = qw.IrcPeer("bob", port)
bob.send("JOIN #garden")
bob.wait_line(lambda l: " 366 " in l)
bob.send("MODE #garden +i")

login = qw.window("Select account")
qw.click(qw.wait_find(login, pyatspi.ROLE_PUSH_BUTTON, name="Login"))

buddies = qw.window("alice - Quillwave Beta", prefix=True)
pid = qw.app().get_process_id()
qw.wait_find(buddies, pyatspi.ROLE_LABEL, name="alice is in use; you are alice_.")
qw.wait_find(buddies, pyatspi.ROLE_LABEL, name="Not encrypted")
qw.place(pid, "alice - Quillwave Beta", 0, 0, 260, 520)


def chat_frame():
    """The tabs window, whichever room it shows."""
    return pyatspi.utils.findDescendant(
        qw.app(), lambda a: a is not None and a.getRole() == pyatspi.ROLE_FRAME
        and " - Chatroom :: " in (a.name or ""), breadth_first=True)


tabs = qw.wait_for("the tabs window", chat_frame)


def page_tabs():
    found = pyatspi.utils.findAllDescendants(
        tabs, lambda a: a is not None and a.getRole() == pyatspi.ROLE_PAGE_TAB)
    return [a.name for a in found]


qw.wait_for("a tab for every room", lambda: len(page_tabs()) == len(ROOMS))
qw.place(pid, ".* - Chatroom", 270, 0, 760, 560)
time.sleep(0.5)
print("screenshot:", qw.screenshot("habits-taken-nick.png"))

# bob invites her; the line shows in the conversation in front, with its Join link.
front = tabs.name.split(" - ")[0]
bob.send("INVITE alice_ #garden")
shown = qw.wait_for("the display in front", lambda: qw.text_views(tabs)[1][0])
qw.wait_for("the invitation", lambda: "bob invites you to #garden." in qw.text_of(shown))
time.sleep(0.5)
print("screenshot:", qw.screenshot("habits-invitation.png"))
text = qw.text_of(shown)
at = text.index("Join", text.index("bob invites you to #garden."))
box = shown.queryText().getCharacterExtents(at + 1, pyatspi.DESKTOP_COORDS)
qw.subprocess.run(["xdotool", "mousemove", str(box[0] + 1), str(box[1] + box[3] // 2),
                   "click", "1"], check=True)
qw.wait_for("the garden joined", lambda: "#garden" in page_tabs())
qw.wait_for("#garden in front", lambda: tabs.name.startswith("garden - Chatroom"))
time.sleep(0.5)
print("screenshot:", qw.screenshot("habits-joined-garden.png"))

# The keyboard alone, from the input box: Alt+number, Ctrl+Page Up/Down, Ctrl+Tab.
order = [name.lstrip("#") for name in page_tabs()]
assert len(order) == 6, order
entry = qw.wait_for("the input box", lambda: qw.text_views(tabs)[0][0])
qw.focus(pid, "garden - Chatroom")
steps = [("alt+1", order[0]), ("alt+3", order[2]), ("ctrl+Next", order[3]),
         ("ctrl+Next", order[4]), ("ctrl+Prior", order[3]), ("ctrl+Tab", order[4]),
         ("ctrl+shift+Tab", order[3]), ("alt+5", order[4]), ("alt+2", order[1])]
for n, (keys, room) in enumerate(steps):
    qw.subprocess.run(["xdotool", "key", keys], check=True)
    qw.wait_for(keys + " shows " + room, lambda: tabs.name.startswith(room + " - Chatroom"))
    if n in (0, 2, 8):
        time.sleep(0.3)
        print("screenshot:", qw.screenshot("habits-keys-%d-%s.png" % (n, room)))
# She types on where she landed: the keyboard is in that room's input box.
qw.type_keys("hello from the keyboard")
qw.subprocess.run(["xdotool", "key", "Return"], check=True)
qw.wait_for("her line in #" + order[1],
            lambda: "hello from the keyboard" in qw.text_of(qw.text_views(tabs)[1][0]))
print("screenshot:", qw.screenshot("habits-typed.png"))
print("1 passed, 0 failed")
