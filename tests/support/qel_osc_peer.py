#!/usr/bin/env python3
"""An OSC sender for the OSC tests, written from the OSC 1.0 layouts on its own
(it shares no code with the program): another machine, a tracker or a
show-control program.

    qel_osc_peer.py BIND_ADDRESS TO_ADDRESS:PORT PACKET...
    qel_osc_peer.py --listen BIND_ADDRESS:PORT SECONDS

binds a UDP socket to BIND_ADDRESS (any port) and sends each PACKET, in order,
as one datagram to TO_ADDRESS:PORT, then prints "sent N" and ends. A PACKET is
JSON text:

    ["/address", "TYPES", value, ...]      one message
    {"bundle": [element, ...]}             a bundle with the immediate time
                                           tag; elements are messages or
                                           bundles, to any depth
    {"raw": "HEX"}                         these bytes as they are (malformed
                                           packets)

TYPES holds one letter per value:

    i  32-bit integer        h  64-bit integer       f  32-bit float
    s  string                t  time tag (integer)   b  blob, value in hex
    z  blob holding the LZF form of the value (a text): literal runs only,
       which any LZF reader takes

With --listen it binds BIND_ADDRESS:PORT, prints "ready" and then, for
SECONDS, one line per datagram and per element in it, in order:

    packet SIZE
    bundle DEPTH COUNT
    message DEPTH /address TYPES VALUE...

where a string is printed as a JSON string, a blob as its bytes in hex
(the whole blob, however large) and any other value as a number; a
datagram that does not parse prints "malformed".
"""
import json
import socket
import struct
import sys
import time


def padded(data):
    return data + b"\0" * ((4 - len(data) % 4) % 4)


def osc_string(text):
    return padded(text.encode() + b"\0")


def osc_blob(data):
    return struct.pack(">i", len(data)) + padded(data)


def lzf_literal(text):
    data = text.encode()
    out = bytearray()
    for at in range(0, len(data), 32):
        run = data[at:at + 32]
        out.append(len(run) - 1)
        out += run
    return bytes(out)


def message(element):
    address, types, values = element[0], element[1], element[2:]
    if len(types) != len(values):
        raise ValueError("%s: %d types for %d values" % (address, len(types), len(values)))
    out = osc_string(address) + osc_string("," + types.replace("z", "b"))
    for kind, value in zip(types, values):
        if kind == "i":
            out += struct.pack(">i", int(value))
        elif kind == "h":
            out += struct.pack(">q", int(value))
        elif kind == "f":
            out += struct.pack(">f", float(value))
        elif kind == "t":
            out += struct.pack(">Q", int(value))
        elif kind == "s":
            out += osc_string(value)
        elif kind == "b":
            out += osc_blob(bytes.fromhex(value))
        elif kind == "z":
            out += osc_blob(lzf_literal(value))
        else:
            raise ValueError("unknown type " + kind)
    return out


def packet(element):
    if isinstance(element, dict) and "raw" in element:
        return bytes.fromhex(element["raw"])
    if isinstance(element, dict):
        out = b"#bundle\0" + struct.pack(">Q", 1)
        for inner in element["bundle"]:
            data = packet(inner)
            out += struct.pack(">i", len(data)) + data
        return out
    return message(element)


def read_string(data, at):
    end = data.index(b"\0", at)
    return data[at:end].decode("utf-8", "replace"), at + ((end - at) // 4 + 1) * 4


def read_message(data, depth, lines):
    address, at = read_string(data, 0)
    types, at = read_string(data, at)
    values = []
    for kind in types[1:]:
        if kind in "ifc":
            code = {"i": ">i", "f": ">f", "c": ">i"}[kind]
            values.append(repr(struct.unpack_from(code, data, at)[0]))
            at += 4
        elif kind in "htd":
            code = {"h": ">q", "t": ">Q", "d": ">d"}[kind]
            values.append(repr(struct.unpack_from(code, data, at)[0]))
            at += 8
        elif kind in "sS":
            text, at = read_string(data, at)
            values.append(json.dumps(text))
        elif kind == "b":
            size = struct.unpack_from(">i", data, at)[0]
            values.append(data[at + 4:at + 4 + size].hex())
            at += 4 + ((size + 3) // 4) * 4
    lines.append(" ".join(["message", str(depth), address, types[1:]] + values))


def read_element(data, depth, lines):
    if data.startswith(b"#bundle\0"):
        elements = []
        at = 16
        while at < len(data):
            size = struct.unpack_from(">i", data, at)[0]
            elements.append(data[at + 4:at + 4 + size])
            at += 4 + size
        lines.append("bundle %d %d" % (depth, len(elements)))
        for inner in elements:
            read_element(inner, depth + 1, lines)
    else:
        read_message(data, depth, lines)


def listen(where, seconds):
    host, port = where.rsplit(":", 1)
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind((host, int(port)))
    print("ready", flush=True)
    until = time.time() + seconds
    while time.time() < until:
        sock.settimeout(max(0.01, until - time.time()))
        try:
            data = sock.recv(65536)
        except socket.timeout:
            break
        lines = ["packet %d" % len(data)]
        try:
            read_element(data, 0, lines)
        except (ValueError, struct.error, IndexError):
            lines = ["packet %d" % len(data), "malformed"]
        print("\n".join(lines), flush=True)


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--listen":
        listen(sys.argv[2], float(sys.argv[3]))
        return
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    bind, to = sys.argv[1], sys.argv[2]
    host, port = to.rsplit(":", 1)
    packets = [packet(json.loads(text)) for text in sys.argv[3:]]
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind((bind, 0))
    for data in packets:
        sock.sendto(data, (host, int(port)))
    print("sent %d" % len(packets), flush=True)


if __name__ == "__main__":
    main()
