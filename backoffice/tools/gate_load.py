#!/usr/bin/env python3
"""Loads a running wrenfold-backoffice the way clients that hold its
connection gate would, and tells whether an ordinary client still gets in.

    gate_load.py [--host H] [--port P] drippers [--count 300] [--reopen]
    gate_load.py ... liars [--count 4] [--stated-mb 32] [--call-kb 200]
    gate_load.py ... keepalive [--count 256]
    gate_load.py ... slowbody [--mb 5] [--kb-per-second 40]
    gate_load.py ... unfinished [--count 40] [--mb 30] --pid PID
    gate_load.py ... shapes [--count 4] [--stated-mb 201] [--send-mb 96] --pid PID
    gate_load.py ... reconnectors [--count 256] [--seconds 40]

Each prints one line of figures. Only the standard library is used.
"""

import argparse
import asyncio
import random
import struct
import sys
import time

PATH = "/Tandemry/messagebroker/amf"


def u29(n):
    if n < 0x80:
        return bytes([n])
    if n < 0x4000:
        return bytes([(n >> 7) | 0x80, n & 0x7F])
    if n < 0x200000:
        return bytes([(n >> 14) | 0x80, ((n >> 7) & 0x7F) | 0x80, n & 0x7F])
    return bytes([(n >> 22) | 0x80, ((n >> 15) & 0x7F) | 0x80, ((n >> 8) & 0x7F) | 0x80, n & 0xFF])


def amf3_string(text):
    data = text.encode()
    return b"\x06" + u29(len(data) << 1 | 1) + data


def amf3_name(text):
    data = text.encode()
    return u29(len(data) << 1 | 1) + data


def call_packet(operation, arguments, message_id):
    """A request packet of one RemotingMessage, as the app sends it."""
    members = [
        ("body", b"\x09" + u29(len(arguments) << 1 | 1) + b"\x01" + b"".join(amf3_string(a) for a in arguments)),
        ("clientId", b"\x01"),
        ("destination", amf3_string("EJBFacade")),
        ("headers", b"\x0a\x0b\x01" + amf3_name("DSId") + amf3_string("LOAD-CLIENT") + b"\x01"),
        ("messageId", amf3_string(message_id)),
        ("timestamp", b"\x04\x00"),
        ("timeToLive", b"\x04\x00"),
        ("source", b"\x01"),
        ("operation", amf3_string(operation)),
    ]
    traits = u29(len(members) << 4 | 0x03) + amf3_name("flex.messaging.messages.RemotingMessage")
    value = b"\x0a" + traits + b"".join(amf3_name(n) for n, _ in members) + b"".join(v for _, v in members)
    body = b"\x11" + value
    return (struct.pack(">HHH", 3, 0, 1) + struct.pack(">H", 4) + b"null" + struct.pack(">H", 2) + b"/1"
            + struct.pack(">I", len(body)) + body)


def post_head(length):
    return (f"POST {PATH} HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-amf\r\n"
            f"Content-Length: {length}\r\n\r\n").encode()


def post(operation, arguments=(), message_id=None):
    packet = call_packet(operation, list(arguments), message_id or f"M-{random.getrandbits(48):x}")
    return post_head(len(packet)) + packet


async def read_answer(reader):
    """The status code of one answer, read whole; None when the connection ends first."""
    try:
        head = await reader.readuntil(b"\r\n\r\n")
    except (asyncio.IncompleteReadError, ConnectionError):
        return None
    length = 0
    for line in head.split(b"\r\n"):
        if line.lower().startswith(b"content-length:"):
            length = int(line.split(b":", 1)[1])
    try:
        await reader.readexactly(length)
    except (asyncio.IncompleteReadError, ConnectionError):
        pass
    return int(head.split(b" ", 2)[1])


async def exchange(args, request, timeout=30):
    """Status of `request` sent whole on a new connection; None when unanswered."""
    try:
        reader, writer = await asyncio.wait_for(asyncio.open_connection(args.host, args.port), timeout)
        writer.write(request)
        await writer.drain()
        status = await asyncio.wait_for(read_answer(reader), timeout)
        writer.close()
        return status
    except (asyncio.TimeoutError, ConnectionError, OSError):
        return None


