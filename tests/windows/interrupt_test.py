#!/usr/bin/env python3
"""Ctrl+C on the Windows console stops ostrivane-cli.exe as it stops the Linux program.

dravimont-cli.exe publishes a small client; a web server of the test's own serves it, but sends
only the first half of one archive and then holds the rest back. ostrivane-cli.exe runs on a
pseudo terminal, which Wine makes the program's console, over a client folder with an old copy
of that file. Once the half has reached the folder, Ctrl+C is pressed there: the run must end
with status 130, the old copy must be as it was, and the half that came in must be kept with its
note for the next run to continue, with nothing else left behind.

Usage: interrupt_test.py WINDOWS_OSTRIVANE_CLI WINDOWS_DRAVIMONT_CLI [COMMAND THAT RUNS A
WINDOWS PROGRAM...]
"""
import http.server
import os
import random
import shutil
import subprocess
import sys
import tempfile
import threading

from wine_console import Checks, console_text, programs_and_emulator, run_on_console

HELD = "/data/big.bin.zip"
OLD = b"the old copy of big.bin\n"


class Server:
    """Serves a folder over HTTP on 127.0.0.1; of HELD it sends half and then waits."""

    def __init__(self, folder):
        self.release = threading.Event()
        self.half_sent = threading.Event()
        self.half = -1  # bytes of HELD sent, once they are
        server = self

        class Handler(http.server.SimpleHTTPRequestHandler):
            def __init__(self, *args, **kwargs):
                super().__init__(*args, directory=folder, **kwargs)

            def do_GET(self):
                if self.path != HELD:
                    return super().do_GET()
                with open(os.path.join(folder, HELD.lstrip("/")), "rb") as f:
                    body = f.read()
                self.send_response(200)
                self.send_header("Content-Length", str(len(body)))
                self.send_header("ETag", '"held-1"')
                self.end_headers()
                self.wfile.write(body[:len(body) // 2])
                self.wfile.flush()
                server.half = len(body) // 2
                server.half_sent.set()
                server.release.wait(120)

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.httpd.daemon_threads = True
        self.port = self.httpd.server_address[1]
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def stop(self):
        self.release.set()
        self.httpd.shutdown()


def main():
    (ostrivane, dravimont), emulator = programs_and_emulator(2)
    check = Checks()

    with tempfile.TemporaryDirectory() as work:
        clean = os.path.join(work, "clean")
        os.makedirs(os.path.join(clean, "data"))
        shutil.copy(ostrivane, os.path.join(clean, "Ostrivane.exe"))
        with open(os.path.join(clean, "data", "big.bin"), "wb") as f:
            f.write(random.Random(7).randbytes(3 << 20))  # does not compress: a large archive
        with open(os.path.join(clean, "a.txt"), "wb") as f:
            f.write(b"alpha\n")
        subprocess.run(emulator + [dravimont, "clean"], cwd=work, check=True,
                       stdout=subprocess.DEVNULL)
        server = Server(os.path.join(work, "Upload"))

        player = os.path.join(work, "client")
        os.makedirs(os.path.join(player, "data"))
        shutil.copy(ostrivane, os.path.join(player, "Ostrivane.exe"))
        with open(os.path.join(player, "data", "big.bin"), "wb") as f:
            f.write(OLD)
        with open(os.path.join(player, "updater.ini"), "wb") as f:
            f.write(b"[main]\r\nUpdatesUrl=http://127.0.0.1:%d/\r\n" % server.port)
        kept = os.path.join(player, "data", ".big.bin.utmp.tmp")

        argv = emulator + [os.path.join(player, "Ostrivane.exe"), "--full-check"]

        def half_arrived(_):
            return (server.half_sent.is_set() and os.path.exists(kept) and
                    os.path.getsize(kept) >= server.half)

        code, shown, pressed = run_on_console(argv, player, half_arrived, b"\x03")
        server.stop()

        check("the half of the archive reached the folder and Ctrl+C was pressed", pressed,
              "output %r" % shown[-400:])
        check("the run ended with status 130", code == 130, "status %d" % code)
        text = console_text(shown)
        check("the status text shows in its own letters", " Закачка..  " in text, repr(text[-400:]))
        check("the progress line was drawn", "file " in text, repr(text[-400:]))
        check("with no escape of its own showing", "\x1b" not in text, repr(text[-400:]))
        with open(os.path.join(player, "data", "big.bin"), "rb") as f:
            check("the old copy is as it was", f.read() == OLD)
        check("the half that came in is kept", os.path.exists(kept) and
              os.path.getsize(kept) == server.half)
        check("with its note", os.path.exists(kept + ".resume"))
        left = sorted(n for n in os.listdir(os.path.join(player, "data")) if n.startswith("."))
        check("and nothing else is left", left == [".big.bin.utmp.tmp", ".big.bin.utmp.tmp.resume"],
              repr(left))

    return check.exit_status()


if __name__ == "__main__":
    sys.exit(main())
