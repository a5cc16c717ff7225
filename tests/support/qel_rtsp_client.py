#!/usr/bin/python3
"""An RTSP client for tests: plain sockets, one response read per request.

  qel_rtsp_client.py HOST PORT talk REQUEST...
      Sends each REQUEST (Python escapes such as \\r\\n are understood) on one
      connection and prints each response whole after a line "=== response";
      "=== none" when none came. Ends with "=== closed" when the server then
      closed the connection (within a second), else "=== open".
  qel_rtsp_client.py HOST PORT crowd N [SOURCE...]
      Opens N connections at once, the i-th from the address SOURCE[i modulo
      their count] when given, sends OPTIONS on each and prints one line per
      connection: "answered" or "closed".
  qel_rtsp_client.py HOST PORT churn STREAM SECONDS CYCLES SOURCE...
      From each SOURCE address, two threads in turn connect, SETUP the
      stream (multicast), ask OPTIONS and close, each at most CYCLES times
      and for at most SECONDS; prints "cycles N answered M" (M: the
      answers with status 200).
  qel_rtsp_client.py HOST PORT siege STREAM SECONDS SILENT N CHURNING M NEW
      For SECONDS, N addresses SILENT.0.1, SILENT.0.2, ... (SILENT is the
      first two bytes, as "127.45") each hold one connection that sends
      nothing, opened again at once when the server closes it; M addresses
      of CHURNING churn as above; and every half second an address of NEW
      never used before asks DESCRIBE on a connection of its own, from a
      process of its own. Prints
      "describes N answered M" (M: answers with status 200), then the
      churn's line.
Every socket wait has a timeout of a few seconds.
"""
import json
import os
import selectors
import socket
import sys
import threading
import time

TIMEOUT = 5.0


def read_response(sock):
    data = b""
    while b"\r\n\r\n" not in data:
        try:
            chunk = sock.recv(65536)
        except (socket.timeout, ConnectionResetError):
            return None, data
        if not chunk:
            return None, data
        data += chunk
    head, _, rest = data.partition(b"\r\n\r\n")
    length = 0
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value.strip())
    while len(rest) < length:
        try:
            chunk = sock.recv(65536)
        except (socket.timeout, ConnectionResetError):
            break
        if not chunk:
            break
        rest += chunk
    return head + b"\r\n\r\n" + rest[:length], rest[length:]


def closed_by_server(sock):
    sock.settimeout(1.0)
    try:
        return sock.recv(1) == b""
    except socket.timeout:
        return False
    except ConnectionResetError:
        return True


def talk(host, port, requests):
    sock = socket.create_connection((host, port), timeout=TIMEOUT)
    out = sys.stdout
    for raw in requests:
        request = raw.encode("latin-1").decode("unicode_escape").encode("latin-1")
        try:
            sock.sendall(request)
        except (BrokenPipeError, ConnectionResetError):
            out.write("=== none\n")
            continue
        response, _ = read_response(sock)
        if response is None:
            out.write("=== none\n")
        else:
            out.write("=== response\n" + response.decode("latin-1") + "\n")
    out.write("=== closed\n" if closed_by_server(sock) else "=== open\n")
    sock.close()


def crowd(host, port, count, sources):
    socks = [socket.create_connection((host, port), timeout=TIMEOUT,
                                      source_address=(sources[n % len(sources)], 0) if sources else None)
             for n in range(count)]
    for n, sock in enumerate(socks):
        try:
            sock.sendall(b"OPTIONS * RTSP/1.0\r\nCSeq: %d\r\n\r\n" % (n + 1))
            response, _ = read_response(sock)
        except (BrokenPipeError, ConnectionResetError):
            response = None
        print("answered" if response else "closed")
    for sock in socks:
        sock.close()


