"""A room's founder gives the user great-operator access; the user opens the room's
management panel with "Manage this chat", sees the room's settings, bans and access list,
and changes a setting. Then the user is banned from another room, answers that she wants
to see why, looks at the ban viewer, asks to be unbanned and gets in."""
import os
import sys
import time

import pyatspi

sys.path.insert(0, os.path.dirname(__file__))
import qwdrive as qw  # noqa: E402

port = int(os.environ["QW_E2E_PORT"])


def checked(acc):
    return acc.getState().contains(pyatspi.STATE_CHECKED)


def show_page(panel, name):
    tabs = qw.wait_find(panel, pyatspi.ROLE_PAGE_TAB_LIST)
    for i in range(tabs.childCount):
        if tabs.getChildAtIndex(i).name == name:
            tabs.querySelection().selectChild(i)
            return tabs.getChildAtIndex(i)
    raise AssertionError("no page " + name)


def until_reply(peer, command, wanted, refused, what):
    """Sends command again until ChanServ's reply has wanted in it, not refused."""
    def probe():
        peer.send(command)
        line = peer.wait_line(lambda l: wanted in l or refused in l, timeout=5)
        return wanted in line
    qw.wait_for(what, probe)


# The founder: registers, opens both rooms first (so holds them) and registers them.
owner = qw.IrcPeer("owner", port)
owner.send("NS REGISTER ownerpass owner@example.org")
owner.wait_line(lambda l: "registered" in l)
for room in ("#lobby", "#helpdesk"):
    owner.send("JOIN " + room)
    owner.wait_line(lambda l: " 366 " in l)
    owner.send("CS REGISTER " + room)
    owner.wait_line(lambda l: "registered under your nickname" in l)

room = qw.new_account_login("alice", "alice@example.org", "wonderland", port)
owner.send("MODE #lobby +kl opensesame 25")
owner.send("CS SMARTBAN ADD #lobby *!*@bad.example troll 0 <b>be nice</b> to others")
owner.wait_line(lambda l: "SMARTBAN: ADD:" in l and "ban list" in l)
# The help room's ban is set by a half-operator, whom alice equals there.
opal = qw.IrcPeer("opal", port)
opal.send("NS REGISTER opalpass opal@example.org")
opal.wait_line(lambda l: "registered" in l)
owner.send("CS HOP #helpdesk ADD opal")
owner.wait_line(lambda l: "opal added to" in l)
opal.send("CS SMARTBAN ADD #helpdesk alice!*@* alice 1d cooling off")
opal.wait_line(lambda l: "SMARTBAN: ADD:" in l and "ban list" in l)
owner.send("MODE #helpdesk +b alice!*@*")
pid = qw.app().get_process_id()
qw.place(pid, "lobby - Chatroom", 0, 0, 640, 480)
until_reply(owner, "CS SOP #lobby ADD alice", "alice added to", "isn't registered",
            "alice's access in #lobby")
until_reply(owner, "CS HOP #helpdesk ADD alice", "alice added to", "isn't registered",
            "alice's access in #helpdesk")
shown = qw.wait_for("the room's display", lambda: qw.text_views(room)[1][0])
qw.wait_for("alice made great operator",
            lambda: "gave alice Great-operator status" in qw.text_of(shown))
# The founder's ban was announced in the room, its reason as typed.
assert ("Ban added: owner added chatroom ban intended for troll, expires in never - ban "
        "reason: <b>be nice</b> to others") in qw.text_of(shown), qw.text_of(shown)

manage = qw.wait_for("the Manage this chat button", lambda: qw.find(
    room, pyatspi.ROLE_PUSH_BUTTON, name="Manage this chat") or pyatspi.utils.findDescendant(
        room, lambda a: a is not None and a.getRole() == pyatspi.ROLE_PUSH_BUTTON
        and a.description == "Manage this chat"))
qw.wait_for("the button offered", lambda: manage.getState().contains(pyatspi.STATE_SENSITIVE))
qw.click(manage)
panel = qw.window("Management panel - lobby")
qw.place(pid, "Management panel - lobby", 100, 60, 720, 440)

show_page(panel, "Settings")
key = qw.wait_find(panel, pyatspi.ROLE_CHECK_BOX, name="Chatroom password: ")
limit = qw.wait_find(panel, pyatspi.ROLE_CHECK_BOX, name="Limit # of chatters to: ")
invite = qw.wait_find(panel, pyatspi.ROLE_CHECK_BOX, name="Invite only")
qw.wait_for("the room's settings shown", lambda: checked(key) and checked(limit))
assert not checked(invite)
texts = [qw.text_of(t) for t in pyatspi.utils.findAllDescendants(
    panel, lambda a: a is not None and a.getRole() == pyatspi.ROLE_TEXT
    and a.getState().contains(pyatspi.STATE_SHOWING))]
assert "opensesame" in texts and "25" in texts, texts
time.sleep(0.5)
print("screenshot:", qw.screenshot("panel-settings.png"))

show_page(panel, "Bans")
qw.wait_find(panel, pyatspi.ROLE_TABLE_CELL, name="troll")
qw.wait_find(panel, pyatspi.ROLE_TABLE_CELL, name="<b>be nice</b> to others")
qw.wait_find(panel, pyatspi.ROLE_TABLE_CELL, name="*!*@bad.example")
time.sleep(0.5)
print("screenshot:", qw.screenshot("panel-bans.png"))

show_page(panel, "Access")
qw.wait_find(panel, pyatspi.ROLE_TABLE_CELL, name="alice")
time.sleep(0.5)
print("screenshot:", qw.screenshot("panel-access.png"))

# A setting changed: one MODE line, seen by the founder, and the panel goes away.
show_page(panel, "Settings")
qw.click(invite)
qw.click(qw.wait_find(panel, pyatspi.ROLE_PUSH_BUTTON, name="OK"))
owner.wait_line(lambda l: " MODE #lobby +i" in l and l.startswith(":alice!"))
qw.wait_for("the panel hidden",
            lambda: not qw.find(qw.app(), pyatspi.ROLE_FRAME, name="Management panel - lobby"))

# Banned from the help room: the ban viewer, then the way back in.
buddies = qw.window("alice - Quillwave Beta", prefix=True)
qw.click(qw.wait_find(buddies, pyatspi.ROLE_MENU_ITEM, name="Join help chat", showing=False))
banned = qw.window("You're banned.")
qw.click(qw.wait_find(banned, pyatspi.ROLE_PUSH_BUTTON, name="Yes"))
viewer = qw.window("Viewing your bans from chatroom helpdesk")
qw.place(pid, "Viewing your bans", 80, 80, 760, 360)
qw.wait_find(viewer, pyatspi.ROLE_TABLE_CELL, name="cooling off")
qw.wait_find(viewer, pyatspi.ROLE_TABLE_CELL, name="Unknown")
time.sleep(0.5)
print("screenshot:", qw.screenshot("ban-viewer.png"))
qw.click(qw.wait_find(viewer, pyatspi.ROLE_PUSH_BUTTON, name="Attempt to unban"))
cleared = qw.window("All of your bans removed")
qw.click(qw.wait_find(cleared, pyatspi.ROLE_PUSH_BUTTON, name="Yes"))
help_room = qw.window("helpdesk - Chatroom", prefix=True)
owner.wait_line(lambda l: l.startswith(":alice!") and " JOIN " in l and "#helpdesk" in l)
print("1 passed, 0 failed")
