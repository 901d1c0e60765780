"""Attention and finding in one tabs window: while alice talks in #lobby, other rooms get
a join (muted), a message (bold) and her name (highlight colour with a count), and a
private message opens behind her tab. Then she finds a word in #lobby with Ctrl+F."""
import os
import sys
import time

import pyatspi

sys.path.insert(0, os.path.dirname(__file__))
import qwdrive as qw  # noqa: E402

port = int(os.environ["QW_E2E_PORT"])
ROOMS = ("lobby", "games", "music", "news")

bob = qw.IrcPeer("bob", port)
bob.send("JOIN #lobby")
bob.wait_line(lambda l: " 366 " in l)

login = qw.window("Select account")
qw.click(qw.wait_find(login, pyatspi.ROLE_PUSH_BUTTON, name="Login"))


def chat_frame():
    """The tabs window, whichever room it shows."""
    return pyatspi.utils.findDescendant(
        qw.app(), lambda a: a is not None and a.getRole() == pyatspi.ROLE_FRAME
        and " - Chatroom :: " in (a.name or ""), breadth_first=True)


tabs = qw.wait_for("the tabs window", chat_frame)
pid = qw.app().get_process_id()


def page_tabs():
    found = pyatspi.utils.findAllDescendants(
        tabs, lambda a: a is not None and a.getRole() == pyatspi.ROLE_PAGE_TAB)
    return [a.name for a in found]


qw.wait_for("a tab for every room", lambda: len(page_tabs()) == len(ROOMS))
# The rooms open in turn, each in front; #lobby goes in front again to talk in.
lobby_tab = qw.wait_find(tabs, pyatspi.ROLE_PAGE_TAB, name="#lobby")
ext = lobby_tab.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
qw.subprocess.run(["xdotool", "mousemove", str(ext.x + ext.width // 2),
                   str(ext.y + ext.height // 2), "click", "1"], check=True)
qw.wait_for("#lobby in front", lambda: tabs.name.startswith("lobby - Chatroom"))
qw.place(pid, "lobby - Chatroom", 0, 0, 760, 520)
shown = qw.wait_for("the lobby's display", lambda: qw.text_views(tabs)[1][0])
for line in ("The garden party is on Saturday", "Bring a chair", "Saturday at ten, then"):
    bob.send("PRIVMSG #lobby :" + line)
qw.wait_for("bob's lines", lambda: "Saturday at ten" in qw.text_of(shown))

# Alice is busy in #lobby: she types.
entry = qw.wait_for("the lobby's input", lambda: qw.text_views(tabs)[0][0])
qw.focus(pid, "lobby - Chatroom")
qw.press_in(entry, "End")
qw.type_keys("I will be there on saturday")
qw.press_in(entry, "Return")
qw.wait_for("her own line", lambda: "I will be there on saturday" in qw.text_of(shown))

for room in ROOMS[1:]:
    bob.send("JOIN #" + room)
    bob.wait_line(lambda l: " 366 " in l)
bob.send("PRIVMSG #music :Anyone for a song?")
bob.send("PRIVMSG #news :alice, the paper is out")
bob.send("PRIVMSG alice :Are you coming tonight?")
expected_tabs = sorted(["#lobby", "#games", "#music", "#news (1)", "bob (1)"])
try:
    qw.wait_for("the activity on the tabs", lambda: sorted(page_tabs()) == expected_tabs)
except AssertionError:
    print("tabs:", page_tabs(), "screenshot:", qw.screenshot("activity-tabs-failed.png"))
    raise
# The private conversation opened behind: #lobby is still the one shown.
assert tabs.name.startswith("lobby - Chatroom"), tabs.name
time.sleep(1.0)
print("screenshot:", qw.screenshot_window(pid, "lobby - Chatroom", "activity-tabs.png"))

# Ctrl+F: the find bar; typing finds the newest "saturday", Return the one before it.
qw.press_in(entry, "ctrl+f")
# Every tab has a find bar of its own: the one shown is #lobby's.
find_label = qw.wait_find(tabs, pyatspi.ROLE_LABEL, name="Find:")
find_entry = [r.getTarget(0) for r in find_label.getRelationSet()
              if r.getRelationType() == pyatspi.RELATION_LABEL_FOR][0]
assert find_entry.getState().contains(pyatspi.STATE_FOCUSED), "the keyboard is not in the bar"
qw.type_keys("saturday")


def selected():
    text = shown.queryText()
    if text.getNSelections() < 1:
        return ""
    start, end = text.getSelection(0)
    line_start = text.getText(0, start).rfind("\n") + 1
    line_end = text.getText(0, -1).find("\n", end)
    return text.getText(line_start, line_end if line_end >= 0 else -1)


qw.wait_for("her own line found", lambda: "I will be there on saturday" in selected())
qw.subprocess.run(["xdotool", "key", "Return"], check=True)
qw.wait_for("bob's line before it", lambda: "Saturday at ten, then" in selected())
time.sleep(0.5)
print("screenshot:", qw.screenshot_window(pid, "lobby - Chatroom", "find-bar.png"))

qw.type_keys("xyz")
qw.wait_find(tabs, pyatspi.ROLE_LABEL, name="No matches")
qw.subprocess.run(["xdotool", "key", "Escape"], check=True)
qw.wait_for("the find bar closed", lambda: not find_entry.getState().contains(
    pyatspi.STATE_SHOWING))
print("1 passed, 0 failed")
