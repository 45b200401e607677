#!/usr/bin/env bash
# Renders SONG with the normal build's engine and with the small player's, and requires the
# same digest of the PCM from both.
# Usage: same_digest.sh NORMAL SMALL SONG [RUNNER...]   (RUNNER: how to run a program, e.g. Wine)
set -u
normal=$1 small=$2 song=$3
shift 3

want=$("$@" "$normal" "$song") || { echo "the normal build failed on $song"; exit 1; }
got=$("$@" "$small" "$song") || { echo "the small build failed on $song"; exit 1; }
if [ "$got" != "$want" ]; then
  echo "$song: the small build rendered other PCM (digest $got, the normal build's $want)"
  exit 1
fi
echo "$song: $got from both builds"
