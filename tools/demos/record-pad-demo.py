#!/usr/bin/env python3
"""Records demos/pirate-pad.kdemo with the game itself, played with a pad on a private X server:
the player turns to the ship with the right stick, walks at part speed and then at full speed with
the left stick, runs, jumps, spins with the bumpers, sidesteps and steps back, switches the display
and camera toggles from the D-pad, then goes back to the start and throws the sword at the pirate
with the X button until it dies and the win picture shows; then quits with Escape.

These machines have no pad, so the game reads the pad's states from a FIFO (--virtual-pad), which
this script writes as it plays. The game records the player's intent, so the demo replays on any
machine, with or without a pad. Like the pirate demo's recorder, this script waits on the game's
frames (read from the demo while it is written) and aims from the demo's own digests; it also
reads the look the pad gave from the demo's frames. Usage:
tools/demos/record-pad-demo.py [build folder]
"""
import importlib.util
import math
import os
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
spec = importlib.util.spec_from_file_location("pirate", os.path.join(HERE, "record-pirate-demo.py"))
pirate = importlib.util.module_from_spec(spec)
spec.loader.exec_module(pirate)

DEMO = os.path.join(pirate.ROOT, "demos", "pirate-pad.kdemo")

# GLFW's gamepad buttons, in the order of a state line.
BUTTONS = ["A", "B", "X", "Y", "LEFT_BUMPER", "RIGHT_BUMPER", "BACK", "START", "GUIDE",
           "LEFT_THUMB", "RIGHT_THUMB", "DPAD_UP", "DPAD_RIGHT", "DPAD_DOWN", "DPAD_LEFT"]


def read_look(path):
    """The frames so far of a demo being written (version 2 or 3, whose frames hold the pad's
    look), and the sum of their look across."""
    with open(path, "rb") as demo:
        data = demo.read()
    frames, look = 0, 0.0
    for kind, at in pirate.demo_records(data):
        if kind == "F":
            frames += 1
            look += struct.unpack_from("<f", data, at + 29)[0]
    return frames, look


class PadRecording:
    def __init__(self, display, log, fifo):
        env = dict(os.environ, DISPLAY=display)
        env.setdefault("VK_DRIVER_FILES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json")
        self.env = env
        if os.path.exists(DEMO):
            os.remove(DEMO)
        self.game = subprocess.Popen([pirate.GAME, "--fixed-step", pirate.STEP, "--record", DEMO,
                                      "--virtual-pad", fifo], cwd=pirate.ROOT, env=env,
                                     stdout=log, stderr=subprocess.STDOUT)
        # Blocks until the game has opened the FIFO for reading.
        self.pad = open(fifo, "w")
        self.held = set()
        self.axes = [0.0, 0.0, 0.0, 0.0, -1.0, -1.0]
        self.send()

    def send(self):
        buttons = "".join("1" if name in self.held else "0" for name in BUTTONS)
        self.pad.write(buttons + " " + " ".join(f"{a:.3f}" for a in self.axes) + "\n")
        self.pad.flush()

    def frames(self):
        return read_look(DEMO)[0] if os.path.exists(DEMO) else 0

    def look(self):
        return read_look(DEMO)[1]

    def wait_frames(self, count):
        target = self.frames() + count
        while self.frames() < target:
            if self.game.poll() is not None:
                sys.exit("the game ended early")
            time.sleep(0.02)

    def stick(self, left=None, right=None):
        if left is not None:
            self.axes[0:2] = left
        if right is not None:
            self.axes[2:4] = right
        self.send()

    def tap(self, button, frames=20):
        self.held.add(button)
        self.send()
        self.wait_frames(3)
        self.held.discard(button)
        self.send()
        self.wait_frames(frames)

    def turn(self, radians):
        """Turns the view by about `radians` with the right stick (positive: the mouse's right),
        holding it until the demo's frames show the look, slowly enough to stop close to it."""
        start = self.look()
        push = 0.45 if radians > 0 else -0.45
        self.stick(right=(push, 0.0))
        while abs(self.look() - start) < abs(radians):
            if self.game.poll() is not None:
                sys.exit("the game ended early")
            time.sleep(0.01)
        self.stick(right=(0.0, 0.0))
        self.wait_frames(5)

    def throw_direction(self):
        """Throws, waits for the flight to end; (the look at the throw, the flight's angle)."""
        look = self.look()
        before = len(pirate.read_demo(DEMO)[1])
        self.tap("X", 190)
        flights = [d for d in pirate.read_demo(DEMO)[1][before:] if pirate.flying(d)]
        if not flights:
            return None
        v = flights[0]["sword_velocity"]
        return look, math.atan2(v[2], v[0])

    def settled_pirate(self):
        for _ in range(15):
            self.wait_frames(60)
            digests = pirate.read_demo(DEMO)[1]
            a, b = digests[-2], digests[-1]
            if not b["enemy_alive"] or math.dist(a["enemy"], b["enemy"]) < 0.05:
                return b
        return pirate.read_demo(DEMO)[1][-1]


