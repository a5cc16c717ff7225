#!/usr/bin/env python3
"""An Art-Net peer for the DMX tests: a console or another node, written from
the Art-Net layouts on its own (it shares no code with the program).

    qel_artnet_peer.py BIND_ADDRESS [--pcap FILE] COMMAND...

binds UDP BIND_ADDRESS:6454 (SO_BROADCAST on) and runs the commands in order:

    ready                        print "ready" (the socket is bound)
    dmx:TO:SUBUNI:NET:HEX[:LEN]  send an ArtDmx with the data HEX; LEN, when
                                 given, goes into the Length field instead of
                                 the data's length
    raw:TO:HEX                   send these bytes as they are
    poll:TO                      send an ArtPoll
    expect:N:SECONDS             print each Art-Net packet received until N
                                 came or the time is up
    wait_input                   wait until a line arrives on stdin

TO is ADDRESS (port 6454) or ADDRESS:PORT. Received packets print as

    dmx subuni=U net=N length=L protver=V seq=S phys=P data=HEX(first 8 bytes) data32=HEX(first 32)
    reply ip=A port=P short=S long=L subswitch=W swout=O numports=N porttype0=T style=Y
    poll
    other opcode=0xNNNN

With --pcap every packet received is also written to FILE (raw IPv4
link type), for tshark to dissect.
"""
import socket
import struct
import sys
import time

PORT = 6454
ID = b"Art-Net\x00"


def target(text):
    if ":" in text:
        host, port = text.rsplit(":", 1)
        return host, int(port)
    return text, PORT


def art_dmx(subuni, net, data, length=None):
    if length is None:
        length = len(data)
    return ID + struct.pack("<H", 0x5000) + struct.pack(">H", 14) + bytes([0, 0, subuni, net]) + \
        struct.pack(">H", length) + data


def art_poll():
    return ID + struct.pack("<H", 0x2000) + struct.pack(">H", 14) + bytes([0, 0])


def name(raw):
    return raw.split(b"\x00", 1)[0].decode("latin-1")


def describe(p):
    if len(p) < 10 or p[:8] != ID:
        return "foreign"
    op = struct.unpack("<H", p[8:10])[0]
    if op == 0x5000 and len(p) >= 18:
        length = struct.unpack(">H", p[16:18])[0]
        return "dmx subuni=%d net=%d length=%d protver=%d seq=%d phys=%d data=%s data32=%s" % (
            p[14], p[15], length, struct.unpack(">H", p[10:12])[0], p[12], p[13], p[18:26].hex(), p[18:50].hex())
    if op == 0x2100 and len(p) >= 207:
        ip = ".".join(str(b) for b in p[10:14])
        port = struct.unpack("<H", p[14:16])[0]
        return "reply ip=%s port=%d short=%s long=%s subswitch=%d swout=%d numports=%d porttype0=%d style=%d" % (
            ip, port, name(p[26:44]), name(p[44:108]).replace(" ", "_"), p[19], p[190],
            struct.unpack(">H", p[172:174])[0], p[174], p[200])
    if op == 0x2000:
        return "poll"
    return "other opcode=0x%04x" % op


class Pcap:
    def __init__(self, path):
        self.f = open(path, "wb")
        # Magic, version 2.4, no zone, accuracy 0, snap length, LINKTYPE_IPV4.
        self.f.write(struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 65535, 228))

    def add(self, payload, src, dst):
        udp = struct.pack(">HHHH", src[1], dst[1], 8 + len(payload), 0) + payload
        total = 20 + len(udp)
        header = struct.pack(">BBHHHBBH4s4s", 0x45, 0, total, 0, 0, 64, 17, 0,
                             socket.inet_aton(src[0]), socket.inet_aton(dst[0]))
        checksum = 0
        for i in range(0, 20, 2):
            checksum += (header[i] << 8) | header[i + 1]
        while checksum > 0xFFFF:
            checksum = (checksum & 0xFFFF) + (checksum >> 16)
        header = header[:10] + struct.pack(">H", ~checksum & 0xFFFF) + header[12:]
        frame = header + udp
        now = time.time()
        self.f.write(struct.pack("<IIII", int(now), int((now % 1) * 1e6), len(frame), len(frame)))
        self.f.write(frame)
        self.f.flush()


def main():
    args = sys.argv[1:]
    bind = args.pop(0)
    pcap = None
    if args and args[0] == "--pcap":
        args.pop(0)
        pcap = Pcap(args.pop(0))
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
    s.bind((bind, PORT))
    for command in args:
        parts = command.split(":")
        kind = parts[0]
        if kind == "ready":
            print("ready", flush=True)
        elif kind == "dmx":
            to = target(parts[1])
            length = int(parts[5]) if len(parts) > 5 else None
            s.sendto(art_dmx(int(parts[2]), int(parts[3]), bytes.fromhex(parts[4]), length), to)
        elif kind == "raw":
            s.sendto(bytes.fromhex(parts[2]), target(parts[1]))
        elif kind == "poll":
            s.sendto(art_poll(), target(parts[1]))
        elif kind == "expect":
            wanted, until = int(parts[1]), time.time() + float(parts[2])
            got = 0
            while got < wanted and time.time() < until:
                s.settimeout(max(0.01, until - time.time()))
                try:
                    p, sender = s.recvfrom(2048)
                except socket.timeout:
                    break
                if p[:8] != ID:
                    continue
                if pcap:
                    pcap.add(p, sender, (bind, PORT))
                print(describe(p), flush=True)
                got += 1
        elif kind == "wait_input":
            sys.stdin.readline()
        else:
            print("unknown command " + command, flush=True)
            return 2
    print("done", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
