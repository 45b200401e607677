#!/usr/bin/env bash
# With no usable audio output the player prints its banner and nothing else, exits 0, and
# does so quickly. ALSA is pointed at a configuration that defines no "default" device.
# Usage: no_audio_device.sh PLAYER
set -u
player=$1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

: > "$work/empty.conf"
printf '\n Quenvale\n Tessiro and Hollvard / Brannock\n Mirefest\n\n' > "$work/banner.txt"

start=$(date +%s%N)
ALSA_CONFIG_PATH="$work/empty.conf" timeout 20 "$player" > "$work/out.txt" 2> "$work/err.txt"
status=$?
elapsed_ms=$(( ($(date +%s%N) - start) / 1000000 ))

fail=0
if [ "$status" -ne 0 ]; then echo "exit status $status, expected 0"; fail=1; fi
if ! cmp -s "$work/banner.txt" "$work/out.txt"; then
  echo "stdout is not exactly the banner:"; od -c "$work/out.txt" | head -20; fail=1
fi
if [ -s "$work/err.txt" ]; then echo "stderr is not empty:"; head -20 "$work/err.txt"; fail=1; fi
if [ "$elapsed_ms" -gt 5000 ]; then echo "took ${elapsed_ms} ms without a device"; fail=1; fi
exit $fail
