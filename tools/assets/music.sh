#!/usr/bin/env bash
# Writes the level's music, <assets directory>/audio/1918.mp3: "1918", a 20-second jig in
# D minor for plucked melody, bass and a soft kick, mixed to stereo with sox and encoded by lame.
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 <assets directory>" >&2
  exit 2
fi
out_dir="$1/audio"
mkdir -p "$out_dir"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# One eighth note of 6/8 at 100 dotted quarters a minute, in seconds.
eighth=0.2
rate=44100

# Semitones from A4 (sox's %n pitch notation) for the note names the tune uses.
declare -A semitone=(
  [A1]=-36 [Bb1]=-35 [C2]=-33 [D2]=-31 [E2]=-29 [F2]=-28 [G2]=-26 [A2]=-24 [C3]=-21
  [A3]=-12 [C4]=-9 [D4]=-7 [E4]=-5 [F4]=-4 [G4]=-2 [A4]=0 [Bb4]=1 [C5]=3 [D5]=5
)

# Sixteen bars, one bar a line, as note:length-in-eighths.
melody=(
  D4:2 F4:1 A4:2 F4:1
  G4:2 E4:1 C4:2 E4:1
  D4:2 F4:1 A4:1 G4:1 F4:1
  E4:3 C4:3
  D4:2 F4:1 A4:2 D5:1
  C5:2 A4:1 G4:2 E4:1
  F4:1 G4:1 A4:1 G4:1 F4:1 E4:1
  D4:6
  A4:2 A4:1 Bb4:2 A4:1
  G4:2 G4:1 A4:2 G4:1
  F4:2 F4:1 G4:1 F4:1 E4:1
  D4:3 A3:3
  D4:2 F4:1 A4:2 D5:1
  C5:2 A4:1 G4:2 E4:1
  F4:1 E4:1 D4:1 E4:1 C4:1 E4:1
  D4:10
)
bass=(
  D2:3 A2:3  C2:3 G2:3  D2:3 A2:3  C2:3 G2:3
  D2:3 A2:3  C2:3 G2:3  F2:3 A2:3  D2:6
  F2:3 C3:3  C2:3 G2:3  Bb1:3 F2:3  A1:3 E2:3
  D2:3 A2:3  C2:3 G2:3  Bb1:3 A1:3  D2:10
)

# Renders a note list to a mono WAV: one sox effects chain per note, chains play one after another.
render_track() {
  local voice="$1" file="$2"
  shift 2
  local chains=() first=1 note name length seconds
  for note in "$@"; do
    name="${note%%:*}"
    length="${note##*:}"
    seconds="$(awk -v n="$length" -v e="$eighth" 'BEGIN { printf "%.3f", n * e }')"
    [ "$first" = 1 ] || chains+=(:)
    first=0
    # A short fade at both ends keeps note boundaries free of clicks.
    chains+=(synth "$seconds" "$voice" "%${semitone[$name]}" fade q 0.005 "$seconds" 0.04)
  done
  sox -R -n -r "$rate" -c 1 "$file" "${chains[@]}"
}

# A low thump on both beats of every bar, silence between them.
render_kick() {
  local file="$1" bars=16 chains=() bar beat
  for ((bar = 0; bar < bars; ++bar)); do
    for beat in 1 2; do
      [ ${#chains[@]} -eq 0 ] || chains+=(:)
      chains+=(synth 0.6 sine 90-40 fade q 0.002 0.6 0.5)
    done
  done
  chains+=(: synth 0.4 sine 90-40 fade q 0.002 0.4 0.35)
  sox -R -n -r "$rate" -c 1 "$file" "${chains[@]}"
}

render_track pluck "$work/melody.wav" "${melody[@]}"
render_track triangle "$work/bass.wav" "${bass[@]}"
render_kick "$work/kick.wav"

# Melody a little left, bass a little right, kick in the middle; a touch of room; fade at the end.
sox -R -M "$work/melody.wav" "$work/bass.wav" "$work/kick.wav" -c 2 "$work/mix.wav" \
  remix 1v0.62,2v0.30,3v0.35 1v0.38,2v0.52,3v0.35 \
  reverb 25 50 60 \
  fade t 0 20.0 1.5 \
  gain -n -1

lame --quiet -m j -b 128 "$work/mix.wav" "$out_dir/1918.mp3"
