#!/usr/bin/env bash
# run_fuzzer.sh FUZZER DICTIONARY SECONDS SEED_DIR...: runs a libFuzzer target for SECONDS from a
# fresh corpus seeded with the files of each SEED_DIR (the project's songs, small texts). A crash, a leak, a
# sanitizer report or an abort fails the run; the input that caused it is kept next to the
# fuzzer (crash-*, leak-*, timeout-*, oom-*) and its bytes are printed in hex.
set -u
fuzzer=$1 dictionary=$2 seconds=$3
shift 3
name=$(basename "$fuzzer")
work="$(dirname "$fuzzer")/$name.run"
rm -rf "$work"
mkdir -p "$work/corpus" "$work/artifacts"
for seeds in "$@"; do
  cp "$seeds"/*.song "$seeds"/*.txt "$work/corpus/" 2>/dev/null
done
if [ -z "$(ls -A "$work/corpus")" ]; then echo "no seeds in $*"; exit 1; fi

# Streams of every capacity filled need about a megabyte; 16 KiB inputs stay far inside the
# memory limit while reaching every section.
"$fuzzer" "$work/corpus" -dict="$dictionary" -max_total_time="$seconds" -max_len=16384 \
  -rss_limit_mb=2048 -timeout=30 -print_final_stats=1 -artifact_prefix="$work/artifacts/" \
  > "$work/log.txt" 2>&1
status=$?
tail -n 12 "$work/log.txt"
if [ "$status" -ne 0 ]; then
  for found in "$work"/artifacts/*; do
    [ -f "$found" ] || continue
    echo "input that failed: $found"
    od -A d -t x1 "$found" | head -40
  done
fi
exit $status
