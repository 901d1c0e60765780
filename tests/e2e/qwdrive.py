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


def app():
    def probe():
        desktop = pyatspi.Registry.getDesktop(0)
        for child in desktop:
            if child is not None and child.name == "quillwave":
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


def window(title, timeout=30.0):
    def probe():
        a = app()
        for role in (pyatspi.ROLE_FRAME, pyatspi.ROLE_DIALOG):
            w = find(a, role, name=title)
            if w:
                return w
        return None
    return wait_for("window " + title, probe, timeout)


def click(button):
    button.queryAction().doAction(0)


def type_into(entry, text):
    entry.queryEditableText().setTextContents(text)


def screenshot(name):
    path = os.path.join(os.environ["QW_E2E_SHOTS"], name)
    subprocess.run(["import", "-window", "root", path], check=True)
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
