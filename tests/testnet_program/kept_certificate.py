#!/usr/bin/env python3
"""The test network program keeps its self-signed TLS certificate across restarts, in
the folder --state names and, without it, in its default folder under the user's data
folder; it prints the certificate's SHA-256 fingerprint at every start."""
import os
import re
import subprocess
import sys
import tempfile

TESTNET = sys.argv[1]
FINGERPRINT = re.compile(r"^TLS certificate SHA-256 fingerprint: ((?:[0-9A-F]{2}:){31}[0-9A-F]{2})$")


def start(args, env):
    """Starts the program, reads its greeting up to the listening lines, stops it; returns
    the fingerprint printed and the greeting."""
    proc = subprocess.Popen([TESTNET, "--port", "0", "--tls-port", "0"] + args,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, env=env)
    lines = []
    fingerprint = None
    try:
        for line in proc.stdout:
            line = line.rstrip("\n")
            lines.append(line)
            match = FINGERPRINT.match(line)
            if match:
                fingerprint = match.group(1)
            if line.startswith("TLS on 127.0.0.1:"):
                break
    finally:
        proc.terminate()
        proc.wait(timeout=30)
    if fingerprint is None:
        sys.exit("no fingerprint printed:\n" + "\n".join(lines))
    return fingerprint, lines


def check(condition, what, lines):
    if not condition:
        sys.exit("FAILED: " + what + "\n" + "\n".join(lines))


with tempfile.TemporaryDirectory() as home:
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, "data"))
    state = os.path.join(home, "state")
    first, lines1 = start(["--state", state], env)
    check(any("new" in l for l in lines1), "the first start makes a certificate", lines1)
    cert = os.path.join(state, "cert.pem")
    check(os.path.exists(cert) and os.stat(cert).st_mode & 0o077 == 0,
          "the certificate is kept, readable by its owner only", lines1)
    with open(cert) as f:
        kept = f.read()
    second, lines2 = start(["--state", state], env)
    check(second == first, "a restart presents the same certificate", lines2)
    check(any("kept" in l for l in lines2), "the restart says it kept it", lines2)
    with open(cert) as f:
        check(f.read() == kept, "the file is unchanged", lines2)

    # Without --state: the user's data folder, kept there as well.
    default_first, lines3 = start([], env)
    check(os.path.exists(os.path.join(home, "data", "quillwave-testnet", "cert.pem")),
          "the default state folder is in the user's data folder", lines3)
    check(default_first != first, "another folder, another certificate", lines3)
    default_second, lines4 = start([], env)
    check(default_second == default_first, "the default folder keeps it too", lines4)

    # A certificate that cannot be read is made anew, not served.
    with open(cert, "w") as f:
        f.write("not a certificate\n")
    third, lines5 = start(["--state", state], env)
    check(third != first and any("cannot be read" in l for l in lines5),
          "a broken certificate is replaced, and said so", lines5)
print("ok")