async def until_served(args, started, limit_s):
    """Tries a ping each second; seconds from `started` until one is answered 200."""
    tries = {}
    while time.monotonic() - started < limit_s:
        status = await exchange(args, post("ping"), timeout=5)
        tries[status] = tries.get(status, 0) + 1
        if status == 200:
            return time.monotonic() - started, tries
        await asyncio.sleep(1)
    return None, tries


async def drip_head(args, stop, reopen, counts):
    """Sends a head a byte every 20-30 s; opens another when closed, if `reopen`."""
    head = post_head(100)
    while not stop.is_set():
        try:
            reader, writer = await asyncio.open_connection(args.host, args.port)
        except OSError:
            await asyncio.sleep(1)
            continue
        counts["opened"] += 1
        for byte in head:
            writer.write(bytes([byte]))
            try:
                await writer.drain()
            except ConnectionError:
                break
            try:
                await asyncio.wait_for(reader.read(1), random.uniform(20, 30))
                break  # an answer (408 or 503) or the end: closed
            except asyncio.TimeoutError:
                pass
            if stop.is_set():
                break
        writer.close()
        if not reopen:
            return
        await asyncio.sleep(0.1)


async def drippers(args):
    stop = asyncio.Event()
    counts = {"opened": 0}
    tasks = [asyncio.create_task(drip_head(args, stop, args.reopen, counts)) for _ in range(args.count)]
    await asyncio.sleep(2)  # every dripper has its place, or has been turned away
    started = time.monotonic()
    served, tries = await until_served(args, started, 120)
    stop.set()
    for t in tasks:
        t.cancel()
    print(f"drippers={args.count} reopen={args.reopen} fresh_client_served_after_s="
          f"{'never' if served is None else f'{served:.1f}'} tries={tries} dripper_connections={counts['opened']}")


async def liar(args, stop):
    """States a large body, sends 10 bytes, then a byte every 20 s; opens another when closed."""
    while not stop.is_set():
        try:
            reader, writer = await asyncio.open_connection(args.host, args.port)
        except OSError:
            await asyncio.sleep(1)
            continue
        writer.write(post_head(args.stated_mb << 20) + b"j" * 10)
        while not stop.is_set():
            try:
                await asyncio.wait_for(reader.read(1), 20)
                break
            except asyncio.TimeoutError:
                writer.write(b"j")
        writer.close()


async def liars(args):
    stop = asyncio.Event()
    tasks = [asyncio.create_task(liar(args, stop)) for _ in range(args.count)]
    await asyncio.sleep(2)
    statuses = []
    for _ in range(3):
        statuses.append(await exchange(args, post("ping", ["x" * (args.call_kb * 1024)])))
    stop.set()
    for t in tasks:
        t.cancel()
    print(f"liars={args.count} stated_mb={args.stated_mb} call_kb={args.call_kb} call_statuses={statuses}")


async def keeper(args, stop, ready):
    """A ping now and then every 50 s on one kept connection."""
    try:
        reader, writer = await asyncio.open_connection(args.host, args.port)
    except OSError:
        ready.append(None)
        return
    first = True
    while not stop.is_set():
        writer.write(post("ping"))
        status = await read_answer(reader)
        if first:
            ready.append(status)
            first = False
        if status is None:
            return
        try:
            await asyncio.wait_for(stop.wait(), 50)
        except asyncio.TimeoutError:
            pass
    writer.close()


async def keepalive(args):
    stop = asyncio.Event()
    ready = []
    tasks = []
    for _ in range(args.count):
        tasks.append(asyncio.create_task(keeper(args, stop, ready)))
        await asyncio.sleep(0.005)
    while len(ready) < args.count:
        await asyncio.sleep(0.1)
    started = time.monotonic()
    status = await exchange(args, post("ping"))
    took = time.monotonic() - started
    stop.set()
    for t in tasks:
        t.cancel()
    print(f"keepalive={args.count} answered_first={ready.count(200)} fresh_client_status={status} took_s={took:.2f}")


