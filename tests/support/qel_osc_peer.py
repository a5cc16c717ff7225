#!/usr/bin/env python3
"""An OSC sender for the OSC tests, written from the OSC 1.0 layouts on its own
(it shares no code with the program): another machine, a tracker or a
show-control program.

    qel_osc_peer.py BIND_ADDRESS TO_ADDRESS:PORT PACKET...

binds a UDP socket to BIND_ADDRESS (any port) and sends each PACKET, in order,
as one datagram to TO_ADDRESS:PORT, then prints "sent N" and ends. A PACKET is
JSON text:

    ["/address", "TYPES", value, ...]      one message
    {"bundle": [element, ...]}             a bundle with the immediate time
                                           tag; elements are messages or
                                           bundles, to any depth

TYPES holds one letter per value:

    i  32-bit integer        h  64-bit integer       f  32-bit float
    s  string                t  time tag (integer)   b  blob, value in hex
    z  blob holding the LZF form of the value (a text): literal runs only,
       which any LZF reader takes
"""
import json
import socket
import struct
import sys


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
    if isinstance(element, dict):
        out = b"#bundle\0" + struct.pack(">Q", 1)
        for inner in element["bundle"]:
            data = packet(inner)
            out += struct.pack(">i", len(data)) + data
        return out
    return message(element)


def main():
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
