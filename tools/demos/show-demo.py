#!/usr/bin/env python3
"""Says what demos hold, read with the recorders' own reader: the header (format version, game
version, time step, the level and its SHA-256), the frames, the digests and what the last digest
(or, with --digests, every digest) says of the player, each enemy and the win picture.

Ends with 1 when a demo is cut short (no end record, or bytes after it) or its end record counts
other frames than it holds: what the recorders read of it then is not the whole demo.
Usage: tools/demos/show-demo.py [--digests] DEMO...
"""
import importlib.util
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
spec = importlib.util.spec_from_file_location("pirate", os.path.join(HERE, "record-pirate-demo.py"))
pirate = importlib.util.module_from_spec(spec)
spec.loader.exec_module(pirate)


def digest_text(digest):
    """One line for a digest: the player's place and health, each enemy's health and life."""
    player = ", ".join(f"{v:.2f}" for v in digest["player"]) if digest["player"] else "none"
    enemies = "; ".join(f"enemy {i + 1} health {health} {'alive' if alive else 'dead'}"
                        for i, (health, alive) in enumerate(digest["enemies"]))
    return (f"after frame {digest['frame']}: {len(digest['bodies'])} bodies, player at ({player}) "
            f"health {digest['player_health']}; {enemies or 'no enemies'}; "
            f"{'the win picture shows' if digest['won'] else 'no win picture'}")


def show(path, every_digest):
    """Prints what the demo holds; whether it is whole."""
    with open(path, "rb") as demo:
        data = demo.read()
    header = pirate.demo_header(data)
    if header is None:
        print(f"{path}: no whole demo header")
        return False
    step = f"a fixed step of {header['fixed_step']:.9g} s" if header["fixed_step"] else "the clock"
    print(f"{path}: format version {header['version']}, game {header['game_version']}, {step}")
    if header["level"] is None:
        print(f"  level: none named (recorded on the shipped level, {pirate.SHIPPED_LEVEL})")
    else:
        print(f"  level: {header['level']} (sha256 {header['level_sha256']})")
    frames, digests, counted, end_at = 0, [], None, None
    for kind, at in pirate.demo_records(data):
        if kind == "F":
            frames += 1
        elif kind == "D":
            digests.append(pirate.read_digest(data, at, header["version"]))
        else:
            counted = struct.unpack_from("<I", data, at + 1)[0]
            end_at = at + 5
    print(f"  {frames} frames, {len(digests)} digests")
    for digest in digests if every_digest else digests[-1:]:
        print("  " + digest_text(digest))
    if counted is None:
        print(f"  cut short: no end record after frame {frames}")
        return False
    if end_at != len(data):
        print(f"  {len(data) - end_at} bytes after the end record")
        return False
    if counted != frames:
        print(f"  the end record counts {counted} frames, the demo holds {frames}")
        return False
    return True


def main():
    arguments = sys.argv[1:]
    every_digest = "--digests" in arguments
    paths = [a for a in arguments if a != "--digests"]
    if not paths:
        sys.exit(__doc__.strip().splitlines()[-1])
    whole = [show(path, every_digest) for path in paths]
    return 0 if all(whole) else 1


if __name__ == "__main__":
    sys.exit(main())
