#!/usr/bin/env bash
# The Windows player under Wine: its wave output goes through Wine's ALSA driver into ALSA's
# file plugin over a null device. The recording must be `trellis render --raw` of the same
# song (also run under Wine) as pcm_gaps accepts it: with --exact no zero run may be inserted
# before a block, otherwise those found are reported. The player prints only its banner, with
# Windows line ends, writes nothing to stderr and exits 0.
# Usage: wine_playback.sh WINE_RUN PLAYER.exe TRELLIS.exe SONG PCM_GAPS.exe [--exact]
set -u
. "$(dirname "$0")/common.sh"
wine_run=$1 player=$2 trellis=$3 song=$4 pcm_gaps=$5 exact=${6:-}

command -v wine > /dev/null || missing_tool "wine"
if ! [ -e /usr/lib/i386-linux-gnu/libasound.so.2 ]; then missing_tool "libasound2:i386"; fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

write_alsa_file_config "$work/asound.conf" "$work/played.raw"

"$wine_run" "$trellis" render "$song" --raw -o "$work/expected.raw" || { echo "trellis render failed"; exit 1; }

ALSA_CONFIG_PATH="$work/asound.conf" timeout 600 "$wine_run" "$player" > "$work/out.txt" 2> "$work/err.txt"
status=$?

fail=0
if [ "$status" -ne 0 ]; then echo "player exited with $status"; fail=1; fi
printf '\r\n Quenvale\r\n Tessiro and Hollvard / Brannock\r\n Mirefest\r\n\r\n' > "$work/banner.txt"
if ! cmp -s "$work/banner.txt" "$work/out.txt"; then
  echo "stdout is not exactly the banner:"; od -c "$work/out.txt" | head -20; fail=1
fi
if [ -s "$work/err.txt" ]; then echo "player wrote to stderr:"; head -20 "$work/err.txt"; fail=1; fi
if [ ! -f "$work/played.raw" ]; then
  echo "nothing was played"; fail=1
elif ! "$wine_run" "$pcm_gaps" $exact "$work/expected.raw" "$work/played.raw"; then
  echo "played $(stat -c %s "$work/played.raw") bytes, rendered $(stat -c %s "$work/expected.raw")"; fail=1
fi
exit $fail
