"""What the tests that drive Windows programs from Python share: a run on a pseudo terminal,
which Wine makes the program's console, and a list of named checks."""
import os
import pty
import re
import select
import sys
import time


def programs_and_emulator(count):
    """The test's arguments: count Windows programs, then the command that runs a Windows
    program; as absolute paths, since the tests run them from folders of their own."""
    absolute = [os.path.abspath(a) if os.path.exists(a) else a for a in sys.argv[1:]]
    return absolute[:count], absolute[count:]


def run_on_console(argv, cwd, ready, keys, env=None, settle=0.0, patience=180):
    """Starts argv on a pseudo terminal in cwd; once ready(everything shown so far) holds, waits
    settle seconds and types keys; collects what is shown until the program ends (killed after
    patience seconds). Returns (exit status, what was shown, whether the keys were typed)."""
    pid, fd = pty.fork()
    if pid == 0:
        try:
            os.chdir(cwd)
            os.execvpe(argv[0], argv, os.environ if env is None else env)
        finally:
            os._exit(127)
    shown = b""
    typed = False
    deadline = time.time() + patience
    while time.time() < deadline:
        readable, _, _ = select.select([fd], [], [], 0.2)
        if readable:
            try:
                chunk = os.read(fd, 4096)
            except OSError:
                break
            if not chunk:
                break
            shown += chunk
        if not typed and ready(shown):
            time.sleep(settle)
            os.write(fd, keys)
            typed = True
    else:
        os.kill(pid, 9)
    _, status = os.waitpid(pid, 0)
    os.close(fd)
    return os.waitstatus_to_exitcode(status), shown, typed


# What Wine's console sends its terminal to draw: cursor moves, hiding and showing the cursor,
# erasing. Taken out in one pass, so an escape character the program itself printed (which the
# console shows as a character of its own) is left standing, whole or pieced back together.
WINE_DRAWING = re.compile(rb"\x1b\[(\??)([0-9;]*)([A-Za-z])")


def console_text(shown):
    """What a player reads on the console, as text: the program's characters without the
    terminal's drawing instructions; a move of the cursor to the right, which is how the console
    draws blanks, is read as that many blanks."""

    def drawn(m):
        if m.group(1) == b"" and m.group(3) == b"C":
            return b" " * int(m.group(2) or b"1")
        return b""

    return WINE_DRAWING.sub(drawn, shown).decode("utf-8", errors="replace")


class Checks:
    """Named checks, each printed as it is made; the test's exit status says whether all held."""

    def __init__(self):
        self.failed = []

    def __call__(self, what, ok, detail=""):
        print(("ok   " if ok else "FAIL ") + what + ("" if ok else ": " + detail))
        if not ok:
            self.failed.append(what)

    def exit_status(self):
        if self.failed:
            print("%d check(s) failed" % len(self.failed))
            return 1
        return 0
