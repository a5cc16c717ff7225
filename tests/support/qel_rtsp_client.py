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
Every socket wait has a timeout of a few seconds.
"""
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


def churn(host, port, stream, seconds, cycles, sources):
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
    print("cycles %d answered %d" % (counts["cycles"], counts["answered"]))


def main():
    host, port, mode = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    if mode == "talk":
        talk(host, port, sys.argv[4:])
    elif mode == "crowd":
        crowd(host, port, int(sys.argv[4]), sys.argv[5:])
    elif mode == "churn":
        churn(host, port, sys.argv[4], float(sys.argv[5]), int(sys.argv[6]), sys.argv[7:])
    else:
        sys.exit("unknown mode " + mode)
    sys.stdout.flush()


main()
