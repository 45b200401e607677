#!/usr/bin/env bash
# Plays the player's embedded song into ALSA's file plugin (over a null device, so it runs as
# fast as it can render) and requires the written PCM to equal `trellis render` of the same
# song byte for byte.
# Usage: alsa_file_capture.sh PLAYER TRELLIS SONG
# Skips (exit 77) when ALSA's library is not installed, unless TRELLIS_REQUIRE_E2E is set.
set -u
. "$(dirname "$0")/common.sh"
player=$1 trellis=$2 song=$3

if ! ldconfig -p 2>/dev/null | grep -q 'libasound\.so\.2 '; then
  missing_tool "libasound.so.2"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

write_alsa_file_config "$work/asound.conf" "$work/played.raw"

"$trellis" render "$song" --raw -o "$work/expected.raw" || { echo "trellis render failed"; exit 1; }

ALSA_CONFIG_PATH="$work/asound.conf" timeout 300 "$player" > "$work/out.txt" 2> "$work/err.txt"
status=$?

fail=0
if [ "$status" -ne 0 ]; then echo "player exited with $status"; fail=1; fi
printf '\n Quenvale\n Tessiro and Hollvard / Brannock\n Mirefest\n\n' > "$work/banner.txt"
if ! cmp -s "$work/banner.txt" "$work/out.txt"; then echo "stdout is not exactly the banner"; fail=1; fi
if [ -s "$work/err.txt" ]; then echo "player wrote to stderr:"; head -20 "$work/err.txt"; fail=1; fi
if [ ! -f "$work/played.raw" ]; then
  echo "nothing was played"; fail=1
elif ! cmp "$work/expected.raw" "$work/played.raw"; then
  echo "played $(stat -c %s "$work/played.raw") bytes, expected $(stat -c %s "$work/expected.raw")"; fail=1
fi
exit $fail
