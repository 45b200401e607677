#!/usr/bin/env bash
# trellis play from the outside: its arguments and exit codes, a missing audio output, and
# playback into ALSA's file plugin that must equal `trellis render` byte for byte.
# Usage: play_command.sh TRELLIS SONG
set -u
. "$(dirname "$0")/common.sh"
trellis=$1 song=$2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0

# args | expected status | what must appear on stderr ('' for nothing in particular)
cases=(
  "--help|0|"
  "-h|0|"
  "|2|SONG is required"
  "$song $song|2|unexpected argument"
  "--loud $song|2|unknown option"
  "--from 9 $song|2|order entries are 0..1"
  "--from x $song|2|--from"
  "$work/missing.song|1|missing.song"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r args want message <<< "$entry"
  # shellcheck disable=SC2086
  ALSA_CONFIG_PATH=/dev/null "$trellis" play $args > "$work/out.txt" 2> "$work/err.txt"
  got=$?
  if [ "$got" -ne "$want" ]; then echo "trellis play $args: exit $got, expected $want"; fail=1; fi
  if [ -n "$message" ] && ! grep -q -- "$message" "$work/err.txt"; then
    echo "trellis play $args: stderr lacks '$message':"; cat "$work/err.txt"; fail=1
  fi
done
if ! "$trellis" play --help | grep -q '^usage: trellis play'; then echo "--help does not print the usage"; fail=1; fi

# No default device: a clear refusal, status 1.
: > "$work/empty.conf"
ALSA_CONFIG_PATH="$work/empty.conf" timeout 20 "$trellis" play "$song" > "$work/out.txt" 2> "$work/err.txt"
got=$?
if [ "$got" -ne 1 ] || ! grep -q "cannot open the default audio output" "$work/err.txt"; then
  echo "without a device: exit $got, stderr:"; cat "$work/err.txt"; fail=1
fi

if ldconfig -p 2>/dev/null | grep -q 'libasound\.so\.2 '; then
  write_alsa_file_config "$work/asound.conf" "$work/played.raw"
  "$trellis" render "$song" --raw -o "$work/expected.raw" || { echo "trellis render failed"; exit 1; }
  # stdout is not a terminal here, so no progress line may appear.
  ALSA_CONFIG_PATH="$work/asound.conf" timeout 120 "$trellis" play "$song" > "$work/out.txt" 2> "$work/err.txt"
  got=$?
  if [ "$got" -ne 0 ]; then echo "play: exit $got"; cat "$work/err.txt"; fail=1; fi
  if [ -s "$work/out.txt" ] || [ -s "$work/err.txt" ]; then echo "play printed something off a terminal"; fail=1; fi
  if ! cmp "$work/expected.raw" "$work/played.raw"; then echo "played sound differs from the render"; fail=1; fi
  # Starting at the second order entry plays what render writes from there.
  "$trellis" render "$song" --raw --from 1 -o "$work/expected-from.raw" || { echo "trellis render --from failed"; exit 1; }
  write_alsa_file_config "$work/asound.conf" "$work/played-from.raw"
  ALSA_CONFIG_PATH="$work/asound.conf" timeout 120 "$trellis" play --from 1 "$song" > "$work/out.txt" 2> "$work/err.txt"
  got=$?
  if [ "$got" -ne 0 ]; then echo "play --from 1: exit $got"; cat "$work/err.txt"; fail=1; fi
  if ! cmp "$work/expected-from.raw" "$work/played-from.raw"; then echo "play --from 1 differs from render --from 1"; fail=1; fi
elif [ -n "${TRELLIS_REQUIRE_E2E:-}" ]; then
  echo "FAIL: libasound.so.2 is not installed, and TRELLIS_REQUIRE_E2E is set"; fail=1
fi
exit $fail
