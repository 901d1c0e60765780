"""Helpers for driving Quillwave through the accessibility tree, as a person would."""
import os
import socket
import subprocess
import time

import pyatspi


def wait_for(what, probe, timeout=30.0):
    deadline = time.time() + timeout
    while time.time() < deadline:
        try:
            found = probe()
        except Exception:  # the tree changes under us while windows come and go
            found = None
        if found:
            return found
        time.sleep(0.2)
    raise AssertionError("timed out waiting for " + what)


def app(pid=None, not_pid=None):
    """The running program; with several, the one of process pid (or not of not_pid)."""
    def probe():
        desktop = pyatspi.Registry.getDesktop(0)
        for child in desktop:
            if child is None or child.name != "quillwave":
                continue
            process = child.get_process_id()
            if (pid is None or process == pid) and (not_pid is None or process != not_pid):
                return child
        return None
    return wait_for("the quillwave application", probe)


def find(root, role, name=None, prefix=None, showing=True):
    def pred(acc):
        if acc is None or acc.getRole() != role:
            return False
        if showing and not acc.getState().contains(pyatspi.STATE_SHOWING):
            return False
        if name is not None and acc.name != name:
            return False
        if prefix is not None and not (acc.name or "").startswith(prefix):
            return False
        return True
    return pyatspi.utils.findDescendant(root, pred, breadth_first=True)


def wait_find(root, role, timeout=30.0, **kw):
    return wait_for("%s %s" % (pyatspi.Role(role), kw), lambda: find(root, role, **kw), timeout)


def window(title, timeout=30.0, prefix=False, **which):
    """A window of the program (see app() for which) by its title, or its title's start."""
    def probe():
        a = app(**which)
        for role in (pyatspi.ROLE_FRAME, pyatspi.ROLE_DIALOG):
            w = find(a, role, prefix=title) if prefix else find(a, role, name=title)
            if w:
                return w
        return None
    return wait_for("window " + title, probe, timeout)


def text_views(root):
    """The text views inside root, editable ones (input) and read-only ones (display)."""
    found = pyatspi.utils.findAllDescendants(
        root, lambda a: a is not None and a.getRole() == pyatspi.ROLE_TEXT
        and a.getState().contains(pyatspi.STATE_SHOWING)
        and a.getState().contains(pyatspi.STATE_MULTI_LINE))
    editable = [a for a in found if a.getState().contains(pyatspi.STATE_EDITABLE)]
    shown = [a for a in found if not a.getState().contains(pyatspi.STATE_EDITABLE)]
    return editable, shown


def text_of(acc):
    return acc.queryText().getText(0, -1)


def press_in(acc, *keys):
    """Clicks into the control with the real pointer, then presses keys (xdotool names)."""
    ext = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    x, y = ext.x + ext.width // 2, ext.y + ext.height // 2
    subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "1"], check=True)
    time.sleep(0.3)
    subprocess.run(["xdotool", "key", *keys], check=True)


def x_windows(pid, title_start):
    out = subprocess.run(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(pid),
                          "--name", "^" + title_start], capture_output=True, text=True)
    return out.stdout.split()


def place(pid, title_start, x, y, width, height):
    """Moves and sizes the program's window whose title starts so (no window manager
    here: windows would otherwise pile up at the same corner)."""
    for wid in x_windows(pid, title_start):
        subprocess.run(["xdotool", "windowsize", wid, str(width), str(height),
                        "windowmove", wid, str(x), str(y)], check=True)
    time.sleep(0.5)


def focus(pid, title_start):
    """Gives the keyboard to that window, as a window manager would on a click."""
    for wid in x_windows(pid, title_start):
        subprocess.run(["xdotool", "windowfocus", "--sync", wid], check=True)
    time.sleep(0.3)


def type_keys(text):
    """Types text with the real keyboard into whatever has the focus."""
    subprocess.run(["xdotool", "type", "--delay", "20", text], check=True)


def click(button):
    button.queryAction().doAction(0)


def type_into(entry, text):
    entry.queryEditableText().setTextContents(text)


def screenshot(name):
    path = os.path.join(os.environ["QW_E2E_SHOTS"], name)
    subprocess.run(["import", "-window", "root", path], check=True)
    return path


def screenshot_window(pid, title_start, name):
    """Only that window of the program, as the README shows it."""
    path = os.path.join(os.environ["QW_E2E_SHOTS"], name)
    wid = x_windows(pid, title_start)[0]
    subprocess.run(["import", "-window", wid, path], check=True)
    return path


class IrcPeer:
    """A plain IRC client on the test network, to see what the program did there."""

    def __init__(self, nick, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=20)
        self.buf = b""
        self.send("NICK %s" % nick)
        self.send("USER %s 0 * :e2e peer" % nick)
        self.wait_line(lambda l: " 001 " in l)

    def send(self, line):
        self.sock.sendall(line.encode() + b"\r\n")

    def wait_line(self, pred, timeout=20.0):
        deadline = time.time() + timeout
        while time.time() < deadline:
            while b"\n" in self.buf:
                raw, self.buf = self.buf.split(b"\n", 1)
                line = raw.decode("utf-8", "replace").rstrip("\r")
                if line.startswith("PING "):
                    self.send("PONG " + line[5:])
                if pred(line):
                    return line
            self.sock.settimeout(max(0.1, deadline - time.time()))
            try:
                data = self.sock.recv(4096)
            except socket.timeout:
                break
            if not data:
                break
            self.buf += data
        raise AssertionError("peer timed out")


def labelled(root, label_text, timeout=30.0):
    """The control that the label with this text names (the label-for relation)."""
    def probe():
        label = find(root, pyatspi.ROLE_LABEL, name=label_text, showing=False)
        if not label:
            return None
        for relation in label.getRelationSet():
            if relation.getRelationType() == pyatspi.RELATION_LABEL_FOR:
                return relation.getTarget(0)
        return None
    return wait_for("the control labelled " + label_text, probe, timeout)


def new_account_login(nick, email, password, port, **which):
    """A first-time user: "+ New account" with this nickname, then the login window's
    boxes and Login; returns the window of the default room once it is open."""
    login = window("Select account", **which)
    click(wait_find(login, pyatspi.ROLE_PUSH_BUTTON, name="+ New account"))
    dialog = window("New account", **which)
    type_into(wait_find(dialog, pyatspi.ROLE_TEXT), nick)
    click(wait_find(dialog, pyatspi.ROLE_PUSH_BUTTON, name="OK"))
    wait_for(nick + " selected", lambda: labelled(login, "Account:").name == nick)
    type_into(labelled(login, "Email:"), email)
    type_into(labelled(login, "Password:"), password)
    click(wait_find(login, pyatspi.ROLE_TOGGLE_BUTTON, name="Advanced"))
    type_into(labelled(login, "Port:"), str(port))
    click(wait_find(login, pyatspi.ROLE_PUSH_BUTTON, name="Login"))
    return window("lobby - Chatroom", prefix=True, **which)