def main():
    if not os.access(pirate.GAME, os.X_OK):
        sys.exit(f"no game at {pirate.GAME}: build it first")
    work = tempfile.mkdtemp()
    fifo = os.path.join(work, "pad")
    os.mkfifo(fifo)
    display_file = os.path.join(work, "display")
    xvfb = subprocess.Popen(["sh", "-c", 'exec Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$0"',
                             display_file], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    number = ""
    for _ in range(100):
        if os.path.exists(display_file):
            with open(display_file) as numbers:
                number = numbers.read().strip()
        if number:
            break
        time.sleep(0.1)
    display = ":" + number
    log = open(os.path.join(tempfile.gettempdir(), "pad-demo-game.log"), "w")
    rec = None
    try:
        rec = PadRecording(display, log, fifo)
        rec.wait_frames(60)
        pirate.check_pirate_level(DEMO)
        # Face the ship and look a little higher, then walk at part speed, then all the way,
        # then run.
        rec.turn(3.9)
        rec.stick(right=(0.0, -0.6))
        rec.wait_frames(10)
        rec.stick(right=(0.0, 0.0), left=(0.0, -0.55))
        rec.wait_frames(60)
        rec.stick(left=(0.0, -1.0))
        rec.wait_frames(40)
        rec.held.add("LEFT_THUMB")
        rec.send()
        rec.wait_frames(60)
        rec.held.discard("LEFT_THUMB")
        rec.stick(left=(0.0, 0.0))
        rec.tap("A", 60)
        # Spin both ways, sidestep both ways, step back.
        rec.tap("LEFT_BUMPER")
        rec.tap("RIGHT_BUMPER")
        for left in ((-1.0, 0.0), (1.0, 0.0), (0.0, 0.7)):
            rec.stick(left=left)
            rec.wait_frames(20)
        rec.stick(left=(0.0, 0.0))
        # The D-pad's toggles, each on and off again; the cull mode three times comes round;
        # the free camera on the right stick's press.
        for button in ("DPAD_LEFT", "DPAD_LEFT", "DPAD_DOWN", "DPAD_DOWN", "DPAD_DOWN",
                       "DPAD_UP", "DPAD_UP", "RIGHT_THUMB", "RIGHT_THUMB"):
            rec.tap(button, 10)
        rec.wait_frames(30)

        # Back to the start, where the pirate comes to stand beside the player. Two throws show
        # which way a throw flies and how a turn of the stick turns it.
        rec.tap("BACK", 20)
        first = rec.throw_direction()
        rec.turn(0.65)
        second = rec.throw_direction()
        turn_sign = 1 if pirate.angle_between(second[1], first[1]) > 0 else -1
        last = second
        offsets = [0.0, 0.12, -0.12, 0.25, -0.25, 0.4, -0.4]
        misses = 0
        health = 100
        for throw in range(1, 80):
            digest = rec.settled_pirate()
            if not digest["enemy_alive"]:
                print(f"the pirate died after {throw - 1} aimed throws")
                rec.wait_frames(120)
                subprocess.run(["xdotool", "key", "Escape"], env=rec.env, check=True)
                rec.game.wait(timeout=300)
                frames, _ = read_look(DEMO)
                if not pirate.read_demo(DEMO)[1][-1]["won"]:
                    sys.exit("the pirate died but the last digest shows no win picture")
                print(f"recorded {DEMO}: {frames} frames, {os.path.getsize(DEMO)} bytes")
                return 0
            if digest["player"][1] > -3.5:
                # Standing on the pirate, the sword flies over it: step off it first, as a
                # player would, and look again.
                rec.stick(left=(1.0, 0.0))
                rec.wait_frames(15)
                rec.stick(left=(0.0, 0.0))
                digest = rec.settled_pirate()
            player, enemy = digest["player"], digest["enemy"]
            misses = 0 if digest["enemy_health"] < health else misses + 1
            health = digest["enemy_health"]
            wanted = math.atan2(enemy[2] - player[2], enemy[0] - player[0])
            wanted += offsets[misses % len(offsets)]
            predicted = last[1] + turn_sign * (rec.look() - last[0])
            turn = turn_sign * pirate.angle_between(wanted, predicted)
            if abs(turn) > 0.02:
                rec.turn(turn)
            rec.tap("X", 190)
            print(f"throw {throw}: pirate health {digest['enemy_health']}, aimed {wanted:.2f}",
                  flush=True)
        sys.exit("the pirate still lives after 80 throws")
    finally:
        if rec is not None and rec.game.poll() is None:
            rec.game.kill()
        xvfb.kill()


if __name__ == "__main__":
    sys.exit(main())
