#!/usr/bin/env python3
"""dravimont-cli.exe asks for the password of a protected key on the Windows console.

Runs the program under Wine on a pseudo terminal, which Wine makes the program's console, types
the password there and checks that the key unlocked (minisign accepts the signed list) and that
the password never showed; then presses Ctrl+C at the prompt and checks that the run ends
without writing anything. The key is protected as minisign does it, with scrypt's interactive
limits (N 2^14, r 8, p 1, computed here by Python's hashlib) so the test stays quick; libgcrypt
must then pick the same N, r and p from the limits in the file.

Usage: password_prompt_test.py WINDOWS_CLI [COMMAND THAT RUNS A WINDOWS PROGRAM...]
"""
import base64
import hashlib
import os
import re
import subprocess
import sys
import tempfile

from wine_console import programs_and_emulator, run_on_console

# Typed on the console as UTF-16, the key takes it as UTF-8.
PASSWORD = "Таємниця42"


def protect(plain_key, password, out):
    """minisign's password protection of an unencrypted secret key file."""
    with open(plain_key) as f:
        f.readline()
        blob = bytearray(base64.b64decode(f.readline().strip(), validate=True))
    assert len(blob) == 158, len(blob)
    ops, mem = 524288, 16777216  # libsodium's interactive limits: N 2^14, r 8, p 1
    salt = os.urandom(32)
    blob[2:4] = b"Sc"
    blob[6:38] = salt
    blob[38:46] = ops.to_bytes(8, "little")
    blob[46:54] = mem.to_bytes(8, "little")
    blob[126:158] = hashlib.blake2b(bytes(blob[0:2] + blob[54:126]), digest_size=32).digest()
    stream = hashlib.scrypt(password.encode(), salt=salt, n=2**14, r=8, p=1, dklen=104)
    for i in range(104):
        blob[54 + i] ^= stream[i]
    with open(out, "w") as f:
        f.write("untrusted comment: minisign encrypted secret key\n")
        f.write(base64.b64encode(bytes(blob)).decode() + "\n")


def screen_text(raw):
    """What the console showed, without its escape sequences and blanks (Wine draws a blank as a
    cursor movement)."""
    text = re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]", b"", raw).decode("utf-8", "replace")
    return re.sub(r"\s", "", text)


def run_on_prompt(argv, cwd, keys_after_prompt):
    """Starts argv on a console in cwd, types keys once the password prompt shows and collects
    everything shown until the program ends. Returns (exit status, what was shown, whether the
    prompt came)."""
    env = dict(os.environ)
    env.pop("DRAVIMONT_KEY_PASSWORD", None)
    env["LANG"] = "C.UTF-8"  # what the terminal sends, as Wine reads it
    # The console switches echo off before it reads.
    return run_on_console(argv, cwd, lambda shown: "Passwordfor" in screen_text(shown),
                          keys_after_prompt, env=env, settle=0.3)


def main():
    (windows_cli,), emulator = programs_and_emulator(1)
    failures = []
    with tempfile.TemporaryDirectory() as work:
        clean = os.path.join(work, "clean")
        os.makedirs(clean)
        with open(os.path.join(clean, "Ostrivane.exe"), "wb") as f:
            f.write(b"MZ the updater")
        with open(os.path.join(clean, "a.txt"), "wb") as f:
            f.write(b"alpha\n")
        subprocess.run(["minisign", "-G", "-W", "-p", os.path.join(work, "op.pub"), "-s",
                        os.path.join(work, "op.key")], check=True, stdout=subprocess.DEVNULL)
        protect(os.path.join(work, "op.key"), PASSWORD, os.path.join(work, "p.key"))
        argv = emulator + [windows_cli, "../clean", "--sign-key", "../p.key"]

        typed = os.path.join(work, "typed")
        os.makedirs(typed)
        code, shown, prompted = run_on_prompt(argv, typed, PASSWORD.encode() + b"\r")
        text = screen_text(shown)
        print("typed the password:", code, text)
        if not prompted:
            failures.append("no password prompt was shown")
        if code != 0 or "Done.2filespacked." not in text:
            failures.append("the build with the typed password failed")
        if PASSWORD.encode() in shown or PASSWORD in text:
            failures.append("the password was shown")
        check = subprocess.run(["minisign", "-V", "-p", os.path.join(work, "op.pub"), "-m",
                                os.path.join(typed, "Upload", "updates.lst")],
                               capture_output=True, text=True)
        if check.returncode != 0:
            failures.append("minisign refuses the list: " + check.stdout + check.stderr)

        stopped = os.path.join(work, "stopped")
        os.makedirs(stopped)
        code, shown, prompted = run_on_prompt(argv, stopped, b"\x03")
        text = screen_text(shown)
        print("pressed Ctrl+C:", code, text)
        if not prompted or code != 1 or "nopasswordwasgiven" not in text:
            failures.append("Ctrl+C at the prompt did not end the run as it should")
        if os.path.exists(os.path.join(stopped, "Upload")):
            failures.append("Ctrl+C at the prompt left an Upload folder")

    for failure in failures:
        print("FAILED:", failure)
    if failures:
        return 1
    print("the console asked for the password, did not show it, and Ctrl+C ended the prompt")
    return 0


if __name__ == "__main__":
    sys.exit(main())
