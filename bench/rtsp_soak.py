#!/usr/bin/python3
"""An RTSP soak: a real player keeps playing while crowds misbehave.

  bench/rtsp_soak.py [--run RUN_FOLDER] [--phases flood,silent,...] [--seconds S]
                     [--together SECONDS] [--out FOLDER]

Copies the run folder (default build/run) into a temporary folder and starts
its qel_mix_probe there on an Xvfb display of its own, playing a footage loop
on track 1, with a 256 x 256 network grabber streaming the output by RTP to
127.0.0.1 and the RTSP responder on 127.0.0.1 (free ports). Then:
  - ffmpeg plays rtsp://127.0.0.1:PORT/qelstream_1 (multicast transport) for
    the whole soak; its frame counter is sampled twice a second;
  - oscsend moves track 1's fader once a second and the value mirror
    (oscdump) must show each move within two seconds (as sampled);
  - a new address (127.5.x.y) sends a whole OPTIONS with its connection once
    a second and must be answered;
  - each crowd runs alone for S seconds (default 90), then all together for
    the --together seconds (default 300):
      flood   300 addresses 127.1.x.y: connect, OPTIONS, DESCRIBE, SETUP, close
      silent  200 addresses 127.2.x.y: connect and send nothing (again when closed)
      churn   50 addresses 127.3.x.y: connect and close at once
      trickle 50 addresses 127.4.x.y: OPTIONS one byte per 100 ms (10 of
              them one byte per 400 ms, past the 10 s deadline)
      second  the player's own address: OPTIONS, DESCRIBE, SETUP, TEARDOWN
      leaver  the player's own address, every 10 s: as many SETUPs as it may
              have, then it goes without a TEARDOWN
Everything stays on 127.0.0.0/8. Prints per phase the player's frames and
longest gap, the program's most client sockets, RSS, the OSC moves missed,
the newcomers unanswered and the crowds' counts, and exits 1 when the player
stopped, missed more than 2 s of pictures, lost its connection, or an OSC
move or a newcomer went unanswered. Not part of `make test`: it runs for
about 15 minutes.
"""
import argparse
import asyncio
import json
import multiprocessing
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

HOST = "127.0.0.1"
STREAM = "qelstream_1"
PHASES = ["flood", "silent", "churn", "trickle", "second", "leaver"]


def free_port(kind, pair=False):
    for _ in range(200):
        s = socket.socket(socket.AF_INET, kind)
        s.bind((HOST, 0))
        port = s.getsockname()[1]
        if not pair:
            s.close()
            return port
        if port % 2 == 0 and port < 65000:
            t = socket.socket(socket.AF_INET, kind)
            try:
                t.bind((HOST, port + 1))
                t.close()
                s.close()
                return port
            except OSError:
                t.close()
        s.close()
    raise RuntimeError("no free port")


