"""A message with an address and smileys arrives from the test network: the display
shows the pictures and a link, and a real click on the link starts the desktop's
default handler for web pages, here a script registered in a temporary desktop profile
that writes the address it was given to a file."""
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import time

import pyatspi

sys.path.insert(0, os.path.dirname(__file__))
import qwdrive as qw  # noqa: E402

port = int(os.environ["QW_E2E_PORT"])
first_prog = os.environ["QW_E2E_PROG"]
URL = "http://www.quillwave.example/e2e/page?x=1"


def rot13(text):
    return text.translate(str.maketrans(
        "ABCDEFGHIJKLMabcdefghijklmNOPQRSTUVWXYZnopqrstuvwxyz",
        "NOPQRSTUVWXYZnopqrstuvwxyzABCDEFGHIJKLMabcdefghijklm"))


# A desktop profile of its own: the handler for x-scheme-handler/http is a script.
profile = tempfile.mkdtemp(prefix="qw-e2e-xdg.")
data_home = os.path.join(profile, "data")
config_home = os.path.join(profile, "config")
apps = os.path.join(data_home, "applications")
os.makedirs(apps)
os.makedirs(config_home)
opened = os.path.join(profile, "opened.txt")
handler = os.path.join(profile, "browser.sh")
with open(handler, "w") as f:
    f.write("#!/bin/sh\nprintf '%%s\\n' \"$1\" >> '%s'\n" % opened)
os.chmod(handler, stat.S_IRWXU)
with open(os.path.join(apps, "qw-e2e-browser.desktop"), "w") as f:
    f.write("[Desktop Entry]\nType=Application\nName=E2E Browser\nExec=%s %%u\n"
            "MimeType=x-scheme-handler/http;\nNoDisplay=true\n" % handler)
mimeapps = "[Default Applications]\nx-scheme-handler/http=qw-e2e-browser.desktop\n"
for folder in (apps, config_home):
    with open(os.path.join(folder, "mimeapps.list"), "w") as f:
        f.write(mimeapps)

# The program with that profile, in a program directory of its own, with an account.
prog = first_prog + "-links"
os.makedirs(os.path.join(prog, "logs"))
shutil.copy(os.path.join(first_prog, "quillwave"), prog)
os.symlink(os.readlink(os.path.join(first_prog, "imgs")), os.path.join(prog, "imgs"))
with open(os.path.join(prog, "conf.lnk"), "w", newline="") as conf:
    conf.write("acc_block_begin/dave\r\nacc_email/dave@example.org\r\nacc_password/%s\r\n"
               "acc_port/%d\r\nacc_chat_add/lobby 1\r\nacc_use_tabs/0\r\nacc_block_end/dave\r\n"
               % (rot13("hunter22"), port))
os.chmod(os.path.join(prog, "conf.lnk"), 0o600)
env = dict(os.environ, XDG_DATA_HOME=data_home, XDG_CONFIG_HOME=config_home,
           XDG_DATA_DIRS=data_home + ":/usr/share")
program = subprocess.Popen([os.path.join(prog, "quillwave")], env=env,
                           stdout=open(os.path.join(os.environ["QW_E2E_SHOTS"], "links.log"), "w"),
                           stderr=subprocess.STDOUT)
peer = None
try:
    which = dict(pid=program.pid)
    login = qw.window("Select account", **which)
    qw.click(qw.wait_find(login, pyatspi.ROLE_PUSH_BUTTON, name="Login"))
    room = qw.window("lobby - Chatroom", prefix=True, **which)
    qw.place(program.pid, "lobby - Chatroom", 0, 0, 700, 520)
    shown = qw.wait_for("the display", lambda: qw.text_views(room)[1][0])

    peer = qw.IrcPeer("carol", port)
    peer.send("JOIN #lobby")
    qw.wait_for("carol in the room", lambda: "carol" in qw.text_of(shown))
    peer.send("PRIVMSG #lobby :look at %s :) ~wink~ <3 right now" % URL)
    qw.wait_for("the message", lambda: URL in qw.text_of(shown))
    text = qw.text_of(shown)
    line = text[text.index("look at"):]
    # The three smileys became pictures: no code remains in the text, and the display
    # holds three pictures (the accessible text leaves embedded pictures out).
    assert ":)" not in line and "~wink~" not in line and "<3" not in line, repr(line)
    pictures = qw.wait_for("three pictures", lambda: len(pyatspi.utils.findAllDescendants(
        shown, lambda a: a is not None and a.getRole() in (pyatspi.ROLE_ICON, pyatspi.ROLE_IMAGE)))
        >= 3 or None)

    # The link: underlined in the link colour, and a click on it opens the handler.
    start = text.index(URL)
    attrs = dict(a.split(":", 1) for a in
                 shown.queryText().getAttributeRun(start + 3, False)[0] if ":" in a)
    assert attrs.get("underline") == "single", attrs
    ext = shown.queryText().getCharacterExtents(start + 10, pyatspi.DESKTOP_COORDS)
    x, y = ext[0] + ext[2] // 2, ext[1] + ext[3] // 2
    subprocess.run(["xdotool", "mousemove", str(x), str(y)], check=True)
    time.sleep(1.0)  # the address tooltip shows after half a second
    print("screenshot:", qw.screenshot("url-clicked.png"))
    subprocess.run(["xdotool", "click", "1"], check=True)
    qw.wait_for("the handler's file",
                lambda: os.path.exists(opened) and open(opened).read().strip() != "")
    time.sleep(1.0)
    with open(opened) as f:
        lines = f.read().splitlines()
    assert lines == [URL], lines
    print("1 passed, 0 failed")
finally:
    if peer:
        peer.sock.close()
    program.terminate()
    try:
        program.wait(10)
    except subprocess.TimeoutExpired:
        program.kill()
    shutil.rmtree(prog, ignore_errors=True)
    shutil.rmtree(profile, ignore_errors=True)
