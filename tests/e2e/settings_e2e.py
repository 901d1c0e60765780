"""The control panel: a user switches the theme and the tab side, adds a highlight with a
sound, confirms, and finds the same settings after restarting the program."""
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
THEME = "Adwaita-dark"
sound = os.path.join(prog, "ring.wav")
with open(sound, "wb") as f:
    f.write(b"RIFF\x24\x00\x00\x00WAVE")


def conf():
    return open(os.path.join(prog, "conf.lnk"), encoding="utf-8", newline="").read()


def open_panel(buddies):
    qw.click(qw.find(buddies, pyatspi.ROLE_MENU_ITEM, name="Control panel", showing=False))
    return qw.window("Control panel - Quillwave Beta")


def show_page(panel, index):
    tabs = qw.wait_find(panel, pyatspi.ROLE_PAGE_TAB_LIST)
    tabs.querySelection().selectChild(index)
    time.sleep(0.5)


def table_rows(table):
    """(row index, first cell) of every row of a list view."""
    t = table.queryTable()
    return [(r, t.getAccessibleAt(r, 0)) for r in range(t.nRows)]


def theme_table(panel):
    def probe():
        for table in pyatspi.utils.findAllDescendants(
                panel, lambda a: a is not None and a.getRole() == pyatspi.ROLE_TABLE
                and a.getState().contains(pyatspi.STATE_SHOWING)):
            if any(cell.name == THEME for _, cell in table_rows(table)):
                return table
        return None
    return qw.wait_for("the theme list", probe)


first = qw.app()
qw.new_account_login("e2eset", "set@example.org", "s3cret", port)
buddies = qw.window("e2eset - Quillwave Beta", prefix=True)
qw.wait_find(buddies, pyatspi.ROLE_TABLE_CELL, name="lobby")
pid = first.get_process_id()
qw.place(pid, "e2eset - Quillwave Beta", 0, 0, 260, 500)
qw.place(pid, "lobby - Chatroom", 280, 0, 700, 480)

# --- General: theme, tabs instead of windows, tab side -----------------------------------
panel = open_panel(buddies)
qw.place(pid, "Control panel - Quillwave Beta", 280, 500, 760, 420)
themes = theme_table(panel)
row = [r for r, cell in table_rows(themes) if cell.name == THEME][0]
themes.querySelection().selectChild(themes.queryTable().getIndexAt(row, 0))
qw.wait_for(THEME + " selected", lambda: table_rows(themes)[row][1].getState().contains(
    pyatspi.STATE_SELECTED))
use_tabs = qw.wait_find(panel, pyatspi.ROLE_CHECK_BOX, name="Use tabs instead of windows")
if not use_tabs.getState().contains(pyatspi.STATE_CHECKED):
    qw.click(use_tabs)
side = qw.wait_find(panel, pyatspi.ROLE_COMBO_BOX)
side.querySelection().selectChild(3)
qw.wait_for("the tab side Right", lambda: side.name == "Right")
time.sleep(0.5)
print("screenshot:", qw.screenshot("settings-general.png"))

# --- Advanced: a highlight with a sound chosen in the file selection ----------------------
show_page(panel, 3)
qw.click(qw.wait_find(panel, pyatspi.ROLE_PUSH_BUTTON, name="Add"))
add = qw.window("Add highlight")
qw.type_into(qw.labelled(add, "Text:"), "wake")
qw.type_into(qw.labelled(add, "Message:"), "Time to wake up")
qw.click(qw.wait_find(add, pyatspi.ROLE_PUSH_BUTTON, name="Choose sound..."))
# GTK's file selection shows itself to screen readers as a file chooser.
chooser = qw.wait_find(qw.app(), pyatspi.ROLE_FILE_CHOOSER, name="Select sound file")
entries = pyatspi.utils.findAllDescendants(
    chooser, lambda a: a is not None and a.getRole() == pyatspi.ROLE_TEXT
    and a.getState().contains(pyatspi.STATE_EDITABLE)
    and a.getState().contains(pyatspi.STATE_SHOWING))
