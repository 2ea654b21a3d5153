#!/usr/bin/env python3
"""A long, narrow line on 127.0.0.1: a TCP proxy in front of a server on this machine.

Every connection made to the listening port is passed on to the target port, and what goes
through behaves as over a real line with a round trip and a bottleneck:

  delay      every byte arrives half a round trip after it left, in each direction;
  handshake  a new connection carries nothing for one round trip, which is what TCP's
             handshake costs a client before its first byte can leave;
  rate       all connections share one rate in each direction: their bytes wait for one link
             (a token bucket shared by all), taken in turns in pieces of about two milliseconds
             of the rate, so N busy connections get about rate / N each and together never
             more than the rate.

Not modelled: TCP's slow start, loss and reordering; so this line is kinder to a client that
opens many short connections than a real one. A connection holds at most WINDOW bytes on the
line, as a receive window would, and stops reading its source while PENDING_MAX bytes wait for
their turn, so a reader that does not read holds its server back as over TCP.

usage: line_emulator.py --target PORT [--listen PORT] [--rtt-ms MS] [--rate-mbit R]

Prints "listening on PORT" once it accepts connections. On SIGUSR1 it prints one line,
"connections N down BYTES up BYTES late_mean_ms MS late_max_ms MS": the connections it accepted
and the bytes it delivered since the last such line, and how much later than the model said
pieces reached their reader (a busy machine's doing), on average and at most. SIGTERM or SIGINT
stops it.
"""
import argparse
import asyncio
import collections
import selectors
import signal
import sys

# Pieces may leave or arrive this much before their time: below what a timer of the event loop
# can tell apart anyway, and it saves a wake-up per piece.
SLACK = 0.0005
# The link hands out pieces of about this many seconds of the rate, turn by turn.
PIECE_TIME = 0.002
WINDOW = 4 << 20
PENDING_MAX = 1 << 20


class Link:
    """One direction of the line, shared by every connection; pieces leave one after another.

    It keeps the line's own clock: a piece leaves when the one before it has left, or, on an
    idle line, when it became ready. On a busy machine this process wakes up late now and then;
    that delays the pieces a moment, but the line does not lose the time: the pieces it owes
    go out at once, with the times they should have had."""

    def __init__(self, loop, rate, delay):
        self.loop = loop
        self.rate = rate  # bytes a second; 0 is no limit
        self.delay = delay
        self.piece = max(4096, min(65536, int(rate * PIECE_TIME))) if rate else 1 << 20
        self.free_at = 0.0  # when the last piece handed to the line has left
        self.waiting_since = 0.0  # since when some connection has been waiting for its turn
        self.turns = collections.deque()
        self.timer = None
        self.delivered = 0
        self.late_sum = self.late_max = 0.0
        self.pieces = 0

    def note_lateness(self, late):
        """How much later than the model a piece reached its reader: the emulator's own error."""
        late = max(0.0, late)
        self.late_sum += late
        self.late_max = max(self.late_max, late)
        self.pieces += 1

    def want(self, pipe, since):
        if not pipe.queued:
            if not self.turns:
                self.waiting_since = since
            pipe.queued = True
            self.turns.append(pipe)
        if self.timer is None:
            self.pump()

    def pump(self):
        self.timer = None
        now = self.loop.time()
        while self.turns:
            if self.free_at > now + SLACK:
                self.timer = self.loop.call_at(self.free_at - SLACK, self.pump)
                return
            pipe = self.turns.popleft()
            piece = pipe.take(self.piece)
            if piece is None:
                pipe.queued = False  # it asks again once it has something it may send
                continue
            start = max(self.free_at, self.waiting_since)
            self.free_at = start + (len(piece) / self.rate if self.rate else 0.0)
            pipe.launch(piece, self.free_at + self.delay)
            if pipe.ready():
                self.turns.append(pipe)
            else:
                pipe.queued = False


class Pipe:
    """One direction of one connection: what its source sent, on its way to the destination."""

    def __init__(self, conn, link, opens_at):
        self.conn = conn
        self.link = link
        self.loop = link.loop
        self.opens_at = opens_at
        self.source = None  # transports, set once each side is connected
        self.dest = None
        self.pending = bytearray()  # read from the source, waiting for its turn on the link
        self.source_ended = False
        self.end_taken = False
        self.on_line = collections.deque()  # (due, piece); b"" marks the end of the stream
        self.on_line_bytes = 0
        self.last_due = 0.0
        self.dest_full = False
        self.reading_paused = False
        self.queued = False
        self.gate = None

    def feed(self, data):
        self.pending += data
        if len(self.pending) >= PENDING_MAX and not self.reading_paused:
            self.reading_paused = True
            self.source.pause_reading()
        self.offer()

    def finish(self):
        self.source_ended = True
        self.offer()

    def ready(self):
        has_something = self.pending or (self.source_ended and not self.end_taken)
        return (has_something and self.dest is not None and not self.conn.closed
                and not self.dest_full and self.on_line_bytes < WINDOW)

    def offer(self, since=None):
        """Asks the link for a turn if there is something to send; since: ready since when."""
        if not self.ready():
            return
        now = self.loop.time()
        if now < self.opens_at - SLACK:
            if self.gate is None:
                self.gate = self.loop.call_at(self.opens_at, self.opened)
            return
        self.link.want(self, now if since is None else since)

    def opened(self):
        self.gate = None
        self.offer(self.opens_at)  # what waited behind the handshake was ready when it ended

    def take(self, most):
        if not self.ready():
            return None
        if self.pending:
            piece = bytes(self.pending[:most])
            del self.pending[:most]
            if self.reading_paused and len(self.pending) < PENDING_MAX // 2:
                self.reading_paused = False
                self.source.resume_reading()
            return piece
        self.end_taken = True
        return b""

    def launch(self, piece, due):
        due = max(due, self.last_due)
        self.last_due = due
        self.on_line.append((due, piece))
        self.on_line_bytes += len(piece)
        self.loop.call_at(due - SLACK, self.deliver)

    def deliver(self):
        if self.conn.closed:
            return
        now = self.loop.time()
        while self.on_line and self.on_line[0][0] <= now + SLACK:
            due, piece = self.on_line.popleft()
            self.on_line_bytes -= len(piece)
            if piece:
                self.dest.write(piece)
                self.link.delivered += len(piece)
                self.link.note_lateness(now - due)
            else:
                self.conn.ended(self)
                return
        self.offer()

    def dest_paused(self, paused):
        self.dest_full = paused
        if not paused:
            self.offer()


