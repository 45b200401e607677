# Sourced by the end-to-end scripts.

# missing_tool WHAT: a tool the test needs is not installed. Skipped (exit 77) on a developer's
# machine; a failure where TRELLIS_REQUIRE_E2E is set (CI installs everything these tests need,
# so a missing tool there is a broken install step, not a reason to skip).
missing_tool() {
  if [ -n "${TRELLIS_REQUIRE_E2E:-}" ]; then
    echo "FAIL: $1 is not installed, and TRELLIS_REQUIRE_E2E is set"; exit 1
  fi
  echo "SKIP: $1 is not installed"; exit 77
}

# write_alsa_file_config CONF RAW writes an ALSA configuration whose default device records
# everything played into RAW (over a null device, so playback runs as fast as the player
# renders).
write_alsa_file_config() {
  cat > "$1" <<ALSA
pcm.!default {
  type file
  slave { pcm { type null } }
  file "$2"
  format "raw"
}
ALSA
}
