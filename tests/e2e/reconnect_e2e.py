"""The network goes away under a logged-in user with "Reconnect automatically" on and comes
back on the same port: the room's window stays open, the program logs in again by itself,
and the next message another client says in the room is shown there."""
import os
import signal
import socket
import subprocess
import sys
import time

import pyatspi

sys.path.insert(0, os.path.dirname(__file__))
import qwdrive as qw  # noqa: E402

port = int(os.environ["QW_E2E_PORT"])
shots = os.environ["QW_E2E_SHOTS"]

login = qw.window("Select account")
qw.click(qw.wait_find(login, pyatspi.ROLE_PUSH_BUTTON, name="Login"))
room = qw.window("lobby - Chatroom", prefix=True)
qw.place(qw.app().get_process_id(), "lobby - Chatroom", 300, 0, 600, 460)
shown = qw.wait_for("the room's display", lambda: qw.text_views(room)[1][0])
qw.wait_for("the join written", lambda: "Joined chatroom lobby" in qw.text_of(shown))

# The network stops, and nothing listens on its port for a few seconds.
os.kill(int(os.environ["QW_E2E_TESTNET_PID"]), signal.SIGTERM)
qw.wait_for("the room told of the loss", lambda: "Lost connection" in qw.text_of(shown))
buddies = qw.window("rosa - Quillwave Beta", prefix=True)
qw.wait_find(buddies, pyatspi.ROLE_LABEL, prefix="Reconnecting in")
print("screenshot:", qw.screenshot("reconnecting.png"))
time.sleep(3)


def port_free():
    with socket.socket() as s:
        try:
            s.connect(("127.0.0.1", port))
            return False
        except OSError:
            return True


qw.wait_for("the old network gone", port_free)
restarted = subprocess.Popen([os.environ["QW_E2E_TESTNET"], "--port", str(port)],
                             stdout=open(os.path.join(shots, "testnet2.log"), "w"),
                             stderr=subprocess.STDOUT)
def _peer_or_none():
    try:
        return qw.IrcPeer("bob", port)
    except OSError:
        return None


try:
    peer = qw.wait_for("the new network up", _peer_or_none)

    def rosa_in_lobby():
        peer.send("NAMES #lobby")
        try:
            line = peer.wait_line(lambda l: " 353 " in l or " 366 " in l, timeout=3)
        except AssertionError:
            return False
        return " 353 " in line and "rosa" in line
    qw.wait_for("rosa back in #lobby by herself", rosa_in_lobby, timeout=60)
    peer.send("JOIN #lobby")
    peer.send("PRIVMSG #lobby :Welcome back, rosa!")
    qw.wait_for("the message shown in the same window",
                lambda: "Welcome back, rosa!" in qw.text_of(shown))
    assert not qw.find(qw.app(), pyatspi.ROLE_FRAME, name="Select account"), "login window shown"
    assert not qw.find(qw.app(), pyatspi.ROLE_DIALOG, name="Connection error"), "dialog shown"
    time.sleep(0.5)
    print("screenshot:", qw.screenshot("reconnected.png"))
    print("1 passed, 0 failed")
finally:
    restarted.terminate()
    try:
        restarted.wait(10)
    except subprocess.TimeoutExpired:
        restarted.kill()
