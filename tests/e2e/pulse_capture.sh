#!/usr/bin/env bash
# Plays a song with the real player binary through ALSA's pulse plugin into a PulseAudio null
# sink, records the sink's monitor, and requires the recorded sound to equal `trellis render`
# of the same song sample for sample, at the pace of real playback.
# With LONG_SONG it also plays that song with `trellis play`, stops it with Ctrl-C (SIGINT)
# after a moment and requires a quick exit with status 130 and the beginning of the song heard.
# Usage: pulse_capture.sh PLAYER TRELLIS SONG PCM_COMPARE [LONG_SONG]
# Skips (exit 77) when PulseAudio, parec or ALSA's pulse plugin is not installed, unless
# TRELLIS_REQUIRE_E2E is set.
set -u
. "$(dirname "$0")/common.sh"
player=$1 trellis=$2 song=$3 pcm_compare=$4 long_song=${5:-}

for tool in pulseaudio parec pactl; do
  command -v "$tool" >/dev/null 2>&1 || missing_tool "$tool"
done
if ! compgen -G "/usr/lib/*/alsa-lib/libasound_module_pcm_pulse.so" >/dev/null; then
  missing_tool "ALSA's pulse plugin (libasound2-plugins)"
fi

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  rm -rf "$work"
}
trap cleanup EXIT

# A private PulseAudio: its own runtime, state and config directories, one null sink at the
# player's format, reachable only through its own socket. It runs as a normal (per-user)
# instance, also as root, where it only warns.
mkdir -m 700 "$work/run" "$work/home"
export HOME="$work/home" XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/home/config"
export PULSE_RUNTIME_PATH="$work/run/pulse" PULSE_STATE_PATH="$work/home/state"
export PULSE_SERVER="unix:$work/native"
cat > "$work/server.pa" <<PA
load-module module-native-protocol-unix auth-anonymous=1 socket=$work/native
load-module module-null-sink sink_name=trellis_null rate=44100 channels=2 format=s16le norewinds=1
set-default-sink trellis_null
PA
pulseaudio -n -F "$work/server.pa" --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
  --log-target=file:"$work/pulse.log" &
pids+=($!)
for _ in $(seq 100); do
  pactl info >/dev/null 2>&1 && break
  sleep 0.1
done
if ! pactl info >/dev/null 2>&1; then
  echo "PulseAudio did not start:"; cat "$work/pulse.log"; exit 1
fi

# ALSA's default device is the pulse plugin; nothing else is configured.
cat > "$work/asound.conf" <<'ALSA'
pcm.!default { type pulse }
ctl.!default { type pulse }
ALSA

"$trellis" render "$song" --raw -o "$work/expected.raw" || { echo "trellis render failed"; exit 1; }
expected_bytes=$(stat -c %s "$work/expected.raw")

parec --raw --latency-msec=20 --format=s16le --rate=44100 --channels=2 -d trellis_null.monitor \
  > "$work/captured.raw" 2> "$work/parec.log" &
parec_pid=$!
pids+=($parec_pid)
sleep 0.5

start=$(date +%s%N)
ALSA_CONFIG_PATH="$work/asound.conf" timeout 120 "$player" > "$work/out.txt" 2> "$work/err.txt"
status=$?
elapsed_ms=$(( ($(date +%s%N) - start) / 1000000 ))
sleep 0.5
kill "$parec_pid" 2>/dev/null
wait "$parec_pid" 2>/dev/null

fail=0
if [ "$status" -ne 0 ]; then echo "player exited with $status"; fail=1; fi
printf '\n Quenvale\n Tessiro and Hollvard / Brannock\n Mirefest\n\n' > "$work/banner.txt"
if ! cmp -s "$work/banner.txt" "$work/out.txt"; then echo "stdout is not exactly the banner"; fail=1; fi
if [ -s "$work/err.txt" ]; then echo "player wrote to stderr:"; head -20 "$work/err.txt"; fail=1; fi

"$pcm_compare" "$work/expected.raw" "$work/captured.raw" || fail=1

# Pacing: the sound cannot have been played faster than real time, and the player ends within
# about a second of the end of the sound (its end wait polls once a second).
length_ms=$(( expected_bytes * 1000 / 176400 ))
echo "song ${length_ms} ms, player ran ${elapsed_ms} ms"
if [ "$elapsed_ms" -lt $(( length_ms * 95 / 100 )) ]; then echo "finished faster than real time"; fail=1; fi
if [ "$elapsed_ms" -gt $(( length_ms * 110 / 100 + 1500 )) ]; then echo "ran too long after the sound"; fail=1; fi

if [ -n "$long_song" ]; then
  "$trellis" render "$long_song" --raw -o "$work/long.raw" || { echo "trellis render failed"; exit 1; }
  parec --raw --latency-msec=20 --format=s16le --rate=44100 --channels=2 -d trellis_null.monitor \
    > "$work/interrupted.raw" 2>> "$work/parec.log" &
  parec_pid=$!
  pids+=($parec_pid)
  sleep 0.5
  # A background job starts with Ctrl-C ignored, and trellis keeps it so: restore it first.
  ALSA_CONFIG_PATH="$work/asound.conf" env --default-signal=INT "$trellis" play "$long_song" \
    > "$work/play_out.txt" 2> "$work/play_err.txt" &
  play_pid=$!
  pids+=($play_pid)
  sleep 1.5
  start=$(date +%s%N)
  kill -INT "$play_pid"
  wait "$play_pid"
  status=$?
  stop_ms=$(( ($(date +%s%N) - start) / 1000000 ))
  sleep 0.5
  kill "$parec_pid" 2>/dev/null
  wait "$parec_pid" 2>/dev/null
  echo "trellis play stopped ${stop_ms} ms after Ctrl-C"
  if [ "$status" -ne 130 ]; then echo "trellis play exited with $status after Ctrl-C, expected 130"; fail=1; fi
  if [ "$stop_ms" -gt 3000 ]; then echo "trellis play took too long to stop"; fail=1; fi
  if [ -s "$work/play_err.txt" ]; then echo "trellis play wrote to stderr:"; head "$work/play_err.txt"; fail=1; fi
  "$pcm_compare" --prefix "$work/long.raw" "$work/interrupted.raw" || fail=1
fi

if [ "$fail" -ne 0 ]; then echo "--- pulse log"; tail -20 "$work/pulse.log"; fi
exit $fail
