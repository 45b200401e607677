#!/usr/bin/env bash
# Prints the size of each player program given, as built and stripped (a copy is stripped),
# and the shared libraries it needs. Windows programs (.exe) are stripped with MinGW-w64's strip.
# Usage: player_size.sh PROGRAM...
set -euo pipefail

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for program in "$@"; do
  if [ ! -f "$program" ]; then
    echo "player_size.sh: $program does not exist" >&2
    exit 1
  fi
  stripped="$work/$(basename "$program")"
  case "$program" in
    *.exe)
      i686-w64-mingw32-strip -o "$stripped" "$program"
      needs=$(i686-w64-mingw32-objdump -p "$program" | sed -n 's/^[[:space:]]*DLL Name: //p' | paste -sd ' ')
      ;;
    *)
      strip -o "$stripped" "$program"
      needs=$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | paste -sd ' ')
      ;;
  esac
  built=$(stat -c %s "$program")
  small=$(stat -c %s "$stripped")
  printf '%s: %d bytes stripped (%s KiB), %d as built\n' "$program" "$small" \
    "$(awk -v bytes="$small" 'BEGIN { printf "%.1f", bytes / 1024 }')" "$built"
  printf '  needs: %s\n' "${needs:-nothing}"
done
