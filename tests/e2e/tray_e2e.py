"""The notification area: an account that moves the buddy list to the tray when it is
minimised. The icon shows in a real tray host (Debian's trayer), the minimised buddy list
leaves the desktop, a single click on the icon leaves it there, a double click brings it
back."""
import os
import subprocess
import sys
import time

import pyatspi

sys.path.insert(0, os.path.dirname(__file__))
import qwdrive as qw  # noqa: E402

TRAY_HEIGHT = 32

# The tray host comes after the program: the icon finds it when it appears.
tray = subprocess.Popen(["trayer", "--edge", "top", "--align", "left", "--widthtype", "request",
                         "--height", str(TRAY_HEIGHT), "--SetDockType", "false",
                         "--SetPartialStrut", "false", "--expand", "false"],
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def tray_geometry():
    """x, y, width, height of the tray host's window, once it shows an icon."""
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(tray.pid)],
                         capture_output=True, text=True).stdout.split()
    for wid in out:
        geo = subprocess.run(["xdotool", "getwindowgeometry", "--shell", wid],
                             capture_output=True, text=True).stdout
        values = dict(line.split("=", 1) for line in geo.split() if "=" in line)
        w, h = int(values["WIDTH"]), int(values["HEIGHT"])
        if w >= 16 and h >= 16:
            return int(values["X"]), int(values["Y"]), w, h
    return None


def click_icon(repeat=1, button="1"):
    x, y, w, h = tray_geometry()
    subprocess.run(["xdotool", "mousemove", str(x + min(w, h) // 2), str(y + h // 2),
                    "click", "--repeat", str(repeat), "--delay", "80", button], check=True)


def showing(title_start):
    return qw.find(qw.app(), pyatspi.ROLE_FRAME, prefix=title_start)


def crop(name, geometry):
    path = os.path.join(os.environ["QW_E2E_SHOTS"], name)
    subprocess.run(["import", "-window", "root", "-crop", geometry, path], check=True)
    return path


try:
    login = qw.window("Select account")
    qw.place(qw.app().get_process_id(), "Select account", 300, 120, 420, 420)
    account = qw.labelled(login, "Account:")
    qw.wait_for("the prepared account", lambda: account.name == "trayuser")
    qw.click(qw.wait_find(login, pyatspi.ROLE_PUSH_BUTTON, name="Login"))

    buddies = qw.window("trayuser - Quillwave Beta", prefix=True)
    qw.wait_find(buddies, pyatspi.ROLE_TABLE_CELL, name="Friends list")
    pid = qw.app().get_process_id()
    qw.place(pid, "trayuser - Quillwave Beta", 60, 80, 240, 420)
    qw.place(pid, "lobby - Chatroom", 330, 80, 600, 460)
    qw.wait_for("the icon in the tray", tray_geometry)
    time.sleep(0.5)
    print("screenshot:", qw.screenshot("tray-icon.png"))
    x, y, w, h = tray_geometry()
    print("screenshot:", crop("tray-icon-closeup.png", "%dx%d+%d+%d" % (w + 8, h + 8, x, y)))

    # The tip, as the pointer resting on the icon shows it.
    subprocess.run(["xdotool", "mousemove", str(x + min(w, h) // 2), str(y + h // 2)], check=True)
    time.sleep(2)
    print("screenshot:", crop("tray-tooltip.png", "420x90+0+0"))
    subprocess.run(["xdotool", "mousemove", "640", "700"], check=True)

    # Minimised, as a window manager minimises: the window is unmapped.
    for wid in qw.x_windows(pid, "trayuser - Quillwave Beta"):
        subprocess.run(["xdotool", "windowunmap", wid], check=True)
    qw.wait_for("the buddy list gone into the tray",
                lambda: not showing("trayuser - Quillwave Beta")
                and not qw.x_windows(pid, "trayuser - Quillwave Beta"))
    time.sleep(0.5)
    print("screenshot:", qw.screenshot("buddy-list-in-tray.png"))

    # Single clicks leave it there.
    for button in ("1", "2", "3"):
        click_icon(1, button)
        time.sleep(1.0)
        assert not showing("trayuser - Quillwave Beta"), "a single click brought it back"
        assert not qw.x_windows(pid, "trayuser - Quillwave Beta")

    click_icon(2)
    qw.wait_for("the buddy list back", lambda: showing("trayuser - Quillwave Beta"))
    qw.wait_find(qw.window("trayuser - Quillwave Beta", prefix=True), pyatspi.ROLE_TABLE_CELL,
                 name="lobby")
    time.sleep(0.5)
    print("screenshot:", qw.screenshot("buddy-list-restored.png"))
    print("1 passed, 0 failed")
finally:
    tray.terminate()
    tray.wait(10)
