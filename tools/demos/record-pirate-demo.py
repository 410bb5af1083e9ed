#!/usr/bin/env python3
"""Records demos/pirate.kdemo with the game itself, played through real X input on a private X
server: the player turns to the ship and walks and runs towards the pirate, jumps, spins,
sidesteps, uses every camera and display key, the wheel and the mouse, then throws the sword at
the pirate again and again until it dies and the win picture shows; then quits with Escape.

The game runs on a fixed step and records as it goes. This script reads the demo while it is
written: it waits on the game's frames (not on the clock), and it aims each throw from the
demo's own digests (where the player and the pirate are, which way the last throw flew), as a
player aims by looking. Usage: tools/demos/record-pirate-demo.py [build folder]
"""
import math
import os
import struct
import subprocess
import sys
import tempfile
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD = sys.argv[1] if len(sys.argv) > 1 else "build"
GAME = os.path.join(ROOT, BUILD, "src", "kel_game")
DEMO = os.path.join(ROOT, "demos", "pirate.kdemo")
STEP = "0.016666668"
# Radians the view turns per pixel of mouse motion: half a degree, scaled by 0.75.
TURN_PER_PIXEL = 3.14159 / 360 * 0.75
# The level the game plays without --level, which both recorders record on.
SHIPPED_LEVEL = "assets/levels/pirate-ship.json"


def demo_header(data):
    """The header at the start of a demo's bytes, or None while it is not whole: a dict with the
    format version, the game's version, the level (from version 3: its file name and the SHA-256
    of its bytes as hex; None in the older versions, recorded on the shipped level) and "size",
    the header's length in bytes."""
    if len(data) < 13 or data[:8] != b"KELDEMO\n":
        return None
    version = struct.unpack_from("<I", data, 8)[0]
    at = 13 + data[12]
    if at + 1 + 4 + 24 > len(data):
        return None
    header = {"version": version, "game_version": data[13:at].decode("utf-8", "replace"),
              "fixed_step": struct.unpack_from("<f", data, at + 1)[0] if data[at] == 1 else None,
              "level": None, "level_sha256": None}
    at += 1 + 4 + 24
    if version >= 3:
        if at + 4 > len(data):
            return None
        name_at = at + 4
        at = name_at + struct.unpack_from("<I", data, at)[0]
        if at + 32 > len(data):
            return None
        header["level"] = data[name_at:at].decode("utf-8", "replace")
        header["level_sha256"] = data[at:at + 32].hex()
        at += 32
    header["size"] = at
    return header


def demo_records(data):
    """Each whole record after the header of a demo's bytes, as (kind, offset): kind is "F" for a
    frame (the version decides its length), "D" for a digest, "E" for the end. A record cut short
    ends the walk."""
    header = demo_header(data)
    if header is None:
        return
    version = header["version"]
    at = header["size"]
    while at < len(data):
        kind = data[at:at + 1]
        if kind == b"F" and version == 1:
            if at + 25 > len(data):
                return
            end = at + 25 + 17 * struct.unpack_from("<I", data, at + 21)[0]
        elif kind == b"F":
            # Versions 2 and 3: the intent, its action events (2 bytes each) and its wheel steps.
            if at + 42 > len(data):
                return
            wheel_at = at + 42 + 2 * struct.unpack_from("<I", data, at + 38)[0]
            if wheel_at + 4 > len(data):
                return
            end = wheel_at + 4 + 8 * struct.unpack_from("<I", data, wheel_at)[0]
        elif kind == b"D" and version >= 3:
            # The frame number, the counted bodies (position and velocity, 48 bytes each), the
            # counted enemies (health and life, 5 bytes each), the player's health, the win.
            if at + 9 > len(data):
                return
            enemies_at = at + 9 + 48 * struct.unpack_from("<I", data, at + 5)[0]
            if enemies_at + 4 > len(data):
                return
            end = enemies_at + 4 + 5 * struct.unpack_from("<I", data, enemies_at)[0] + 5
        elif kind == b"D":
            # The player, the pirate, the crate and the sword; two healths, two flags.
            end = at + 207
        elif kind == b"E":
            end = at + 5
        else:
            return
        if end > len(data):
            return
        yield kind.decode(), at
        at = end


