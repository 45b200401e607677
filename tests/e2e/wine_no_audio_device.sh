#!/usr/bin/env bash
# The Windows player under Wine with no usable audio output (ALSA's default device is a card
# that does not exist): it prints its banner, with Windows line ends, and nothing else, and
# exits 0.
# Usage: wine_no_audio_device.sh WINE_RUN PLAYER.exe
set -u
. "$(dirname "$0")/common.sh"
wine_run=$1 player=$2

command -v wine > /dev/null || missing_tool "wine"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo 'pcm.!default { type hw card 99 }' > "$work/asound.conf"
printf '\r\n Quenvale\r\n Tessiro and Hollvard / Brannock\r\n Mirefest\r\n\r\n' > "$work/banner.txt"

ALSA_CONFIG_PATH="$work/asound.conf" timeout 120 "$wine_run" "$player" > "$work/out.txt" 2> "$work/err.txt"
status=$?

fail=0
if [ "$status" -ne 0 ]; then echo "exit status $status, expected 0"; fail=1; fi
if ! cmp -s "$work/banner.txt" "$work/out.txt"; then
  echo "stdout is not exactly the banner:"; od -c "$work/out.txt" | head -20; fail=1
fi
if [ -s "$work/err.txt" ]; then echo "stderr is not empty:"; head -20 "$work/err.txt"; fail=1; fi
exit $fail
