#!/usr/bin/env bash
# Runs a 32-bit Windows program under Wine, quietly, in a 32-bit prefix of its own that is
# created on first use. Without audio through PulseAudio, Wine's ALSA driver plays to ALSA's
# default device (ALSA_CONFIG_PATH chooses it); Mono and Gecko are never offered.
# Usage: wine_run.sh PROGRAM.exe [ARGS...]
set -eu
export WINEARCH=win32
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winepulse.drv=d"
export WINEPREFIX=${TRELLIS_WINEPREFIX:-${XDG_CACHE_HOME:-${HOME:-/tmp}/.cache}/trellis-wine32}

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  # Several builds or tests may start at once: one of them creates the prefix.
  exec 9> "$WINEPREFIX.lock"
  flock 9
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    # Its own ALSA configuration must not decide whether the prefix can be created.
    env -u ALSA_CONFIG_PATH wineboot -i > /dev/null 2>&1
    wineserver -w
  fi
  exec 9>&-
fi
exec wine "$@"