def read_digest(data, at, version):
    """The digest record at `at`: its frame, the bodies in the level's order (the player, each
    enemy, each prop with mass, the sword) as (position, velocity), the enemies in the level's
    order as (health, alive), the player's health and whether the win picture shows. For the
    recorders' aim the first enemy (the pirate) is also at hand as "enemy", "enemy_health" and
    "enemy_alive", the player's position as "player" and the sword's velocity as
    "sword_velocity"."""
    if version >= 3:
        frame, body_count = struct.unpack_from("<2I", data, at + 1)
        at += 9
        bodies = []
        for _ in range(body_count):
            values = struct.unpack_from("<6d", data, at)
            bodies.append((values[0:3], values[3:6]))
            at += 48
        enemy_count = struct.unpack_from("<I", data, at)[0]
        at += 4
        enemies = []
        for _ in range(enemy_count):
            health, alive = struct.unpack_from("<iB", data, at)
            enemies.append((health, alive))
            at += 5
        player_health, won = struct.unpack_from("<iB", data, at)
    else:
        values = struct.unpack_from("<I24dii2B", data, at + 1)
        frame = values[0]
        bodies = [(values[1 + 6 * i:4 + 6 * i], values[4 + 6 * i:7 + 6 * i]) for i in range(4)]
        enemies = [(values[26], values[27])]
        player_health, won = values[25], values[28]
    digest = {"frame": frame, "bodies": bodies, "enemies": enemies,
              "player_health": player_health, "won": won,
              "player": bodies[0][0] if bodies else None,
              "sword_velocity": bodies[-1][1] if bodies else None}
    if enemies and len(bodies) > len(enemies):
        digest["enemy"] = bodies[1][0]
        digest["enemy_health"], digest["enemy_alive"] = enemies[0]
    return digest


def read_demo(path):
    """The frames so far and the digests of a demo being written: (frames, [digest, ...])."""
    with open(path, "rb") as demo:
        data = demo.read()
    header = demo_header(data)
    frames, digests = 0, []
    for kind, at in demo_records(data):
        if kind == "F":
            frames += 1
        elif kind == "D":
            digests.append(read_digest(data, at, header["version"]))
    return frames, digests


def check_pirate_level(path):
    """Exits with the reason unless the demo being written plays the shipped level with its one
    enemy, the pirate: the aim reads the pirate as the digests' first enemy."""
    with open(path, "rb") as demo:
        header = demo_header(demo.read())
    if header is None:
        sys.exit(f"{path}: no whole header")
    if header["level"] not in (None, SHIPPED_LEVEL):
        sys.exit(f"{path} was recorded on {header['level']}, not on {SHIPPED_LEVEL}")
    digests = read_demo(path)[1]
    if digests and len(digests[0]["enemies"]) != 1:
        sys.exit(f"{path}: the level has {len(digests[0]['enemies'])} enemies, not the pirate alone")


class Recording:
    def __init__(self, display, log):
        self.display = display
        env = dict(os.environ, DISPLAY=display)
        env.setdefault("VK_DRIVER_FILES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json")
        self.env = env
        os.makedirs(os.path.dirname(DEMO), exist_ok=True)
        # The game keeps the old demo until the new one has a frame; the frame counts read below
        # must be the new recording's.
        if os.path.exists(DEMO):
            os.remove(DEMO)
        self.game = subprocess.Popen([GAME, "--fixed-step", STEP, "--record", DEMO], cwd=ROOT,
                                     env=env, stdout=log, stderr=subprocess.STDOUT)
        self.cursor_x = 0.0  # the mouse motion sent so far

    def frames(self):
        return read_demo(DEMO)[0] if os.path.exists(DEMO) else 0

    def wait_frames(self, count):
        """Waits until the game has played `count` more frames."""
        target = self.frames() + count
        while self.frames() < target:
            if self.game.poll() is not None:
                sys.exit("the game ended early")
            time.sleep(0.05)

    def xdotool(self, *arguments):
        subprocess.run(["xdotool", *arguments], env=self.env, check=True)

    def tap(self, key, frames=20):
        self.xdotool("key", key)
        self.wait_frames(frames)

    def hold(self, key, frames):
        self.xdotool("keydown", key)
        self.wait_frames(frames)
        self.xdotool("keyup", key)

    def throw_direction(self):
        """Throws, waits for the flight to end; (cursor x at the throw, the flight's angle) as the
        first digest of the flight shows it, or nothing when none caught it flying."""
        cursor = self.cursor_x
        before = len(read_demo(DEMO)[1])
        self.tap("f", 190)
        flights = [d for d in read_demo(DEMO)[1][before:] if flying(d)]
        if not flights:
            return None
        v = flights[0]["sword_velocity"]
        return cursor, math.atan2(v[2], v[0])

    def settled_pirate(self):
        """The latest digest once the pirate stands still (or has died), waiting up to 900 frames."""
        for _ in range(15):
            self.wait_frames(60)
            digests = read_demo(DEMO)[1]
            a, b = digests[-2], digests[-1]
            moved = math.dist(a["enemy"], b["enemy"])
            if not b["enemy_alive"] or moved < 0.05:
                return b
        return read_demo(DEMO)[1][-1]

    def turn(self, dx, dy=0):
        self.xdotool("mousemove_relative", "--", str(int(round(dx))), str(int(round(dy))))
        self.cursor_x += round(dx)
        self.wait_frames(5)


