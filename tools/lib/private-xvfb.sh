# Sourced by the scripts that run the game without a display of their own.
#
# start_private_xvfb: starts Xvfb on a display number it picks itself, exports DISPLAY for it and
# sets xvfb_pid; the caller stops the server when it is done. Without the glibc settings each
# presented frame goes through a large buffer that glibc maps and unmaps every time, which caps
# the game near 50 frames a second.
start_private_xvfb() {
  local display_file
  display_file=$(mktemp)
  GLIBC_TUNABLES=glibc.malloc.mmap_threshold=33554432:glibc.malloc.trim_threshold=268435456 \
    Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$display_file" 2>/dev/null &
  xvfb_pid=$!
  for _ in $(seq 100); do
    [ -s "$display_file" ] && break
    sleep 0.1
  done
  export DISPLAY=":$(head -n1 "$display_file")"
  rm -f "$display_file"
}
