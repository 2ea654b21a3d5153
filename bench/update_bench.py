#!/usr/bin/env python3
"""The update pass against plain tools, over nginx on 127.0.0.1, in one run.

  fresh    ostrivane-cli --full-check into an empty folder
           vs wget -q -i <archive addresses> and unzip -o -q of each archive     (goal <= 0.5x)
  check    ostrivane-cli --full-check of an up-to-date folder, warm cache
           vs cat of the whole tree to /dev/null                                   (goal <= 1.3x)
  memory   peak resident size of ostrivane-cli while it brings in one 3 GiB file, against its
           idle size (a run with nothing to update) and against unzip of the same archive
                                                                   (goal <= 64 MiB above idle)

The corpus is the builder benchmark's (bench/gen_corpus.py), packed and signed by dravimont-cli
with ostrivane-cli itself as the published updater. fresh and check run for a player without a key
and for one with the operator's public key (the signature checked, every archive hashed as it
arrives), in turns, and print the keyed/unkeyed ratio (goal <= 1.05x). Times are the median of
--runs runs.

usage: update_bench.py [--build DIR] [--work DIR] [--scale S] [--runs N] [--big-gib G]
                       [--skip-memory] [--memory-only] [--keep]
"""
import argparse
import os
import shutil
import socket
import statistics
import subprocess
import sys
import time
import urllib.parse

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MIB = 1 << 20


def run(argv, cwd, check=True, **kw):
    p = subprocess.run(argv, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kw)
    if check and p.returncode != 0:
        sys.exit("update_bench: %s failed (%d): %s%s" % (
            " ".join(argv), p.returncode, p.stdout.decode(errors="replace")[-2000:],
            p.stderr.decode(errors="replace")[-2000:]))
    return p


def timed(argv, cwd):
    start = time.perf_counter()
    p = run(argv, cwd, check=False)
    took = time.perf_counter() - start
    return took, p


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


class Nginx:
    """nginx serving one folder on 127.0.0.1, with a configuration of our own."""

    def __init__(self, folder, work, preexec_fn=None):
        self.dir = os.path.join(work, "nginx")
        os.makedirs(self.dir, exist_ok=True)
        self.port = free_port()
        user = "user root root;\n" if os.geteuid() == 0 else ""
        conf = os.path.join(self.dir, "nginx.conf")
        with open(conf, "w") as f:
            f.write(user + """worker_processes 1;
daemon off;
pid %(d)s/nginx.pid;
error_log %(d)s/error.log;
events { worker_connections 256; }
http {
  access_log off;
  client_body_temp_path %(d)s/body;
  proxy_temp_path %(d)s/proxy;
  fastcgi_temp_path %(d)s/fastcgi;
  uwsgi_temp_path %(d)s/uwsgi;
  scgi_temp_path %(d)s/scgi;
  default_type application/octet-stream;
  sendfile on;
  keepalive_requests 1000000;
  keepalive_timeout 120;
  server {
    listen 127.0.0.1:%(port)d;
    root %(root)s;
  }
}
""" % {"d": self.dir, "port": self.port, "root": folder})
        self.proc = subprocess.Popen(["nginx", "-p", self.dir, "-e",
                                      os.path.join(self.dir, "error.log"), "-c", conf],
                                     preexec_fn=preexec_fn)
        for _ in range(200):
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return
            except OSError:
                if self.proc.poll() is not None:
                    break
                time.sleep(0.05)
        self.stop()
        sys.exit("update_bench: nginx did not start (see %s/error.log)" % self.dir)

    def url(self):
        return "http://127.0.0.1:%d/" % self.port

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait()


def make_key(work):
    """A minisign key pair without a password; returns (secret key file, public key line)."""
    secret, public = os.path.join(work, "bench.key"), os.path.join(work, "bench.pub")
    for f in (secret, public):
        if os.path.exists(f):
            os.remove(f)
    run(["minisign", "-G", "-W", "-p", public, "-s", secret], work)
    with open(public) as f:
        return secret, f.read().splitlines()[1]


