#!/usr/bin/env bash
# Runs a Windows test program under the harness's Wine with a sound device that writes what it
# plays to a file (ALSA's file plugin, found through a private HOME), and a one-second 440 Hz
# MP3 made by lame for the program to use.
#   with-sound-sink.sh CASE WINE-RUN PROGRAM [ARGS...]
set -euo pipefail
case_name=$1 wine_run=$2; shift 2
work=$(mktemp -d /tmp/vantor-sound.XXXXXX)
trap 'rm -rf "$work"' EXIT
cat >"$work/.asoundrc" <<ASOUND
pcm.!default { type file slave.pcm "null" file "$work/sink.raw" format "raw" }
ctl.!default { type hw card 0 }
ASOUND
/usr/bin/python3 - "$work/tone.wav" <<'PY'
import math, struct, sys, wave
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(1); w.setsampwidth(2); w.setframerate(44100)
    w.writeframes(b"".join(struct.pack("<h", int(16383 * math.sin(2 * math.pi * 440 * i / 44100))) for i in range(44100)))
PY
lame --quiet -b 128 "$work/tone.wav" "$work/tone.mp3"
export VANTOR_WINE_HOME=$work VANTOR_SOUND_SINK=$work/sink.raw VANTOR_SOUND_MP3=$work/tone.mp3 VANTOR_SOUND_CASE=$case_name
"$wine_run" "$@"
