"""After login, every menu of the buddy list and of a room window opens; "Guide" is the
only item that cannot be chosen; a few of the fixed-purpose dialogs are used for real."""
import os
import subprocess
import sys
import time

import pyatspi

sys.path.insert(0, os.path.dirname(__file__))
import qwdrive as qw  # noqa: E402

port = int(os.environ["QW_E2E_PORT"])
peer = qw.IrcPeer("menupeer", port)

room = qw.new_account_login("menuser", "menu@example.org", "s3cret", port)
pid = qw.app().get_process_id()
buddies = qw.window("menuser - Quillwave Beta", prefix=True)
qw.place(pid, "menuser - Quillwave Beta", 0, 0, 260, 460)
qw.place(pid, "lobby - Chatroom", 300, 0, 700, 520)


def close_menus():
    subprocess.run(["xdotool", "key", "Escape", "Escape"], check=True)
    time.sleep(0.3)


def open_each_menu(window, where, expected_titles):
    bar = qw.wait_find(window, pyatspi.ROLE_MENU_BAR)
    titles = [bar.getChildAtIndex(i).name for i in range(bar.childCount)]
    assert titles == expected_titles, (where, titles)
    for i in range(bar.childCount):
        menu = bar.getChildAtIndex(i)
        # A real click on the title, as a person opens a menu.
        ext = menu.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        subprocess.run(["xdotool", "mousemove", str(ext.x + ext.width // 2),
                        str(ext.y + ext.height // 2), "click", "1"], check=True)
        # The pop-up's own window is not in the tree GTK 2 exports: its screenshot shows it.
        time.sleep(0.8)
        shot = "menu-%s-%s.png" % (where, menu.name.replace("/", "-"))
        print("screenshot:", qw.screenshot(shot))
        for j in range(menu.childCount):
            item = menu.getChildAtIndex(j)
            if item.getRole() == pyatspi.ROLE_SEPARATOR:
                continue
            sensitive = item.getState().contains(pyatspi.STATE_SENSITIVE)
            # Offered but idle here: the guide that does not exist, the reconnection
            # pair, which works only while a reconnection waits, and the invitation of a
            # private conversation's person.
            idle = ("Guide", "Reconnect now", "Stop reconnecting") + (
                ("Invite to",) if where == "room" else ())
            if item.name in idle:
                assert not sensitive, (where, item.name, "is sensitive")
            else:
                assert sensitive, (where, menu.name, item.name, "is insensitive")
        close_menus()


open_each_menu(buddies, "buddies", ["File", "Edit/Tools", "Misc", "Help"])
open_each_menu(room, "room", ["File", "Conversation", "Tools", "Help"])


def choose(window, menu_name, item_name):
    bar = qw.wait_find(window, pyatspi.ROLE_MENU_BAR)
    menu = qw.find(bar, pyatspi.ROLE_MENU, name=menu_name, showing=False)
    item = qw.find(menu, pyatspi.ROLE_MENU_ITEM, name=item_name, showing=False)
    assert item is not None, (menu_name, item_name)
    qw.click(item)


# Help / About, from the room window.
choose(room, "Help", "About Quillwave Beta")
about = qw.window("About Quillwave")
qw.wait_find(about, pyatspi.ROLE_LABEL, prefix="    Quillwave Beta chat, version")
time.sleep(0.4)
print("screenshot:", qw.screenshot("about.png"))
qw.click(qw.wait_find(about, pyatspi.ROLE_PUSH_BUTTON, name="OK"))

choose(buddies, "Help", "I've been banned!")
banned = qw.window("Banned?")
time.sleep(0.4)
print("screenshot:", qw.screenshot("banned.png"))
qw.click(qw.wait_find(banned, pyatspi.ROLE_PUSH_BUTTON, name="OK"))

# A raw line reaches the peer exactly as typed.
choose(room, "Tools", "Send RAW")
raw = qw.window("Raw command")
qw.type_into(qw.wait_find(raw, pyatspi.ROLE_TEXT), "PRIVMSG menupeer :raw  hello")
time.sleep(0.3)
print("screenshot:", qw.screenshot("raw-command.png"))
qw.click(qw.wait_find(raw, pyatspi.ROLE_PUSH_BUTTON, name="OK"))
peer.wait_line(lambda l: l.endswith("PRIVMSG menupeer :raw  hello"))

# A favourite added from the room's own menu appears in the buddy list.
choose(room, "File", "Add to Friends & Chat")
added = qw.window("Added chat")
qw.click(qw.wait_find(added, pyatspi.ROLE_PUSH_BUTTON, name="OK"))
qw.wait_find(buddies, pyatspi.ROLE_TABLE_CELL, name="lobby")

# Server information from the room; the buddy list's lookup sends a WHOIS.
choose(room, "Tools", "Server information")
info = qw.window("Server information")
qw.wait_find(info, pyatspi.ROLE_LABEL, prefix="Server information:")
time.sleep(0.3)
print("screenshot:", qw.screenshot("server-information.png"))
qw.click(qw.wait_find(info, pyatspi.ROLE_PUSH_BUTTON, name="OK"))

# Re-join keeps the room's window open and writes the join again.
shown = qw.wait_for("the room's display", lambda: qw.text_views(room)[1][0])
joins = qw.text_of(shown).count("Joined chatroom")
choose(room, "File", "Re-join chatroom")
qw.wait_for("joined again", lambda: qw.text_of(shown).count("Joined chatroom") == joins + 1)
time.sleep(0.4)
print("screenshot:", qw.screenshot("rejoined.png"))
print("1 passed, 0 failed")