async def slowbody(args):
    request = post("ping", ["x" * (args.mb << 20)])
    reader, writer = await asyncio.open_connection(args.host, args.port)
    started = time.monotonic()
    chunk = args.kb_per_second * 1024 // 10
    sent = 0
    while sent < len(request):
        writer.write(request[sent:sent + chunk])
        sent += chunk
        try:
            await writer.drain()
        except ConnectionError:
            break
        # Keeps to the rate over the whole send, not per piece.
        ahead = sent / (args.kb_per_second * 1024) - (time.monotonic() - started)
        if ahead > 0:
            await asyncio.sleep(ahead)
    status = await read_answer(reader)
    print(f"slowbody_mb={args.mb} kb_per_second={args.kb_per_second} status={status} "
          f"took_s={time.monotonic() - started:.1f} sent_bytes={min(sent, len(request))} of {len(request)}")


def rss_mb(pid, field):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1]) / 1024
    return 0.0


async def unfinished_one(args, stop, statuses, index):
    reader, writer = await asyncio.open_connection(args.host, args.port)
    writer.write(post_head(32 << 20))
    piece = b"j" * (1 << 20)
    for _ in range(args.mb):
        writer.write(piece)
        try:
            await writer.drain()
        except ConnectionError:
            break
        if reader.at_eof():
            break
    # Then a byte now and then, as long as the connection is open.
    status = None
    while not stop.is_set():
        try:
            status = await asyncio.wait_for(read_answer(reader), 10)
            break
        except asyncio.TimeoutError:
            writer.write(b"j")
    statuses[index] = status
    writer.close()


async def unfinished(args):
    stop = asyncio.Event()
    statuses = [None] * args.count
    before = rss_mb(args.pid, "VmRSS")
    tasks = [asyncio.create_task(unfinished_one(args, stop, statuses, i)) for i in range(args.count)]
    await asyncio.sleep(args.hold_s)
    ping = await exchange(args, post("ping"))
    peak = rss_mb(args.pid, "VmHWM")
    stop.set()
    await asyncio.sleep(1)
    for t in tasks:
        t.cancel()
    refused = sum(1 for s in statuses if s == 503)
    print(f"unfinished={args.count} mb_each={args.mb} rss_before_mb={before:.0f} peak_rss_mb={peak:.0f} "
          f"refused_503={refused} ping_meanwhile={ping}")