def publish(clean, operator, cli, dravimont, key=None):
    """Packs clean (with ostrivane-cli as its updater) into operator/Upload, signed with key."""
    shutil.copy2(cli, os.path.join(clean, "ostrivane-cli"))
    os.makedirs(operator, exist_ok=True)
    with open(os.path.join(operator, "settings.ini"), "w", newline="") as f:
        f.write("[main]\r\nCustomName=ostrivane-cli\r\nServer=127.0.0.1\r\nModHost=0\r\n")
    shutil.rmtree(os.path.join(operator, "Upload"), ignore_errors=True)
    run([dravimont, clean] + (["--sign-key", key] if key else []), operator)
    return os.path.join(operator, "Upload")


def list_paths(upload):
    """Relative paths ("\\" between folders) of the list's [files] entries."""
    with open(os.path.join(upload, "updates.lst"), "rb") as f:
        text = f.read().decode("latin-1")
    paths, section = [], None
    for line in text.splitlines():
        line = line.strip()
        if line.startswith("["):
            section = line.strip("[]").lower()
        elif section == "files" and "=" in line:
            key, value = line.split("=", 1)
            if key.strip().lower().startswith("f") and key.strip().lower() != "fcount":
                paths.append(value.rsplit("|", 3)[0])
    return paths


def make_player(folder, url, cli, public_key=None):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    key_line = "PublicKey=%s\r\n" % public_key if public_key else ""
    with open(os.path.join(folder, "updater.ini"), "w", newline="") as f:
        f.write("[main]\r\nUpdatesUrl=%s\r\n%s[edit]\r\nEXEPath=game.sh\r\n" % (url, key_line))
    shutil.copy2(cli, os.path.join(folder, "ostrivane-cli"))


def ours(player):
    took, p = timed(["./ostrivane-cli", "--full-check"], player)
    if p.returncode != 0:
        sys.exit("update_bench: ostrivane-cli ended with %d:\n%s" % (
            p.returncode, p.stdout.decode(errors="replace")[-2000:]))
    return took


def peer_fresh(folder, url, paths):
    """wget of every archive address into a mirror of the tree, then unzip of each one."""
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    addresses = os.path.join(folder, "..", os.path.basename(folder) + ".urls")
    with open(addresses, "w") as f:
        for p in paths:
            segments = p.replace("\\", "/").split("/")
            f.write(url + "/".join(urllib.parse.quote(s.encode("latin-1"), safe="")
                                   for s in segments) + ".zip\n")
    start = time.perf_counter()
    run(["wget", "-q", "-x", "-nH", "-i", addresses], folder)
    for p in paths:
        local = os.path.join(folder, *p.split("\\"))
        run(["unzip", "-o", "-q", local + ".zip", "-d", os.path.dirname(local)], folder)
    return time.perf_counter() - start


def cat_tree(folder):
    start = time.perf_counter()
    run(["sh", "-c", "find . -type f -exec cat {} + >/dev/null"], folder)
    return time.perf_counter() - start


def same_tree(clean, player, paths):
    for p in paths:
        a = os.path.join(clean, *p.split("\\"))
        b = os.path.join(player, *p.split("\\"))
        if os.path.getsize(a) != os.path.getsize(b):
            return False
    return True


def max_rss_kib(argv, cwd):
    p = run(["/usr/bin/time", "-v"] + argv, cwd, check=False)
    for line in p.stderr.decode(errors="replace").splitlines():
        if "Maximum resident set size" in line:
            return int(line.split(":")[1]), p.returncode
    sys.exit("update_bench: /usr/bin/time gave no peak size for %s" % " ".join(argv))