class Connection:
    def __init__(self, emulator, client):
        self.closed = False
        self.ends = 0
        opens_at = emulator.loop.time() + emulator.rtt
        self.up = Pipe(self, emulator.up, opens_at)  # client to server
        self.down = Pipe(self, emulator.down, opens_at)  # server to client
        self.client = client
        self.server = None
        self.up.source = self.down.dest = client

    def connected(self, server):
        self.server = server
        self.up.dest = self.down.source = server
        if self.closed:
            server.abort()
            return
        self.up.offer()
        self.down.offer()

    def ended(self, pipe):
        """The end of one direction has crossed the line: pass it on; both ended, close."""
        dest = pipe.dest
        if dest.can_write_eof():
            dest.write_eof()
        self.ends += 1
        if self.ends == 2:
            self.close()

    def close(self):
        if not self.closed:
            self.closed = True
            for t in (self.client, self.server):
                if t is not None:
                    t.close()

    def abort(self):
        if not self.closed:
            self.closed = True
            for t in (self.client, self.server):
                if t is not None:
                    t.abort()


class ServerSide(asyncio.Protocol):
    def __init__(self, conn):
        self.conn = conn

    def data_received(self, data):
        if not self.conn.closed:
            self.conn.down.feed(data)

    def eof_received(self):
        self.conn.down.finish()
        return True  # keep the other direction open until its end has crossed the line

    def pause_writing(self):
        self.conn.up.dest_paused(True)

    def resume_writing(self):
        self.conn.up.dest_paused(False)

    def connection_lost(self, exc):
        # A reset (or our own close) ends the client's side too; a clean end came through EOF.
        if exc is not None or not self.conn.closed:
            self.conn.abort()


class ClientSide(asyncio.Protocol):
    def __init__(self, emulator):
        self.emulator = emulator
        self.conn = None

    def connection_made(self, transport):
        self.emulator.accepted += 1
        self.conn = Connection(self.emulator, transport)
        self.emulator.loop.create_task(self.reach_server())

    async def reach_server(self):
        try:
            server, _ = await self.emulator.loop.create_connection(
                lambda: ServerSide(self.conn), "127.0.0.1", self.emulator.target)
        except OSError:
            self.conn.abort()
            return
        self.conn.connected(server)

    def data_received(self, data):
        if not self.conn.closed:
            self.conn.up.feed(data)

    def eof_received(self):
        self.conn.up.finish()
        return True

    def pause_writing(self):
        self.conn.down.dest_paused(True)

    def resume_writing(self):
        self.conn.down.dest_paused(False)

    def connection_lost(self, exc):
        if exc is not None or not self.conn.closed:
            self.conn.abort()


class Emulator:
    def __init__(self, loop, target, rtt, rate):
        self.loop = loop
        self.target = target
        self.rtt = rtt
        self.up = Link(loop, rate, rtt / 2)
        self.down = Link(loop, rate, rtt / 2)
        self.accepted = 0

    def report(self):
        links = (self.down, self.up)
        pieces = sum(link.pieces for link in links)
        late_mean = sum(link.late_sum for link in links) / pieces if pieces else 0.0
        print("connections %d down %d up %d late_mean_ms %.3f late_max_ms %.3f" % (
            self.accepted, self.down.delivered, self.up.delivered, late_mean * 1000,
            max(link.late_max for link in links) * 1000), flush=True)
        self.accepted = 0
        for link in links:
            link.delivered = link.pieces = 0
            link.late_sum = link.late_max = 0.0


async def serve(args):
    loop = asyncio.get_running_loop()
    emulator = Emulator(loop, args.target, args.rtt_ms / 1000.0, args.rate_mbit * 1e6 / 8)
    server = await loop.create_server(lambda: ClientSide(emulator), "127.0.0.1", args.listen,
                                      backlog=512, reuse_address=True)
    stop = loop.create_future()
    loop.add_signal_handler(signal.SIGUSR1, emulator.report)
    for s in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(s, lambda: stop.done() or stop.set_result(None))
    print("listening on %d" % server.sockets[0].getsockname()[1], flush=True)
    await stop
    server.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--target", type=int, required=True, help="port of the server on 127.0.0.1")
    parser.add_argument("--listen", type=int, default=0, help="port to listen on (0: any free)")
    parser.add_argument("--rtt-ms", type=float, default=50.0, help="round trip in milliseconds")
    parser.add_argument("--rate-mbit", type=float, default=100.0,
                        help="shared rate each way in Mbit/s (0: no limit)")
    args = parser.parse_args()
    # select() takes its time-out in microseconds where epoll rounds it up to a millisecond;
    # with a timer or two per piece, that rounding would add a millisecond or so to every round
    # trip. The line carries tens of connections, well within select()'s reach.
    loop = asyncio.SelectorEventLoop(selectors.SelectSelector())
    try:
        loop.run_until_complete(serve(args))
    finally:
        loop.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
