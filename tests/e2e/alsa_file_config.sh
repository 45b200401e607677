# Sourced by the end-to-end scripts. write_alsa_file_config CONF RAW writes an ALSA
# configuration whose default device records everything played into RAW (over a null device,
# so playback runs as fast as the player renders).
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
