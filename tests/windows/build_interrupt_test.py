#!/usr/bin/env python3
"""Ctrl+C on the Windows console stops dravimont-cli.exe at the next file, and the package
players fetch stays as it was.

A first build publishes a small client. Many files that do not compress are then added, and
the next build runs on a pseudo terminal, which Wine makes the program's console. Once its
staging folder holds an archive, Ctrl+C is pressed there: the run must end with status 1,
Upload/ must hold exactly what the first build put there, and neither the staging folder nor an
old package set aside may be left.

Usage: build_interrupt_test.py WINDOWS_DRAVIMONT_CLI [COMMAND THAT RUNS A WINDOWS PROGRAM...]
"""
import os
import random
import subprocess
import sys
import tempfile

from wine_console import Checks, console_text, programs_and_emulator, run_on_console


def snapshot(folder):
    """Every file below folder with its bytes."""
    files = {}
    for root, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                files[os.path.relpath(path, folder)] = f.read()
    return files


def main():
    (dravimont,), emulator = programs_and_emulator(1)
    check = Checks()
    with tempfile.TemporaryDirectory() as work:
        clean = os.path.join(work, "clean")
        os.makedirs(os.path.join(clean, "big"))
        with open(os.path.join(clean, "Ostrivane.exe"), "wb") as f:
            f.write(b"MZ the updater")
        with open(os.path.join(clean, "a.txt"), "wb") as f:
            f.write(b"alpha\n")
        argv = emulator + [dravimont, "clean", "--jobs", "2"]
        subprocess.run(argv, cwd=work, check=True, stdout=subprocess.DEVNULL)
        upload = os.path.join(work, "Upload")
        before = snapshot(upload)
        check("the first build published the client", "a.txt.zip" in before, repr(before.keys()))

        with open(os.path.join(clean, "a.txt"), "wb") as f:
            f.write(b"changed\n")
        noise = random.Random(11)
        for i in range(40):
            with open(os.path.join(clean, "big", "f%d.bin" % i), "wb") as f:
                f.write(noise.randbytes(2 << 20))
        staging = upload + ".staging"

        def archive_made(_):
            for _, _, names in os.walk(staging):
                if any(name.endswith(".zip") for name in names):
                    return True
            return False

        code, shown, pressed = run_on_console(argv, work, archive_made, b"\x03")
        check("an archive was made and Ctrl+C pressed", pressed, "output %r" % shown[-400:])
        check("the run ended with status 1", code == 1, "status %d, output %r" % (code, shown[-400:]))
        text = console_text(shown)
        check("the progress line was drawn", "Packing " in text, repr(text[-400:]))
        check("with no escape of its own showing", "\x1b" not in text, repr(text[-400:]))
        after = snapshot(upload)
        check("Upload holds what the first build put there", after == before,
              "now %r" % sorted(after.keys())[:8])
        check("no staging folder is left", not os.path.exists(staging))
        check("no old package set aside is left", not os.path.exists(upload + ".retired"))
    return check.exit_status()


if __name__ == "__main__":
    sys.exit(main())