# Heads the gate and the HTTP layer could read apart, each stating a body of
# LEN bytes: the HTTP layer would end the request elsewhere and read its
# body as the next request.
SHAPES = {
    "bare-lf": f"POST {PATH} HTTP/1.1\nHost: 127.0.0.1\nContent-Length: LEN\n\n",
    "mixed": f"POST {PATH} HTTP/1.1\r\nHost: 127.0.0.1\nContent-Length: LEN\r\n\r\n",
    "folded": f"POST {PATH} HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Note: a\r\n\tContent-Length: LEN\r\n\r\n",
    "fields-101": (f"POST {PATH} HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                   + "".join(f"X-Field-{i}: v\r\n" for i in range(99)) + "Content-Length: LEN\r\n\r\n"),
}


async def smuggler(args, shape, sent_total, statuses, index):
    """A head of `shape` whose body is a request stating a large body, sent
    in 64 KB runs, each ending in CRLFCRLF."""
    try:
        reader, writer = await asyncio.open_connection(args.host, args.port)
    except OSError:
        return
    inner = post_head(args.stated_mb << 20)
    writer.write(SHAPES[shape].replace("LEN", str(len(inner))).encode() + inner)
    run = b"j" * (64 * 1024 - 4) + b"\r\n\r\n"
    started = time.monotonic()
    sent = 0
    while sent < args.send_mb << 20 and time.monotonic() - started < args.seconds:
        if reader.at_eof():
            break
        writer.write(run)
        try:
            await asyncio.wait_for(writer.drain(), 5)
        except (ConnectionError, asyncio.TimeoutError):
            break
        sent += len(run)
    sent_total[index] = sent
    try:
        statuses[index] = await asyncio.wait_for(read_answer(reader), 5)
    except asyncio.TimeoutError:
        statuses[index] = None
    writer.close()


def reset_peak(pid):
    """Starts the peak resident set afresh (Linux: 5 to clear_refs); False when not allowed."""
    try:
        with open(f"/proc/{pid}/clear_refs", "w") as f:
            f.write("5")
        return True
    except OSError:
        return False


async def shapes(args):
    for shape in SHAPES:
        fresh_peak = reset_peak(args.pid)
        before = rss_mb(args.pid, "VmRSS")
        sent = [0] * args.count
        statuses = [None] * args.count
        await asyncio.gather(*(smuggler(args, shape, sent, statuses, i) for i in range(args.count)))
        peak = rss_mb(args.pid, "VmHWM")
        ping = await exchange(args, post("ping"))
        print(f"shape={shape} connections={args.count} stated_mb={args.stated_mb} sent_mb_each={max(sent) / (1 << 20):.1f} "
              f"statuses={statuses} rss_before_mb={before:.0f} peak_rss_mb={peak:.0f}"
              f"{'' if fresh_peak else ' (peak since start)'} ping_after={ping}")
        sys.stdout.flush()


async def reconnector(args, stop, counts):
    """Opens a connection, sends nothing, and opens another the moment it is closed."""
    while not stop.is_set():
        try:
            reader, writer = await asyncio.open_connection(args.host, args.port)
        except OSError:
            await asyncio.sleep(0.05)
            continue
        counts["opened"] += 1
        try:
            await asyncio.wait_for(reader.read(1 << 16), 60)  # its 408 (or 503), or the end
        except (asyncio.TimeoutError, ConnectionError):
            pass
        writer.close()


async def reconnectors(args):
    stop = asyncio.Event()
    counts = {"opened": 0}
    tasks = [asyncio.create_task(reconnector(args, stop, counts)) for _ in range(args.count)]
    started = time.monotonic()
    tries = {}
    late_tries = {}
    while time.monotonic() - started < args.seconds:
        status = await exchange(args, post("ping"), timeout=5)
        tries[status] = tries.get(status, 0) + 1
        if time.monotonic() - started > args.seconds / 2:
            late_tries[status] = late_tries.get(status, 0) + 1
        await asyncio.sleep(1)
    stop.set()
    for t in tasks:
        t.cancel()
    print(f"reconnectors={args.count} seconds={args.seconds} fresh_client_pings={tries} "
          f"in_the_second_half={late_tries} reconnector_connections={counts['opened']}")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=8400)
    sub = parser.add_subparsers(dest="load", required=True)
    p = sub.add_parser("drippers")
    p.add_argument("--count", type=int, default=300)
    p.add_argument("--reopen", action="store_true", help="open another connection for each one closed")
    p = sub.add_parser("liars")
    p.add_argument("--count", type=int, default=4)
    p.add_argument("--stated-mb", type=int, default=32)
    p.add_argument("--call-kb", type=int, default=200)
    p = sub.add_parser("keepalive")
    p.add_argument("--count", type=int, default=256)
    p = sub.add_parser("slowbody")
    p.add_argument("--mb", type=int, default=5)
    p.add_argument("--kb-per-second", type=int, default=40)
    p = sub.add_parser("unfinished")
    p.add_argument("--count", type=int, default=40)
    p.add_argument("--mb", type=int, default=30)
    p.add_argument("--hold-s", type=float, default=30)
    p.add_argument("--pid", type=int, required=True, help="the stand-in's process id, for its peak resident set")
    p = sub.add_parser("shapes")
    p.add_argument("--count", type=int, default=4)
    p.add_argument("--stated-mb", type=int, default=201)
    p.add_argument("--send-mb", type=int, default=96)
    p.add_argument("--seconds", type=float, default=60)
    p.add_argument("--pid", type=int, required=True, help="the stand-in's process id, for its peak resident set")
    p = sub.add_parser("reconnectors")
    p.add_argument("--count", type=int, default=256)
    p.add_argument("--seconds", type=float, default=40)
    args = parser.parse_args()
    asyncio.run(globals()[args.load](args))


if __name__ == "__main__":
    sys.exit(main())