def flying(digest):
    """Whether the sword flies in this digest, moving along the ground."""
    v = digest["sword_velocity"]
    return math.hypot(v[0], v[2]) > 1


def angle_between(a, b):
    return (a - b + math.pi) % (2 * math.pi) - math.pi


def main():
    if not os.access(GAME, os.X_OK):
        sys.exit(f"no game at {GAME}: build it first")
    # Xvfb picks a free display itself and writes its number to the file.
    display_file = tempfile.NamedTemporaryFile(delete=False)
    xvfb = subprocess.Popen(["sh", "-c", 'exec Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$0"',
                             display_file.name], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    number = ""
    for _ in range(100):
        with open(display_file.name) as numbers:
            number = numbers.read().strip()
        if number:
            break
        time.sleep(0.1)
    os.unlink(display_file.name)
    display = ":" + number
    log = open(os.path.join(tempfile.gettempdir(), "pirate-demo-game.log"), "w")
    try:
        subprocess.run(["xset", "r", "off"], env=dict(os.environ, DISPLAY=display), check=True)
        rec = Recording(display, log)
        rec.wait_frames(60)
        check_pirate_level(DEMO)
        # Face the ship, where the pirate starts, looking a little higher; walk, then run.
        rec.turn(600, -50)
        rec.xdotool("keydown", "w")
        rec.wait_frames(60)
        rec.hold("shift", 60)
        rec.xdotool("keyup", "w")
        rec.tap("space", 60)
        # Spin both ways, sidestep both ways, step back.
        rec.tap("q")
        rec.tap("e")
        for key in ("a", "d", "s"):
            rec.hold(key, 20)
        # Every camera and display key, each switched on and off again; F2 three times comes
        # round; the wheel zooms the free camera.
        rec.tap("F3")
        rec.xdotool("click", "4")
        rec.xdotool("click", "4")
        rec.xdotool("click", "5")
        rec.tap("F3")
        for key in ("F1", "F1", "F2", "F2", "F2", "F4", "F4", "F5", "F5", "m", "m", "alt", "alt"):
            rec.tap(key, 10)
        rec.turn(-40, 30)
        rec.wait_frames(30)

        # Back to the start, where the pirate comes to stand beside the player. Two throws
        # show which way a throw flies and how a turn of the mouse turns it.
        rec.tap("r", 20)
        first = rec.throw_direction()
        rec.turn(100)
        second = rec.throw_direction()
        turn_sign = 1 if angle_between(second[1], first[1]) > 0 else -1
        last = second
        # Throw until the pirate dies, each throw aimed at where it stands; after a miss the next
        # aims a little to one side or the other, as a player would.
        offsets = [0.0, 0.12, -0.12, 0.25, -0.25, 0.4, -0.4]
        misses = 0
        health = 100
        for throw in range(1, 80):
            digest = rec.settled_pirate()
            if not digest["enemy_alive"]:
                print(f"the pirate died after {throw - 1} aimed throws")
                rec.wait_frames(120)
                rec.xdotool("key", "Escape")
                rec.game.wait(timeout=300)
                frames, digests = read_demo(DEMO)
                if not digests[-1]["won"]:
                    sys.exit("the pirate died but the last digest shows no win picture")
                print(f"recorded {DEMO}: {frames} frames, {os.path.getsize(DEMO)} bytes")
                return 0
            player, enemy = digest["player"], digest["enemy"]
            if digest["enemy_health"] < health:
                misses = 0
            else:
                misses += 1
            health = digest["enemy_health"]
            wanted = math.atan2(enemy[2] - player[2], enemy[0] - player[0])
            wanted += offsets[misses % len(offsets)]
            predicted = last[1] + turn_sign * TURN_PER_PIXEL * (rec.cursor_x - last[0])
            rec.turn(turn_sign * angle_between(wanted, predicted) / TURN_PER_PIXEL)
            # A throw that hits bounces back, so its flight says nothing of the aim: the turn
            # keeps to what the two first throws showed.
            rec.tap("f", 190)
            print(f"throw {throw}: pirate health {digest['enemy_health']}, aimed {wanted:.2f}",
                  flush=True)
        sys.exit("the pirate still lives after 80 throws")
    finally:
        if "rec" in locals() and rec.game.poll() is None:
            rec.game.kill()
        xvfb.kill()


if __name__ == "__main__":
    sys.exit(main())
