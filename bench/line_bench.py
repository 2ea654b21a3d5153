#!/usr/bin/env python3
"""A fresh folder over a long line: ostrivane-cli against the line's own limit and against aria2c.

nginx serves the packed corpus on 127.0.0.1 behind bench/line_emulator.py, which gives every
connection a round trip and shares one rate among all of them. For each line profile (round trip
in ms : rate in Mbit/s, by default 50:100 and 150:20):

  check    the line itself, measured with a plain HTTP client: a fresh connection's first answer
           (two round trips), small files one after another over one kept-alive connection (one
           round trip each), one large file (a round trip + size / rate), and four connections
           at once (they share the rate and end together); each against what the line should
           give, so a figure below is only read when these say "ok"
  limit    the line's own limit: the bytes of the archives / the rate
  aria2c   aria2c -j16 -x1 -i <archive addresses>: the same archives, not unpacked
  ours     ostrivane-cli --full-check into an empty folder (with --updater-args appended)
  ratios   ours / limit (goal <= 1.3x) and ours / aria2c (goal <= 1.0x)

and, on plain loopback,

  memory   peak resident size of ostrivane-cli bringing in six files at once, one of them 3 GiB,
           against its idle size (a run with nothing to update)       (goal <= 64 MiB above idle)

The corpus is the builder benchmark's mix (bench/gen_corpus.py) in 600 files of about 36 MB of
archives, packed by dravimont-cli with ostrivane-cli itself as the published updater. The line
runs serve a copy of Upload/ and write their fresh folders under --folders (/dev/shm where there
is one), so that they wait on the line and not on a disk. Times are the median of --runs runs,
taken in turns. The exit status is 1 when the line strayed from its model.

usage: line_bench.py [--build DIR] [--work DIR] [--folders DIR] [--profiles 50:100,150:20]
                     [--runs N] [--updater-args "--connections 8"] [--skip-memory]
                     [--memory-only] [--big-gib G] [--keep]
"""
import argparse
import filecmp
import http.client
import os
import random
import shlex
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import update_bench as ub  # noqa: E402  (the nginx, packing and player helpers)

ROOT = ub.ROOT
MIB = 1 << 20
TOLERANCE = 0.10  # how far the line may stray from its model before its figures are suspect


def raise_priority():
    """The line and the web server stand for the network and another machine, which take no
    processor time from the programs measured; on a busy machine a late wake-up of either would
    show as a slower line. So they run ahead of other processes where we may ask for that."""
    try:
        os.setpriority(os.PRIO_PROCESS, 0, -10)
    except OSError:
        pass


class Line:
    """bench/line_emulator.py in a process of its own, in front of a port on 127.0.0.1."""

    def __init__(self, target_port, rtt_ms, rate_mbit):
        self.rtt = rtt_ms / 1000.0
        self.rate = rate_mbit * 1e6 / 8  # bytes a second
        self.proc = subprocess.Popen(
            [sys.executable, os.path.join(ROOT, "bench", "line_emulator.py"), "--target",
             str(target_port), "--rtt-ms", str(rtt_ms), "--rate-mbit", str(rate_mbit)],
            stdout=subprocess.PIPE, text=True, preexec_fn=raise_priority)
        first = self.proc.stdout.readline().split()
        if first[:2] != ["listening", "on"]:
            self.stop()
            sys.exit("line_bench: the line emulator did not start")
        self.port = int(first[2])

    def url(self, folder=""):
        return "http://127.0.0.1:%d/%s" % (self.port, folder)

    def counters(self):
        """Since the last call: connections accepted, bytes delivered downwards, and how late
        pieces were against the model, on average and at most (seconds)."""
        self.proc.send_signal(signal.SIGUSR1)
        words = self.proc.stdout.readline().split()
        values = dict(zip(words[0::2], words[1::2]))
        return (int(values["connections"]), int(values["down"]),
                float(values["late_mean_ms"]) / 1000, float(values["late_max_ms"]) / 1000)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait()