assert entries, "the file name entry of the file selection"
qw.type_into(entries[-1], sound)
qw.click(qw.wait_find(chooser, pyatspi.ROLE_PUSH_BUTTON, name="OK"))
sound_entry = qw.labelled(add, "Sound:")
qw.wait_for("the chosen sound in the Sound: entry", lambda: qw.text_of(sound_entry) == sound)
qw.click(qw.wait_find(add, pyatspi.ROLE_PUSH_BUTTON, name="OK"))
qw.wait_find(panel, pyatspi.ROLE_TABLE_CELL, name="wake")
qw.wait_find(panel, pyatspi.ROLE_TABLE_CELL, name=sound)
time.sleep(0.5)
print("screenshot:", qw.screenshot("settings-advanced.png"))
qw.click(qw.wait_find(panel, pyatspi.ROLE_PUSH_BUTTON, name="OK"))
qw.wait_for("the panel closed",
            lambda: not qw.find(qw.app(), pyatspi.ROLE_DIALOG,
                                name="Control panel - Quillwave Beta"))

text = conf()
for line in ("acc_theme_name/%s\r\n" % THEME, "acc_side_tabs/3\r\n", "acc_use_tabs/1\r\n",
             "acc_highlight_add/wake$%s$Time to wake up\r\n" % sound):
    assert line in text, (line, text)

# The room went into the tabs window, its tab on the right, in the new theme.
qw.wait_for("the room in the tabs window",
            lambda: qw.find(qw.app(), pyatspi.ROLE_PAGE_TAB, name="#lobby"))
qw.place(pid, "lobby - Chatroom", 280, 0, 700, 480)
time.sleep(1.0)
print("screenshot:", qw.screenshot("settings-applied.png"))

# --- restart -------------------------------------------------------------------------------
qw.click(qw.find(buddies, pyatspi.ROLE_MENU_ITEM, name="Quit", showing=False))
quit_dialog = qw.window("Quit?")
qw.click(qw.wait_find(quit_dialog, pyatspi.ROLE_PUSH_BUTTON, name="Yes"))
deadline = time.time() + 20
while time.time() < deadline:
    try:
        os.kill(pid, 0)
    except OSError:
        break
    time.sleep(0.2)

second = subprocess.Popen([os.path.join(prog, "quillwave")],
                          stdout=open(os.path.join(os.environ["QW_E2E_SHOTS"], "app2.log"), "w"),
                          stderr=subprocess.STDOUT)
try:
    login = qw.window("Select account", pid=second.pid)
    qw.wait_for("the account selected", lambda: qw.labelled(login, "Account:").name == "e2eset")
    qw.click(qw.wait_find(login, pyatspi.ROLE_PUSH_BUTTON, name="Login"))
    buddies = qw.window("e2eset - Quillwave Beta", prefix=True, pid=second.pid)
    qw.place(second.pid, "e2eset - Quillwave Beta", 0, 0, 260, 500)
    qw.wait_for("the room in a tab again",
                lambda: qw.find(qw.app(pid=second.pid), pyatspi.ROLE_PAGE_TAB, name="#lobby"))
    qw.place(second.pid, "lobby - Chatroom", 280, 0, 700, 480)

    qw.click(qw.find(buddies, pyatspi.ROLE_MENU_ITEM, name="Control panel",
                             showing=False))
    panel = qw.window("Control panel - Quillwave Beta", pid=second.pid)
    qw.place(second.pid, "Control panel - Quillwave Beta", 280, 500, 760, 420)
    themes = theme_table(panel)
    selected = [cell.name for _, cell in table_rows(themes)
                if cell.getState().contains(pyatspi.STATE_SELECTED)]
    assert selected == [THEME], selected
    assert qw.wait_find(panel, pyatspi.ROLE_COMBO_BOX).name == "Right"
    assert qw.wait_find(panel, pyatspi.ROLE_CHECK_BOX, name="Use tabs instead of windows") \
        .getState().contains(pyatspi.STATE_CHECKED)
    show_page(panel, 3)
    qw.wait_find(panel, pyatspi.ROLE_TABLE_CELL, name="wake")
    qw.wait_find(panel, pyatspi.ROLE_TABLE_CELL, name=sound)
    qw.wait_find(panel, pyatspi.ROLE_TABLE_CELL, name="Time to wake up", showing=False)
    time.sleep(0.5)
    print("screenshot:", qw.screenshot("settings-after-restart.png"))
    qw.click(qw.wait_find(panel, pyatspi.ROLE_PUSH_BUTTON, name="Cancel"))
finally:
    second.send_signal(signal.SIGTERM)
    try:
        second.wait(timeout=10)
    except subprocess.TimeoutExpired:
        second.kill()
print("1 passed, 0 failed")
