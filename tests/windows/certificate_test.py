#!/usr/bin/env python3
"""ostrivane-cli.exe takes an HTTPS server only on the word of an authority the system trusts.

A server on this machine, as a man in the middle would run it, shows a certificate it made
itself for the very name asked for: the program must end at the handshake, ask for nothing and
tell the player that there is no list. The same server is then trusted: Wine takes the system's
authorities from the host's files, and in a mount namespace of the run's own the file of
authorities holds this certificate alone. Now the list must come. Without that second run, a
Wine that could speak no TLS at all would pass the first. Last, the trusted server sends the
list's request on to plain http, where a man in the middle could answer: that redirect is not
followed.

Usage: certificate_test.py WINDOWS_CLI [COMMAND THAT RUNS A WINDOWS PROGRAM...]
"""
import http.server
import os
import shutil
import ssl
import subprocess
import sys
import tempfile
import threading

from wine_console import Checks, programs_and_emulator

AUTHORITIES = "/etc/ssl/certs/ca-certificates.crt"
LIST = b"[self]\r\n[misc]\r\nServer=127.0.0.1\r\nModifyHost=0\r\n[files]\r\nfcount=0\r\n"
NO_LIST = "ERROR: LST file not found"


class Server:
    """HTTPS on 127.0.0.1 behind one certificate, counting connections and requests."""

    def __init__(self, certificate, key):
        self.connections = 0
        self.requests = []
        self.redirect = None  # where /updates.lst is sent instead, when set
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def setup(self):
                # On the connection's own thread: a slow or refused handshake holds up no other.
                self.request.do_handshake()
                super().setup()

            def do_GET(self):
                server.requests.append(self.path)
                if self.path == "/updates.lst" and server.redirect:
                    self.send_response(302)
                    self.send_header("Location", server.redirect)
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return
                body = LIST if self.path == "/updates.lst" else b""
                self.send_response(200 if body else 404)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        class TlsServer(http.server.ThreadingHTTPServer):
            # The updater opens all its connections at once.
            request_queue_size = 64

            def get_request(self):
                sock, address = super().get_request()
                server.connections += 1
                return (context.wrap_socket(sock, server_side=True,
                                            do_handshake_on_connect=False), address)

            def handle_error(self, request, client_address):
                pass  # a refused handshake is what the first run expects

        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(certificate, key)
        self.httpd = TlsServer(("127.0.0.1", 0), Handler)
        self.port = self.httpd.server_address[1]
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def stop(self):
        self.httpd.shutdown()


class PlainServer:
    """Plain http on 127.0.0.1 that would hand out the list, counting requests."""

    def __init__(self):
        self.requests = []
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                server.requests.append(self.path)
                self.send_response(200)
                self.send_header("Content-Length", str(len(LIST)))
                self.end_headers()
                self.wfile.write(LIST)

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.httpd.server_address[1]
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def stop(self):
        self.httpd.shutdown()


def run_player(argv, folder):
    result = subprocess.run(argv, cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            timeout=240)
    return result.returncode, result.stdout.decode("utf-8", "replace")


def main():
    (cli,), emulator = programs_and_emulator(1)
    check = Checks()

    with tempfile.TemporaryDirectory() as work:
        certificate = os.path.join(work, "server.pem")
        key = os.path.join(work, "server.key")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                        "ec_paramgen_curve:P-256", "-nodes", "-keyout", key, "-out", certificate,
                        "-days", "2", "-subj", "/CN=localhost", "-addext",
                        "subjectAltName=DNS:localhost"], check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        server = Server(certificate, key)
        player = os.path.join(work, "client")
        os.mkdir(player)
        program = os.path.join(player, "Ostrivane.exe")
        shutil.copy(cli, program)
        with open(os.path.join(player, "updater.ini"), "wb") as f:
            f.write(b"[main]\r\nUpdatesUrl=https://localhost:%d/\r\n" % server.port)
        command = emulator + [program, "--full-check"]

        code, output = run_player(command, player)
        check("a certificate no authority vouches for: the run ends with status 2", code == 2,
              "status %d, output %r" % (code, output[-400:]))
        check("the player is told there is no list", NO_LIST in output, output[-400:])
        check("the server was reached", server.connections >= 1, "no connection came")
        check("nothing was asked of it", server.requests == [], repr(server.requests))
        check("nothing was written", sorted(os.listdir(player)) == ["Ostrivane.exe", "updater.ini"],
              repr(os.listdir(player)))

        trusted = ["unshare", "--user", "--map-root-user", "--mount", "/bin/sh", "-c",
                   'mount --bind "$1" "$2" && shift 2 && exec "$@"', "sh", certificate,
                   AUTHORITIES] + command
        code, output = run_player(trusted, player)
        check("the same server, trusted, gives its list", "/updates.lst" in server.requests,
              "status %d, requests %r, output %r" % (code, server.requests, output[-400:]))
        check("and the run goes through", code == 0 and NO_LIST not in output,
              "status %d, output %r" % (code, output[-400:]))

        plain = PlainServer()
        server.redirect = "http://127.0.0.1:%d/updates.lst" % plain.port
        server.requests.clear()
        code, output = run_player(trusted, player)
        check("the trusted server was asked for the list", "/updates.lst" in server.requests,
              "requests %r, output %r" % (server.requests, output[-400:]))
        check("its redirect to plain http is not followed", plain.requests == [],
              repr(plain.requests))
        check("and the run says there is no list", code == 2 and NO_LIST in output,
              "status %d, output %r" % (code, output[-400:]))
        plain.stop()
        server.stop()

    return check.exit_status()


if __name__ == "__main__":
    sys.exit(main())