def write_big_file(path, size):
    """size bytes that deflate to about half: random blocks between runs of repeated ones."""
    block = 1 << 20
    rng = __import__("random").Random(3)
    noise = [rng.randbytes(block // 2) for _ in range(16)]
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        written, i = 0, 0
        while written < size:
            piece = noise[i % 16] + bytes([i & 0xFF]) * (block // 2)
            piece = piece[: size - written]
            f.write(piece)
            written += len(piece)
            i += 1


def median_times(label, fn, runs):
    times = [fn() for _ in range(runs)]
    return statistics.median(times), times


def median_times_in_turns(fns, runs):
    """Runs each of fns once per round, in turns, so a busy spell of the machine falls on all.
    Each round starts one further along: what a run leaves behind (files still being written
    out, a folder just deleted) then weighs on each of them in turn, not always on the same."""
    times = [[] for _ in fns]
    for r in range(runs):
        for k in range(len(fns)):
            i = (r + k) % len(fns)
            times[i].append(fns[i]())
    return [(statistics.median(t), t) for t in times]


def runs_text(times, digits=2):
    return ", ".join("%.*f" % (digits, t) for t in times)


def bench_speed(args, cli, dravimont, work):
    clean = os.path.join(work, "corpus")
    stamp = os.path.join(work, "corpus.scale")
    if not (os.path.exists(stamp) and open(stamp).read() == str(args.scale)):
        shutil.rmtree(clean, ignore_errors=True)
        print("generating the corpus (scale %s) ..." % args.scale, flush=True)
        run([sys.executable, os.path.join(ROOT, "bench", "gen_corpus.py"), clean,
             "--scale", str(args.scale), "--updater", "ostrivane-cli"], work)
        with open(stamp, "w") as f:
            f.write(str(args.scale))
    print("packing and signing it with dravimont-cli ...", flush=True)
    secret, public_key = make_key(work)
    upload = publish(clean, os.path.join(work, "operator"), cli, dravimont, secret)
    paths = list_paths(upload)
    total = sum(os.path.getsize(os.path.join(clean, *p.split("\\"))) for p in paths)
    print("corpus: %d files, %.0f MiB; archives %.0f MiB" % (
        len(paths), total / MIB,
        sum(os.path.getsize(os.path.join(upload, *p.split("\\")) + ".zip") for p in paths) / MIB))

    server = Nginx(upload, work)
    try:
        player = os.path.join(work, "player")
        keyed = os.path.join(work, "player-keyed")
        peer = os.path.join(work, "peer")

        def fresh_ours():
            make_player(player, server.url(), cli)
            return ours(player)

        def fresh_keyed():
            make_player(keyed, server.url(), cli, public_key)
            return ours(keyed)

        def fresh_peer():
            return peer_fresh(peer, server.url(), paths)

        # One untimed round of each warms the server's and the system's caches alike.
        fresh_ours()
        fresh_keyed()
        fresh_peer()
        (t_ours, all_ours), (t_keyed, all_keyed), (t_peer, all_peer) = median_times_in_turns(
            [fresh_ours, fresh_keyed, fresh_peer], args.runs)
        for folder in (player, keyed, peer):
            if not same_tree(clean, folder, paths):
                sys.exit("update_bench: a fresh folder does not match the corpus")
        print()
        print("fresh folder   ostrivane-cli --full-check   %7.2f s  (runs %s)" % (
            t_ours, runs_text(all_ours)))
        print("               the same with PublicKey      %7.2f s  (runs %s)" % (
            t_keyed, runs_text(all_keyed)))
        print("               wget -i + unzip -o -q each   %7.2f s  (runs %s)" % (
            t_peer, runs_text(all_peer)))
        print("               ratio ours/peer              %7.2fx  (goal <= 0.5x)" % (
            t_ours / t_peer))
        print("               ratio keyed ours/peer        %7.2fx  (goal <= 0.5x)" % (
            t_keyed / t_peer))
        print("               ratio keyed/unkeyed          %7.3fx  (goal <= 1.05x)" % (
            t_keyed / t_ours))

        ours(player)  # the folders are up to date now; this warms their pages
        ours(keyed)
        cat_tree(player)
        (t_check, all_check), (t_kcheck, all_kcheck), (t_cat, all_cat) = median_times_in_turns(
            [lambda: ours(player), lambda: ours(keyed), lambda: cat_tree(player)], args.runs)
        print()
        print("up to date     ostrivane-cli --full-check   %7.3f s  (runs %s)" % (
            t_check, runs_text(all_check, 3)))
        print("               the same with PublicKey      %7.3f s  (runs %s)" % (
            t_kcheck, runs_text(all_kcheck, 3)))
        print("               cat of the tree >/dev/null   %7.3f s  (runs %s)" % (
            t_cat, runs_text(all_cat, 3)))
        print("               ratio ours/peer              %7.2fx  (goal <= 1.3x)" % (
            t_check / t_cat))
        print("               ratio keyed ours/peer        %7.2fx  (goal <= 1.3x)" % (
            t_kcheck / t_cat))
        print("               ratio keyed/unkeyed          %7.3fx  (goal <= 1.05x)" % (
            t_kcheck / t_check))
    finally:
        server.stop()
        if not args.keep:
            for d in ("player", "player-keyed", "peer"):
                shutil.rmtree(os.path.join(work, d), ignore_errors=True)


def bench_memory(args, cli, dravimont, work):
    big = os.path.join(work, "big")
    clean = os.path.join(big, "clean")
    size = int(args.big_gib * (1 << 30))
    shutil.rmtree(big, ignore_errors=True)
    print("writing a %.1f GiB file and packing it ..." % args.big_gib, flush=True)
    write_big_file(os.path.join(clean, "data", "huge.bin"), size)
    upload = publish(clean, os.path.join(big, "operator"), cli, dravimont)
    archive = os.path.join(upload, "data", "huge.bin.zip")
    server = Nginx(upload, big)
    try:
        player = os.path.join(big, "player")
        make_player(player, server.url(), cli)
        # Idle: the same start-up without --full-check; the list has no start-up entries.
        idle, code = max_rss_kib(["./ostrivane-cli"], player)
        if code != 0 or os.path.exists(os.path.join(player, "data", "huge.bin")):
            sys.exit("update_bench: the idle run was not idle (exit %d)" % code)
        peak, code = max_rss_kib(["./ostrivane-cli", "--full-check"], player)
        if code != 0 or os.path.getsize(os.path.join(player, "data", "huge.bin")) != size:
            sys.exit("update_bench: the 3 GiB update failed (exit %d)" % code)
        shutil.rmtree(player)
        unpack = os.path.join(big, "peer")
        os.makedirs(unpack)
        peer, code = max_rss_kib(["unzip", "-o", "-q", archive, "-d", unpack], big)
        if code != 0:
            sys.exit("update_bench: unzip of the big archive failed")
        shutil.rmtree(unpack)
        print()
        print("%.1f GiB file  ostrivane-cli idle           %7.1f MiB" % (args.big_gib, idle / 1024))
        print("               ostrivane-cli updating       %7.1f MiB peak" % (peak / 1024))
        print("               above idle                   %7.1f MiB  (goal <= 64 MiB)" % (
            (peak - idle) / 1024))
        print("               unzip -o -q of the archive   %7.1f MiB peak" % (peer / 1024))
        print("               ratio of peaks ours/unzip    %7.2fx" % (peak / peer))
    finally:
        server.stop()
        if not args.keep:
            shutil.rmtree(big, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--work", help="where the corpus and folders go (default BUILD/bench-update)")
    parser.add_argument("--scale", type=float, default=1.0, help="corpus size, 1.0 = about 600 MB")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--big-gib", type=float, default=3.0)
    parser.add_argument("--skip-memory", action="store_true")
    parser.add_argument("--memory-only", action="store_true")
    parser.add_argument("--keep", action="store_true", help="keep the folders afterwards")
    args = parser.parse_args()
    # The programs run from other folders, so a relative build folder must be made absolute.
    args.build = os.path.abspath(args.build)

    cli = os.path.join(args.build, "updater", "cli", "ostrivane-cli")
    dravimont = os.path.join(args.build, "builder", "dravimont-cli")
    for program in (cli, dravimont):
        if not os.access(program, os.X_OK):
            sys.exit("update_bench: %s is missing; build the project first" % program)
    for tool in ("nginx", "wget", "unzip", "/usr/bin/time", "minisign"):
        if shutil.which(tool) is None:
            sys.exit("update_bench: %s is missing; run scripts/install-deps" % tool)
    work = os.path.abspath(args.work or os.path.join(args.build, "bench-update"))
    os.makedirs(work, exist_ok=True)

    if not args.memory_only:
        bench_speed(args, cli, dravimont, work)
    if not args.skip_memory:
        print()
        bench_memory(args, cli, dravimont, work)
    return 0


if __name__ == "__main__":
    sys.exit(main())
