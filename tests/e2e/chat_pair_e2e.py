"""Two people chat: two copies of the program, each with its own program directory,
meet in the default room of the test network and talk to each other."""
import os
import shutil
import subprocess
import sys
import time

import pyatspi

sys.path.insert(0, os.path.dirname(__file__))
import qwdrive as qw  # noqa: E402

port = int(os.environ["QW_E2E_PORT"])
first_prog = os.environ["QW_E2E_PROG"]


def rot13(text):
    return text.translate(str.maketrans(
        "ABCDEFGHIJKLMabcdefghijklmNOPQRSTUVWXYZnopqrstuvwxyz",
        "NOPQRSTUVWXYZnopqrstuvwxyzABCDEFGHIJKLMabcdefghijklm"))


# The second person: an existing account in a program directory of their own.
second_prog = first_prog + "-bob"
os.makedirs(os.path.join(second_prog, "logs"))
shutil.copy(os.path.join(first_prog, "quillwave"), second_prog)
os.symlink(os.readlink(os.path.join(first_prog, "imgs")), os.path.join(second_prog, "imgs"))
with open(os.path.join(second_prog, "conf.lnk"), "w", newline="") as conf:
    conf.write("acc_block_begin/bob\r\nacc_email/bob@example.org\r\nacc_password/%s\r\n"
               "acc_port/%d\r\nacc_chat_add/lobby 1\r\nacc_use_tabs/0\r\nacc_block_end/bob\r\n"
               % (rot13("hunter22"), port))
os.chmod(os.path.join(second_prog, "conf.lnk"), 0o600)
second = subprocess.Popen([os.path.join(second_prog, "quillwave")],
                          stdout=open(os.path.join(os.environ["QW_E2E_SHOTS"], "bob.log"), "w"),
                          stderr=subprocess.STDOUT)
try:
    alice = dict(not_pid=second.pid)
    bob = dict(pid=second.pid)

    # Alice is new: she creates her account, which joins the default room.
    alice_room = qw.new_account_login("alice", "alice@example.org", "wonderland", port, **alice)

    bob_login = qw.window("Select account", **bob)
    qw.click(qw.wait_find(bob_login, pyatspi.ROLE_PUSH_BUTTON, name="Login"))
    bob_room = qw.window("lobby - Chatroom", prefix=True, **bob)

    qw.place(qw.app(**alice).get_process_id(), "lobby - Chatroom", 0, 0, 630, 560)
    qw.place(second.pid, "lobby - Chatroom", 645, 0, 630, 560)
    alice_shown = qw.wait_for("alice's display", lambda: qw.text_views(alice_room)[1][0])
    qw.wait_for("bob's join seen by alice", lambda: "-- Joined: bob" in qw.text_of(alice_shown))

    # Alice writes in bold; Bob sees it under her name and answers.
    alice_input = qw.wait_for("alice's input", lambda: qw.text_views(alice_room)[0][0])
    alice_pid = qw.app(**alice).get_process_id()
    qw.focus(alice_pid, "lobby - Chatroom")
    qw.press_in(alice_input, "ctrl+b")
    qw.type_keys("Hello Bob, welcome to Quillwave!")
    qw.press_in(alice_input, "Return")
    bob_shown = qw.wait_for("bob's display", lambda: qw.text_views(bob_room)[1][0])
    qw.wait_for("alice's message at bob's",
                lambda: "Hello Bob, welcome to Quillwave!" in qw.text_of(bob_shown))
    assert "alice says:" in qw.text_of(bob_shown), qw.text_of(bob_shown)
    qw.wait_for("alice's own echo",
                lambda: "You(alice) said:" in qw.text_of(alice_shown))

    bob_input = qw.wait_for("bob's input", lambda: qw.text_views(bob_room)[0][0])
    qw.focus(second.pid, "lobby - Chatroom")
    qw.press_in(bob_input, "End")
    qw.type_keys("Thanks alice :)")
    qw.press_in(bob_input, "Return")
    qw.wait_for("bob's answer at alice's", lambda: "Thanks alice" in qw.text_of(alice_shown))
    qw.wait_for("bob's input cleared", lambda: qw.text_of(bob_input) == "")
    time.sleep(0.5)
    print("screenshot:", qw.screenshot("chat-pair.png"))
    print("1 passed, 0 failed")
finally:
    second.terminate()
    try:
        second.wait(10)
    except subprocess.TimeoutExpired:
        second.kill()
    shutil.rmtree(second_prog, ignore_errors=True)