# ---- the line's own check -------------------------------------------------------------------

def write_check_files(folder, rate):
    """The files the check fetches: one byte, a kilobyte, and one second of the rate."""
    os.makedirs(folder, exist_ok=True)
    large = int(rate)
    rng = random.Random(11)
    for name, size in (("tiny", 1), ("small", 1024), ("large", large), ("quarter", large // 4)):
        path = os.path.join(folder, name)
        if not (os.path.exists(path) and os.path.getsize(path) == size):
            with open(path, "wb") as f:
                f.write(rng.randbytes(size))
    return large


def get(conn, path):
    """GET path over conn; the length of the body, or an exception."""
    conn.request("GET", path)
    answer = conn.getresponse()
    body = answer.read()
    if answer.status != 200:
        raise OSError("GET %s answered %d" % (path, answer.status))
    return len(body)


def check_line(line, folder):
    """Measures what the line gives against what its model says; returns (rows, all ok)."""
    large = write_check_files(folder, line.rate)
    prefix = "/" + os.path.basename(folder) + "/"
    # The client here only measures, as the emulator and nginx only stand in: it runs ahead of
    # other processes too for the check, so that what is judged is the line.
    niceness = os.getpriority(os.PRIO_PROCESS, 0)
    raise_priority()
    try:
        # A first exchange, untimed: the first connection of a process pays for more than the line.
        warm = http.client.HTTPConnection("127.0.0.1", line.port, timeout=60)
        get(warm, prefix + "tiny")
        warm.close()
        return measure_line(line, prefix, large)
    finally:
        os.setpriority(os.PRIO_PROCESS, 0, niceness)


def measure_line(line, prefix, large):
    rows = []

    def row(what, measured, expected, formula):
        rows.append((what, measured, expected, formula,
                     abs(measured / expected - 1.0) <= TOLERANCE))

    # The short rows take the median of three tries: a machine shared with other work stalls
    # every process now and then for up to a tenth of a second, which would swamp them.
    firsts = []
    for _ in range(3):
        conn = http.client.HTTPConnection("127.0.0.1", line.port, timeout=60)
        start = time.perf_counter()
        get(conn, prefix + "tiny")
        firsts.append(time.perf_counter() - start)
        if len(firsts) < 3:
            conn.close()
    row("fresh connection, first answer", statistics.median(firsts), 2 * line.rtt, "2 RTT")

    count = 5
    rounds = []
    for _ in range(3):
        start = time.perf_counter()
        for _ in range(count):
            get(conn, prefix + "small")
        rounds.append(time.perf_counter() - start)
    row("%d small files, one connection" % count, statistics.median(rounds),
        count * (line.rtt + 1024 / line.rate), "%d x (RTT + size/rate)" % count)

    start = time.perf_counter()
    get(conn, prefix + "large")
    row("%.1f MB on that connection" % (large / 1e6), time.perf_counter() - start,
        line.rtt + large / line.rate, "RTT + size/rate")
    conn.close()

    ends = []
    lock = threading.Lock()

    def one():
        c = http.client.HTTPConnection("127.0.0.1", line.port, timeout=60)
        try:
            if get(c, prefix + "quarter") == large // 4:
                with lock:
                    ends.append(time.perf_counter() - start)
        finally:
            c.close()

    threads = [threading.Thread(target=one) for _ in range(4)]
    start = time.perf_counter()
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    if len(ends) != len(threads):
        sys.exit("line_bench: a download of the line's check over four connections failed")
    expected = 2 * line.rtt + 4 * (large // 4) / line.rate
    row("4 fresh connections x %.1f MB, first" % (large / 4e6), min(ends), expected,
        "2 RTT + 4 x size/rate")
    row("                              last", max(ends), expected, "(shared fairly)")
    line.counters()  # the check's bytes are not the runs'
    return rows, all(r[4] for r in rows)


def print_check(rows):
    print("  the line itself                         measured  expected")
    for what, measured, expected, formula, ok in rows:
        print("    %-36s %7.3f s %7.3f s  %-24s %s" % (
            what, measured, expected, formula, "ok" if ok else "OFF"))


# ---- the runs ---------------------------------------------------------------------------------

def archive_url(url, path, suffix=".zip"):
    segments = path.replace("\\", "/").split("/")
    return url + "/".join(urllib.parse.quote(s.encode("latin-1"), safe="")
                          for s in segments) + suffix


def aria2_fresh(folder, url, paths):
    """aria2c's download of every archive of the list into a mirror of the tree."""
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    listing = folder + ".aria2-input"
    with open(listing, "w") as f:
        for p in paths:
            parts = p.split("\\")
            f.write("%s\n  dir=%s\n  out=%s.zip\n" % (
                archive_url(url, p), os.path.join(folder, *parts[:-1]), parts[-1]))
    argv = ["aria2c", "-j16", "-x1", "-i", listing, "-q", "--allow-overwrite=true",
            "--auto-file-renaming=false", "--file-allocation=none"]
    took, p = ub.timed(argv, folder)
    if p.returncode != 0:
        sys.exit("line_bench: aria2c ended with %d:\n%s" % (
            p.returncode, (p.stdout + p.stderr).decode(errors="replace")[-2000:]))
    return took


def ours_fresh(folder, url, cli, extra):
    ub.make_player(folder, url, cli)
    took, p = ub.timed(["./ostrivane-cli", "--full-check"] + extra, folder)
    if p.returncode != 0:
        sys.exit("line_bench: ostrivane-cli ended with %d:\n%s%s" % (
            p.returncode, p.stdout.decode(errors="replace")[-2000:],
            p.stderr.decode(errors="replace")[-2000:]))
    return took


def same_files(reference, folder, paths, suffix=""):
    for p in paths:
        parts = p.split("\\")
        b = os.path.join(folder, *parts) + suffix
        if not (os.path.exists(b) and filecmp.cmp(os.path.join(reference, *parts) + suffix, b,
                                                  shallow=False)):
            return False
    return True


def prepare_corpus(args, cli, dravimont, work):
    clean = os.path.join(work, "corpus")
    stamp = os.path.join(work, "corpus.stamp")
    wanted = "scale %s files %d" % (args.scale, args.files)
    if not (os.path.exists(stamp) and open(stamp).read() == wanted):
        shutil.rmtree(clean, ignore_errors=True)
        print("generating the corpus (%s) ..." % wanted, flush=True)
        ub.run([sys.executable, os.path.join(ROOT, "bench", "gen_corpus.py"), clean, "--scale",
                str(args.scale), "--files", str(args.files), "--updater", "ostrivane-cli"], work)
        with open(stamp, "w") as f:
            f.write(wanted)
    print("packing it with dravimont-cli ...", flush=True)
    operator = os.path.join(work, "operator")
    upload = ub.publish(clean, operator, cli, dravimont)
    return clean, operator, upload


def bench_line(args, cli, dravimont, work):
    clean, operator, upload = prepare_corpus(args, cli, dravimont, work)
    paths = ub.list_paths(upload)
    archive_bytes = sum(os.path.getsize(os.path.join(upload, *p.split("\\")) + ".zip")
                        for p in paths)
    file_bytes = sum(os.path.getsize(os.path.join(clean, *p.split("\\"))) for p in paths)
    print("corpus: %d files and the updater; the files %.1f MB, their archives %.1f MB" % (
        len(paths), file_bytes / 1e6, archive_bytes / 1e6))
    folders = tempfile.mkdtemp(prefix="line-bench-", dir=args.folders or work)
    print("served and fresh folders under %s" % folders)
    if args.updater_args:
        print("ostrivane-cli runs with: %s" % " ".join(args.updater_args))

    # A copy of Upload/ is served, beside the files of the line's check, from the same place as
    # the fresh folders: nothing of the runs waits on a disk.
    served = os.path.join(folders, "served")
    shutil.copytree(upload, os.path.join(served, "Upload"))
    server = ub.Nginx(served, folders, preexec_fn=raise_priority)
    player = os.path.join(folders, "player")
    peer = os.path.join(folders, "peer")
    fair = True
    try:
        for rtt_ms, rate_mbit in args.profiles:
            line = Line(server.port, rtt_ms, rate_mbit)
            try:
                print()
                print("line %g ms / %g Mbit/s" % (rtt_ms, rate_mbit), flush=True)
                rows, ok = check_line(line, os.path.join(served, "line-check"))
                print_check(rows)
                fair = fair and ok
                url = line.url("Upload/")
                limit = archive_bytes / line.rate
                seen = {"ours": [], "aria2c": []}

                def run_ours():
                    took = ours_fresh(player, url, cli, args.updater_args)
                    seen["ours"].append(line.counters())
                    return took

                def run_aria2():
                    took = aria2_fresh(peer, url, paths)
                    seen["aria2c"].append(line.counters())
                    return took

                (t_ours, all_ours), (t_aria, all_aria) = ub.median_times_in_turns(
                    [run_ours, run_aria2], args.runs)
                if not same_files(clean, player, paths):
                    sys.exit("line_bench: the fresh folder does not match the corpus")
                if not same_files(upload, peer, paths, ".zip"):
                    sys.exit("line_bench: aria2c's archives do not match Upload/")

                def carried(who):
                    conns, down, late_mean, late_max = seen[who][-1]
                    return "%d connections, %.1f MB down, line late %.1f ms mean %.0f ms max" % (
                        conns, down / 1e6, late_mean * 1000, late_max * 1000)

                print("  the line's limit: archives / rate       %7.2f s" % limit)
                print("  aria2c -j16 -x1 -i list                 %7.2f s  (runs %s; %s)" % (
                    t_aria, ub.runs_text(all_aria), carried("aria2c")))
                print("  ostrivane-cli --full-check, fresh       %7.2f s  (runs %s; %s)" % (
                    t_ours, ub.runs_text(all_ours), carried("ours")))
                print("  ratio ours / line's limit               %7.2fx  (goal <= 1.3x)" % (
                    t_ours / limit))
                print("  ratio ours / aria2c                     %7.2fx  (goal <= 1.0x)" % (
                    t_ours / t_aria))
                print("  ratio aria2c / line's limit             %7.2fx" % (t_aria / limit))
            finally:
                line.stop()
    finally:
        server.stop()
        if args.keep:
            print("the folders stay in %s" % folders)
        else:
            shutil.rmtree(folders, ignore_errors=True)
    if not fair:
        print()
        print("the line strayed from its model by more than %d%% (OFF above): "
              "its figures are not to be trusted" % (TOLERANCE * 100))
    return fair


# ---- memory -----------------------------------------------------------------------------------

def write_repeating_file(path, size, seed):
    """size bytes of one random 4 KiB block over and over: it deflates fast and small, so a
    3 GiB file is written and packed in seconds, while unpacking still writes every byte."""
    block = random.Random(seed).randbytes(4096) * 256
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        written = 0
        while written < size:
            piece = block[: size - written]
            f.write(piece)
            written += len(piece)


def bench_memory(args, cli, dravimont, work):
    big = os.path.join(work, "memory")
    clean = os.path.join(big, "clean")
    size = int(args.big_gib * (1 << 30))
    others = [("data/huge.bin", size)] + [("data/part%d.bin" % i, 128 * MIB) for i in range(5)]
    shutil.rmtree(big, ignore_errors=True)
    print("writing six files, one of %.1f GiB, and packing them ..." % args.big_gib, flush=True)
    for i, (name, n) in enumerate(others):
        write_repeating_file(os.path.join(clean, *name.split("/")), n, i)
    upload = ub.publish(clean, os.path.join(big, "operator"), cli, dravimont)
    server = ub.Nginx(upload, big)
    try:
        player = os.path.join(big, "player")
        ub.make_player(player, server.url(), cli)
        # Idle: the same start-up without --full-check; the list has no start-up entries.
        idle, code = ub.max_rss_kib(["./ostrivane-cli"] + args.updater_args, player)
        if code != 0 or os.path.exists(os.path.join(player, *others[0][0].split("/"))):
            sys.exit("line_bench: the idle run was not idle (exit %d)" % code)
        start = time.perf_counter()
        peak, code = ub.max_rss_kib(["./ostrivane-cli", "--full-check"] + args.updater_args,
                                    player)
        took = time.perf_counter() - start
        for name, n in others:
            local = os.path.join(player, *name.split("/"))
            if code != 0 or not os.path.exists(local) or os.path.getsize(local) != n:
                sys.exit("line_bench: the six-file update failed (exit %d, %s)" % (code, name))
        print()
        print("memory, plain loopback: six files (%.1f GiB and 5 x 128 MiB) in %.1f s" % (
            args.big_gib, took))
        print("  ostrivane-cli idle                      %7.1f MiB" % (idle / 1024))
        print("  ostrivane-cli updating                  %7.1f MiB peak" % (peak / 1024))
        print("  above idle                              %7.1f MiB  (goal <= 64 MiB)" % (
            (peak - idle) / 1024))
    finally:
        server.stop()
        if not args.keep:
            shutil.rmtree(big, ignore_errors=True)


def default_folders():
    """The line runs write their fresh folders to memory where they can: they time the line,
    and a disk that other work keeps busy would put its own waits into both figures."""
    shm = "/dev/shm"
    return shm if os.path.isdir(shm) and os.access(shm, os.W_OK) else None


def profile(text):
    rtt, rate = text.split(":")
    return float(rtt), float(rate)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--work", help="where the corpus and folders go (default BUILD/bench-line)")
    parser.add_argument("--folders", default=default_folders(),
                        help="where the fresh folders of the line runs go (default /dev/shm)")
    parser.add_argument("--profiles", default="50:100,150:20",
                        help="line profiles, round trip in ms : rate in Mbit/s, comma separated")
    parser.add_argument("--runs", type=int, default=1)
    parser.add_argument("--scale", type=float, default=0.09, help="corpus bytes, 1.0 = 600 MB")
    parser.add_argument("--files", type=int, default=600)
    parser.add_argument("--updater-args", default="",
                        help="appended to every ostrivane-cli run, e.g. \"--connections 8\"")
    parser.add_argument("--big-gib", type=float, default=3.0)
    parser.add_argument("--skip-memory", action="store_true")
    parser.add_argument("--memory-only", action="store_true")
    parser.add_argument("--keep", action="store_true", help="keep the folders afterwards")
    args = parser.parse_args()
    args.build = os.path.abspath(args.build)
    args.profiles = [profile(p) for p in args.profiles.split(",") if p]
    args.updater_args = shlex.split(args.updater_args)

    cli = os.path.join(args.build, "updater", "cli", "ostrivane-cli")
    dravimont = os.path.join(args.build, "builder", "dravimont-cli")
    for program in (cli, dravimont):
        if not os.access(program, os.X_OK):
            sys.exit("line_bench: %s is missing; build the project first" % program)
    for tool in ("nginx", "aria2c", "/usr/bin/time"):
        if shutil.which(tool) is None:
            sys.exit("line_bench: %s is missing; run scripts/install-deps" % tool)
    work = os.path.abspath(args.work or os.path.join(args.build, "bench-line"))
    os.makedirs(work, exist_ok=True)

    fair = True
    if not args.memory_only:
        fair = bench_line(args, cli, dravimont, work)
    if not args.skip_memory:
        print()
        bench_memory(args, cli, dravimont, work)
    return 0 if fair else 1


if __name__ == "__main__":
    sys.exit(main())
