#!/usr/bin/env python3
"""Writes a Standard MIDI File of about the size asked for, for measuring the MIDI objects on large files:
format 1, division 480, tracks of notes played in turn (note on, note off a beat later, a step up each time),
each track closed by its end-of-track event.

    python3 bench/midi_file.py OUT.mid [MEGABYTES] [TRACKS]    (27 MB in 16 tracks unless given)
"""
import struct
import sys


def track(events):
    body = bytearray()
    for i in range(events):
        note = 36 + i % 48
        body += bytes([0x00, 0x90, note, 80])  # delta 0, note on
        body += bytes([0x83, 0x60, 0x80, note, 0])  # delta 480 (two-byte quantity), note off
    body += bytes([0x00, 0xFF, 0x2F, 0x00])
    return b"MTrk" + struct.pack(">I", len(body)) + bytes(body)


def main():
    out = sys.argv[1]
    megabytes = float(sys.argv[2]) if len(sys.argv) > 2 else 27
    tracks = int(sys.argv[3]) if len(sys.argv) > 3 else 16
    per_track = int(megabytes * 1e6 / tracks / 9)  # nine bytes a note
    with open(out, "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 1, tracks, 480))
        one = track(per_track)
        for _ in range(tracks):
            f.write(one)


if __name__ == "__main__":
    main()