def addresses(first_two, count):
    return ["%s.%d.%d" % (first_two, n // 256, n % 256) for n in range(1, count + 1)]


# ---------------------------------------------------------------- the crowds

async def read_response(reader, timeout=5.0):
    head = await asyncio.wait_for(reader.readuntil(b"\r\n\r\n"), timeout)
    m = re.search(rb"(?im)^content-length:\s*(\d+)", head)
    if m:
        await asyncio.wait_for(reader.readexactly(int(m.group(1))), timeout)
    return head


async def connect(port, source, timeout=5.0):
    return await asyncio.wait_for(asyncio.open_connection(HOST, port, local_addr=(source, 0)), timeout)


def close(writer):
    try:
        writer.close()
    except Exception:
        pass


async def flood_one(port, source, until, counts):
    url = "rtsp://%s:%d/%s" % (HOST, port, STREAM)
    requests = [b"OPTIONS * RTSP/1.0\r\nCSeq: 1\r\n\r\n",
                ("DESCRIBE %s RTSP/1.0\r\nCSeq: 2\r\n\r\n" % url).encode(),
                ("SETUP %s/track1 RTSP/1.0\r\nCSeq: 3\r\nTransport: RTP/AVP;multicast\r\n\r\n" % url).encode()]
    while time.monotonic() < until:
        try:
            reader, writer = await connect(port, source)
        except (OSError, asyncio.TimeoutError):
            counts["refused"] += 1
            await asyncio.sleep(0.05)
            continue
        try:
            for r in requests:
                writer.write(r)
                head = await read_response(reader)
                counts["answered"] += 1
                key = "status " + head[9:12].decode("latin-1")
                counts[key] = counts.get(key, 0) + 1
        except (OSError, asyncio.TimeoutError, asyncio.IncompleteReadError):
            counts["cut"] += 1
        close(writer)


async def silent_one(port, source, until, counts):
    while time.monotonic() < until:
        try:
            reader, writer = await connect(port, source)
        except (OSError, asyncio.TimeoutError):
            counts["refused"] += 1
            await asyncio.sleep(0.05)
            continue
        opened = time.monotonic()
        try:
            left = until - time.monotonic()
            data = await asyncio.wait_for(reader.read(1), max(left, 0.01))
            if not data:
                counts["closed by server"] += 1
                counts["held seconds"] += time.monotonic() - opened
        except asyncio.TimeoutError:
            counts["held to the end"] += 1
        except OSError:
            counts["closed by server"] += 1
        close(writer)


async def churn_one(port, source, until, counts):
    while time.monotonic() < until:
        try:
            _, writer = await connect(port, source)
            counts["connects"] += 1
            close(writer)
        except (OSError, asyncio.TimeoutError):
            counts["refused"] += 1
        await asyncio.sleep(0.01)


async def trickle_one(port, source, until, counts, pause):
    request = b"OPTIONS * RTSP/1.0\r\nCSeq: 1\r\n\r\n"
    while time.monotonic() < until:
        try:
            reader, writer = await connect(port, source)
        except (OSError, asyncio.TimeoutError):
            counts["refused"] += 1
            await asyncio.sleep(0.05)
            continue
        started = time.monotonic()
        try:
            for i in range(len(request)):
                writer.write(request[i:i + 1])
                await writer.drain()
                await asyncio.sleep(pause)
            await read_response(reader)
            counts["answered"] += 1
        except (OSError, asyncio.TimeoutError, asyncio.IncompleteReadError):
            counts["cut after %d s" % int(time.monotonic() - started)] = \
                counts.get("cut after %d s" % int(time.monotonic() - started), 0) + 1
        close(writer)


async def second_one(port, source, until, counts):
    url = "rtsp://%s:%d/%s" % (HOST, port, STREAM)
    while time.monotonic() < until:
        try:
            reader, writer = await connect(port, source)
        except (OSError, asyncio.TimeoutError):
            counts["refused"] += 1
            await asyncio.sleep(0.5)
            continue
        try:
            for r in [b"OPTIONS * RTSP/1.0\r\nCSeq: 1\r\n\r\n",
                      ("DESCRIBE %s RTSP/1.0\r\nCSeq: 2\r\n\r\n" % url).encode(),
                      ("SETUP %s/track1 RTSP/1.0\r\nCSeq: 3\r\nTransport: RTP/AVP;multicast\r\n\r\n" % url).encode()]:
                writer.write(r)
                head = await read_response(reader)
                key = "status " + head[9:12].decode("latin-1")
                counts[key] = counts.get(key, 0) + 1
            m = re.search(rb"(?im)^session:\s*([^;\r\n]+)", head)
            await asyncio.sleep(1.0)
            if m:
                writer.write(b"TEARDOWN %s RTSP/1.0\r\nCSeq: 4\r\nSession: %s\r\n\r\n" % (url.encode(), m.group(1)))
                await read_response(reader)
                counts["torn down"] += 1
        except (OSError, asyncio.TimeoutError, asyncio.IncompleteReadError):
            counts["cut"] += 1
        close(writer)
        await asyncio.sleep(0.5)


async def leaver_one(port, source, until, counts):
    """A prober killed mid-way: every 10 s it sets up as many sessions as its
    address may have and goes without a TEARDOWN."""
    url = "rtsp://%s:%d/%s" % (HOST, port, STREAM)
    setup = ("SETUP %s/track1 RTSP/1.0\r\nCSeq: 1\r\nTransport: RTP/AVP;multicast\r\n\r\n" % url).encode()
    while time.monotonic() < until:
        try:
            reader, writer = await connect(port, source)
            for _ in range(16):
                writer.write(setup)
                head = await read_response(reader)
                key = "status " + head[9:12].decode("latin-1")
                counts[key] = counts.get(key, 0) + 1
                if not head.startswith(b"RTSP/1.0 200"):
                    break
            close(writer)
        except (OSError, asyncio.TimeoutError, asyncio.IncompleteReadError):
            counts["cut"] += 1
        await asyncio.sleep(10)


async def newcomers(port, until, counts, failures):
    for source in addresses("127.5", 60000):
        if time.monotonic() >= until:
            break
        started = time.monotonic()
        counts["asked"] += 1
        writer = None
        try:
            sock = socket.socket()
            sock.setblocking(False)
            sock.bind((source, 0))
            loop = asyncio.get_running_loop()
            await asyncio.wait_for(loop.sock_connect(sock, (HOST, port)), 5.0)
            sock.send(b"OPTIONS * RTSP/1.0\r\nCSeq: 1\r\n\r\n")  # with the connection, whole
            reader, writer = await asyncio.open_connection(sock=sock)
            head = await read_response(reader, 5.0)
            if head.startswith(b"RTSP/1.0 200"):
                counts["answered"] += 1
                counts["slowest ms"] = max(counts["slowest ms"], int(1000 * (time.monotonic() - started)))
            else:
                failures.append("%s: %r" % (source, head[:30]))
            close(writer)
        except (OSError, asyncio.TimeoutError, asyncio.IncompleteReadError) as e:
            failures.append("%s: %s after %.2f s" % (source, type(e).__name__, time.monotonic() - started))
            # Once a transport owns the socket, only the transport may close
            # it: a socket closed under it frees its descriptor for the next
            # connection while the transport still holds it.
            try:
                if writer is not None:
                    close(writer)
                else:
                    sock.close()
            except Exception:
                pass
        await asyncio.sleep(max(0.0, 1.0 - (time.monotonic() - started)))


def crowd_process(kind, port, seconds, out):
    until = time.monotonic() + seconds

    class Counts(dict):
        def __missing__(self, key):
            return 0

    counts = Counts()
    failures = []

    async def main():
        if kind == "flood":
            tasks = [flood_one(port, a, until, counts) for a in addresses("127.1", 300)]
        elif kind == "silent":
            tasks = [silent_one(port, a, until, counts) for a in addresses("127.2", 200)]
        elif kind == "churn":
            tasks = [churn_one(port, a, until, counts) for a in addresses("127.3", 50)]
        elif kind == "trickle":
            tasks = [trickle_one(port, a, until, counts, 0.4 if n < 10 else 0.1)
                     for n, a in enumerate(addresses("127.4", 50))]
        elif kind == "second":
            tasks = [second_one(port, HOST, until, counts)]
        elif kind == "leaver":
            tasks = [leaver_one(port, HOST, until, counts)]
        else:
            tasks = [newcomers(port, until, counts, failures)]
        await asyncio.gather(*tasks)

    try:
        asyncio.run(main())
    except Exception as e:  # a crowd that breaks must say so
        failures.append("crowd %s broke: %r" % (kind, e))
    out.send(json.dumps({"counts": dict(counts), "failures": failures}))
    out.close()


def start_crowd(kind, port, seconds):
    r, w = multiprocessing.Pipe(False)
    p = multiprocessing.Process(target=crowd_process, args=(kind, port, seconds, w))
    p.start()
    return p, r


# ---------------------------------------------------------------- the program

def element(kind, px, py, hx, hy, dialog_corners=False):
    s = -1.0 if dialog_corners else 1.0

    def pivot(x, y):
        return '<Pivot scale="1" transX="%f" transY="%f" transZ="0"/>' % (x, y)

    def kp(u, v, x, y):
        return ('<Keystone2Pivot u_coord="%d" v_coord="%d"><color r="1" g="1" b="1" a="1"/>%s</Keystone2Pivot>'
                % (u, v, pivot(x, y)))
    return ('<Keystone2Element iprecision="3" inumpivots="2" type="%d">' % kind + pivot(px, py) +
            kp(0, 0, -hx, -s * hy) + kp(0, 1, -hx, s * hy) + kp(1, 0, hx, -s * hy) + kp(1, 1, hx, s * hy) +
            "</Keystone2Element>")


def write_config(folder, settings):
    import xml.etree.ElementTree as ET
    root = ET.Element("QelvarothConfiguration20")
    base = ET.SubElement(root, "Configuration0")
    for path, key, value in settings:
        e = base
        for part in [p for p in path.split("/") if p]:
            n = e.find(part)
            e = n if n is not None else ET.SubElement(e, part)
        e.set(key, value)
    os.makedirs(os.path.join(folder, "config"), exist_ok=True)
    ET.ElementTree(root).write(os.path.join(folder, "config", "config.xml"), encoding="UTF-8",
                               xml_declaration=True)


def start_display():
    r, w = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1920x1200x24", "-nolisten", "tcp"],
                            pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(w)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(r, 16)
        if not chunk:
            break
        number += chunk
    os.close(r)
    return xvfb, ":" + number.decode().strip()


def socket_fds(pid):
    n = 0
    try:
        for fd in os.listdir("/proc/%d/fd" % pid):
            try:
                n += os.readlink("/proc/%d/fd/%s" % (pid, fd)).startswith("socket:")
            except OSError:
                pass
    except OSError:
        return -1
    return n


def rss_kib(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return -1


def player_connection(ffmpeg_pid, rtsp_port):
    """(local port, bytes received) of the player's RTSP connection."""
    text = subprocess.run(["ss", "-tnpiH", "dst", "%s:%d" % (HOST, rtsp_port)], capture_output=True,
                          text=True).stdout
    lines = text.splitlines()
    for i, line in enumerate(lines):
        if "pid=%d," % ffmpeg_pid in line:
            local = line.split()[3]
            info = lines[i + 1] if i + 1 < len(lines) else ""
            m = re.search(r"bytes_received:(\d+)", info)
            return int(local.rsplit(":", 1)[1]), int(m.group(1)) if m else 0
    return None, 0


def last_frame(progress):
    try:
        with open(progress, "rb") as f:
            f.seek(max(0, os.path.getsize(progress) - 4096))
            found = re.findall(rb"frame=(\d+)", f.read())
        return int(found[-1]) if found else 0
    except OSError:
        return 0


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser()
    ap.add_argument("--run", default=os.path.join(here, "..", "build", "run"))
    ap.add_argument("--phases", default=",".join(PHASES))
    ap.add_argument("--seconds", type=float, default=90)
    ap.add_argument("--together", type=float, default=300)
    ap.add_argument("--out", default=None, help="keep the logs here")
    args = ap.parse_args()

    work = tempfile.mkdtemp(prefix="qel_rtsp_soak_")
    out = args.out or work
    os.makedirs(out, exist_ok=True)
    for name in os.listdir(args.run):
        if name.startswith(".") or name == "config":
            continue
        src = os.path.join(args.run, name)
        (shutil.copytree if os.path.isdir(src) else shutil.copy2)(src, os.path.join(work, name))
    rtsp_port = free_port(socket.SOCK_STREAM)
    rtp_port = free_port(socket.SOCK_DGRAM, pair=True)
    osc_in, osc_out, osc_reply = (free_port(socket.SOCK_DGRAM) for _ in range(3))
    keystone = os.path.join(work, "stream.qelkeystone2")
    with open(keystone, "w") as f:
        f.write('<QelvarothKeystone2File Version="1918">' + element(0, 0.5, 0.5, 0.5, 0.5) +
                '<Keystone2Grabber_IPSink grabsize_x="256" grabsize_y="256">' +
                element(10, 0.5, 0.5, 0.5, 0.5, True) + "</Keystone2Grabber_IPSink></QelvarothKeystone2File>")
    show = os.path.join(work, "start.qelshowfile")
    with open(show, "w") as f:
        f.write('<qel_showfile qel_showfile="1918"><showfilemembers setfile="" preloadfile="" playlistfile="" '
                'keystonefile="%s" midifile="" dmxfile="" keyboardfile=""/></qel_showfile>' % keystone)
    write_config(work, [
        ("/windows/misc/", "showsplash", "0"), ("/windows/defaultset/", "type", "0"),
        ("/windows/main/", "posX", "0"), ("/windows/main/", "posY", "0"),
        ("/windows/main/", "sizeX", "1200"), ("/windows/main/", "sizeY", "800"),
        ("/windows/out/", "showoutwin", "1"), ("/windows/out/", "posX", "1300"), ("/windows/out/", "posY", "100"),
        ("/windows/out/", "sizeX", "640"), ("/windows/out/", "sizeY", "480"),
        ("/windows/misc/", "defaultshowfile", show),
        ("/io/rtp/", "destination", HOST), ("/io/rtp/", "rtsp_address", HOST),
        ("/io/rtp/", "base_port", str(rtp_port)), ("/io/rtp/", "rtsp_port", str(rtsp_port)),
        ("/osc/receiving/", "address", "2130706433"), ("/osc/receiving/", "port", str(osc_in)),
        ("/osc/sending/", "address", HOST), ("/osc/sending/", "port", str(osc_out)),
        ("/osc/sendingreply/", "address", HOST), ("/osc/sendingreply/", "port", str(osc_reply)),
        ("/osc/broadcast/", "address", HOST),
        ("/osc/", "receive", "1"), ("/osc/", "send", "1"), ("/osc/", "sendingreply", "0"),
    ])

    children = []
    xvfb, display = start_display()
    children.append(xvfb)
    env = dict(os.environ, DISPLAY=display,
               QEL_MIX_MOVIES=os.path.join(work, "footage", "ColourDrift_Loop_.avi"))
    program_log = open(os.path.join(out, "program.txt"), "wb")
    program = subprocess.Popen([os.path.join(work, "qel_mix_probe")], cwd=work, env=env,
                               stdin=subprocess.DEVNULL, stdout=program_log, stderr=subprocess.STDOUT)
    children.append(program)
    mirror_log = open(os.path.join(out, "mirror.txt"), "wb")
    mirror = subprocess.Popen(["oscdump", "-L", str(osc_out)], stdout=mirror_log, stderr=subprocess.STDOUT)
    children.append(mirror)
    failures = []

    def finish(code):
        for c in reversed(children):
            if c.poll() is None:
                c.terminate()
                try:
                    c.wait(20)
                except subprocess.TimeoutExpired:
                    c.kill()
        print("logs in " + out)
        if out != work:
            shutil.rmtree(work, ignore_errors=True)
        sys.exit(code)

    url = "rtsp://%s:%d/%s" % (HOST, rtsp_port, STREAM)
    described = False
    deadline = time.monotonic() + 120
    while time.monotonic() < deadline and program.poll() is None:
        try:
            with socket.create_connection((HOST, rtsp_port), timeout=3) as s:
                s.sendall(("DESCRIBE %s RTSP/1.0\r\nCSeq: 1\r\n\r\n" % url).encode())
                if s.recv(4096).startswith(b"RTSP/1.0 200"):
                    described = True
                    break
        except OSError:
            pass
        time.sleep(0.5)
    if not described:
        print("the program never described its stream")
        finish(2)
    print("program pid %d, display %s, %s, RTP %s:%d" % (program.pid, display, url, HOST, rtp_port), flush=True)

    progress = os.path.join(out, "progress.txt")
    ffmpeg_log = open(os.path.join(out, "ffmpeg.txt"), "wb")
    ffmpeg = subprocess.Popen(["ffmpeg", "-nostdin", "-nostats", "-loglevel", "info", "-rtsp_transport", "udp_multicast",
                               "-i", url, "-f", "null", "-", "-progress", progress, "-stats_period", "0.5"],
                              stdout=ffmpeg_log, stderr=subprocess.STDOUT)
    children.insert(2, ffmpeg)
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline and last_frame(progress) < 25:
        time.sleep(0.25)
    if last_frame(progress) < 25:
        print("the player never played")
        finish(2)
    time.sleep(2)
    base_sockets = socket_fds(program.pid)
    player_port, _ = player_connection(ffmpeg.pid, rtsp_port)
    print("player plays on local port %s; the program holds %d sockets" % (player_port, base_sockets), flush=True)
    # What the player asks on its connection and what it is answered (its
    # keep-alives name its session: a 454 would mean the session was lost).
    wire_log = open(os.path.join(out, "player_wire.txt"), "wb")
    wire = None
    if shutil.which("tshark") and player_port:
        wire = subprocess.Popen(["tshark", "-l", "-i", "lo", "-f", "(src host %s and src port %d) or (dst host %s and dst port %d)" % (HOST, player_port, HOST, player_port),
                                 "-d", "tcp.port==%d,rtsp" % rtsp_port, "-T", "fields", "-e", "frame.time_relative",
                                 "-e", "rtsp.method", "-e", "rtsp.status", "-e", "rtsp.session",
                                 "-Y", "rtsp"], stdout=wire_log, stderr=subprocess.DEVNULL)
        children.append(wire)

    phases = [[p] for p in args.phases.split(",") if p] + [args.phases.split(",")]
    timings = [args.seconds] * (len(phases) - 1) + [args.together]
    value = 0
    osc_pending = []  # (value, sent at)
    mirror_seen = 0
    all_ok = True
    for names, seconds in zip(phases, timings):
        label = "+".join(names) if len(names) > 1 else names[0]
        crowds = [(n, start_crowd(n, rtsp_port, seconds)) for n in names + ["newcomers"]]
        osc_pending.clear()  # a move sent while the last phase's crowds were counted
        started = time.monotonic()
        frames_at_start = last_frame(progress)
        last_growth, last_count = started, frames_at_start
        gap = 0.0
        max_sockets, max_rss, osc_missed, osc_late, osc_sent, slowest_osc = 0, 0, 0, 0, 0, 0.0
        min_rss = rss_kib(program.pid)
        received_before = player_connection(ffmpeg.pid, rtsp_port)[1]
        keepalive_answers = 0
        next_osc, next_ss = started, started
        lost = []
        while time.monotonic() - started < seconds + 2:
            now = time.monotonic()
            count = last_frame(progress)
            if count > last_count:
                last_count, last_growth = count, now
            gap = max(gap, now - last_growth)
            max_sockets = max(max_sockets, socket_fds(program.pid))
            rss = rss_kib(program.pid)
            max_rss = max(max_rss, rss)
            if ffmpeg.poll() is not None:
                lost.append("ffmpeg exited %s" % ffmpeg.returncode)
                break
            if program.poll() is not None:
                lost.append("the program exited %s" % program.returncode)
                break
            if now >= next_ss:
                next_ss = now + 2
                port, received = player_connection(ffmpeg.pid, rtsp_port)
                if port != player_port:
                    lost.append("the player's connection changed: %s -> %s" % (player_port, port))
                    player_port = port
                if received > received_before:
                    keepalive_answers += 1
                    received_before = received
            if now >= next_osc:
                next_osc = now + 1
                value = (value + 1) % 16
                v = 0.1 + 0.05 * value
                subprocess.run(["oscsend", HOST, str(osc_in), "/qel/track/1", "f", "%.2f" % v])
                osc_pending.append((v, now))
                osc_sent += 1
            mirror_log.flush()
            with open(os.path.join(out, "mirror.txt"), "rb") as f:
                lines = f.read().decode("latin-1").splitlines()
            for line in lines[mirror_seen:]:
                m = re.search(r"/qel/track/1/ f ([-0-9.]+)", line)
                if m:
                    got = float(m.group(1))
                    for k, (v, at) in enumerate(osc_pending):
                        if abs(v - got) < 0.01:
                            slowest_osc = max(slowest_osc, now - at)
                            osc_late += 1 if now - at > 2.0 else 0
                            del osc_pending[:k + 1]
                            break
            mirror_seen = len(lines)
            while osc_pending and now - osc_pending[0][1] > 5.0:
                osc_missed += 1
                osc_pending.pop(0)
            time.sleep(0.25)
        results = {}
        for name, (proc, pipe) in crowds:
            proc.join(30)
            try:
                results[name] = json.loads(pipe.recv()) if pipe.poll(5) else {"failures": ["no report"]}
            except EOFError:
                results[name] = {"failures": ["no report"]}
        frames = last_frame(progress) - frames_at_start
        newcomer = results.pop("newcomers")
        ok = not lost and gap <= 2.0 and osc_missed == 0 and osc_late == 0 and not newcomer["failures"]
        all_ok = all_ok and ok
        print("== %s, %d s: %s" % (label, seconds, "ok" if ok else "FAILED"))
        print("  player: %d frames (%.1f fps), longest gap %.2f s, answers on its connection %d%s" %
              (frames, frames / max(1.0, time.monotonic() - started), gap, keepalive_answers,
               "; " + "; ".join(lost) if lost else ""))
        print("  program: most sockets %d (%d before the crowds: %+d), RSS %d..%d KiB" %
              (max_sockets, base_sockets, max_sockets - base_sockets, min_rss, max_rss))
        print("  osc: %d moves, %d mirrored after 2 s, %d not within 5 s, slowest %.2f s (sampled every 0.25 s)" %
              (osc_sent, osc_late, osc_missed, slowest_osc))
        print("  newcomers: %s" % json.dumps(newcomer["counts"], sort_keys=True))
        for f in newcomer["failures"][:10]:
            print("    unanswered " + f)
        for name, r in results.items():
            print("  %s: %s %s" % (name, json.dumps(r.get("counts", {}), sort_keys=True),
                                   "; ".join(r.get("failures", []))))
        sys.stdout.flush()
        if lost:
            break
    if wire:
        time.sleep(1)
        wire.terminate()
        wire.wait(10)
        with open(os.path.join(out, "player_wire.txt")) as f:
            said = [l.split("\t") for l in f.read().splitlines()]
        methods = [l[1] for l in said if len(l) > 1 and l[1]]
        statuses = [l[2] for l in said if len(l) > 2 and l[2]]
        print("player's connection: requests %s, answers %s" %
              (json.dumps({m: methods.count(m) for m in set(methods)}),
               json.dumps({st: statuses.count(st) for st in set(statuses)})))
        if any(st != "200" for st in statuses) or len(statuses) < len(methods):
            all_ok = False
    with open(os.path.join(out, "program.txt"), "rb") as f:
        noted = [l for l in f.read().decode("latin-1").splitlines() if "rtsp" in l.lower()]
    for line in noted[:20]:
        print("program: " + line)
    finish(0 if all_ok else 1)


if __name__ == "__main__":
    multiprocessing.set_start_method("fork")
    main()