def addresses(first_two, count):
    return ["%s.%d.%d" % (first_two, n // 256, n % 256) for n in range(1, count + 1)]


def churn(host, port, stream, seconds, cycles, sources):
    print(churn_counts(host, port, stream, seconds, cycles, sources))


def churn_counts(host, port, stream, seconds, cycles, sources):
    url = "rtsp://%s:%d/%s" % (host, port, stream)
    requests = [
        ("SETUP %s/track1 RTSP/1.0\r\nCSeq: 1\r\nTransport: RTP/AVP;multicast\r\n\r\n" % url).encode(),
        b"OPTIONS * RTSP/1.0\r\nCSeq: 2\r\n\r\n",
    ]
    until = time.monotonic() + seconds
    counts = {"cycles": 0, "answered": 0}
    lock = threading.Lock()

    def one(source):
        for _ in range(cycles):
            if time.monotonic() >= until:
                break
            answered = 0
            try:
                sock = socket.create_connection((host, port), timeout=TIMEOUT, source_address=(source, 0))
                try:
                    for request in requests:
                        sock.sendall(request)
                        response, _ = read_response(sock)
                        if response is None:
                            break
                        if response.startswith(b"RTSP/1.0 200"):
                            answered += 1
                finally:
                    sock.close()
            except OSError:
                pass
            with lock:
                counts["cycles"] += 1
                counts["answered"] += answered

    threads = [threading.Thread(target=one, args=(source,)) for source in sources for _ in range(2)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    return "cycles %d answered %d" % (counts["cycles"], counts["answered"])


def siege(host, port, stream, seconds, silent_base, silent_count, churn_base, churn_count, new_base):
    until = time.monotonic() + seconds
    selector = selectors.DefaultSelector()

    def open_silent(source):
        try:
            sock = socket.create_connection((host, port), timeout=TIMEOUT, source_address=(source, 0))
            sock.setblocking(False)
            selector.register(sock, selectors.EVENT_READ, source)
        except OSError:
            pass

    def hold_silent():
        sources = addresses(silent_base, silent_count)
        for source in sources:
            open_silent(source)
        while time.monotonic() < until:
            held = {key.data for key in selector.get_map().values()}
            for source in sources:
                if source not in held:
                    open_silent(source)  # one that could not connect tries again
            for key, _ in selector.select(timeout=0.2):
                try:
                    gone = key.fileobj.recv(4096) == b""
                except BlockingIOError:
                    gone = False
                except OSError:
                    gone = True
                if gone:
                    selector.unregister(key.fileobj)
                    key.fileobj.close()
                    open_silent(key.data)
        for key in list(selector.get_map().values()):
            key.fileobj.close()

    described = {"asked": 0, "answered": 0}
    failures = []

    def describe():
        request = ("DESCRIBE rtsp://%s:%d/%s RTSP/1.0\r\nCSeq: 1\r\n\r\n" % (host, port, stream)).encode()
        sources = addresses(new_base, int(seconds * 2) + 1)
        time.sleep(1.0)  # the crowd is there first
        for source in sources:
            if time.monotonic() >= until:
                break
            described["asked"] += 1
            started = time.monotonic()
            try:
                with socket.create_connection((host, port), timeout=TIMEOUT, source_address=(source, 0)) as sock:
                    sock.sendall(request)
                    response, _ = read_response(sock)
                    if response is not None and response.startswith(b"RTSP/1.0 200"):
                        described["answered"] += 1
                    else:
                        failures.append("%s: %r after %.2f s" % (source, (response or b"no answer")[:40], time.monotonic() - started))
            except OSError as e:
                failures.append("%s: %s after %.2f s" % (source, e, time.monotonic() - started))
            time.sleep(0.5)

    # The new clients ask from a process of their own, as a real client
    # would: sharing an interpreter with hundreds of churning threads, one
    # would send its request long after its connection.
    reader, writer = os.pipe()
    child = os.fork()
    if child == 0:
        os.close(reader)
        try:
            describe()
            os.write(writer, json.dumps([described, failures]).encode())
        finally:
            os._exit(0)
    os.close(writer)
    threads = [threading.Thread(target=hold_silent)]
    for thread in threads:
        thread.start()
    churned = churn_counts(host, port, stream, seconds, 1000000, addresses(churn_base, churn_count))
    for thread in threads:
        thread.join()
    with os.fdopen(reader, "rb") as r:
        report = r.read()
    os.waitpid(child, 0)
    if report:
        described, failures = json.loads(report)
    print("describes %d answered %d" % (described["asked"], described["answered"]))
    for failure in failures:
        print("unanswered " + failure)
    print(churned)


def main():
    host, port, mode = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    if mode == "talk":
        talk(host, port, sys.argv[4:])
    elif mode == "crowd":
        crowd(host, port, int(sys.argv[4]), sys.argv[5:])
    elif mode == "churn":
        churn(host, port, sys.argv[4], float(sys.argv[5]), int(sys.argv[6]), sys.argv[7:])
    elif mode == "siege":
        a = sys.argv
        siege(host, port, a[4], float(a[5]), a[6], int(a[7]), a[8], int(a[9]), a[10])
    else:
        sys.exit("unknown mode " + mode)
    sys.stdout.flush()


main()
