#!/bin/sh
# on_virtual_display.sh WIDTHxHEIGHT DPI COMMAND...
# Runs the command on a private virtual X display (Xvfb) of that screen, on
# Qt's X11 platform. Exits 77, which the test entry counts as skipped, when no
# display can be started.
set -u
screen=$1 dpi=$2
shift 2
if ! command -v Xvfb >/dev/null 2>&1; then
  echo "skipped: Xvfb is not installed (Debian package xvfb)"
  exit 77
fi
dir=$(mktemp -d)
# Xvfb picks a free display number itself and writes it to descriptor 3.
# Without RandR, Qt takes the screen's millimetres from the core protocol,
# which -dpi sets; Xvfb's RandR output reports 0 mm, and Qt then assumes
# 96 dpi whatever the screen.
Xvfb -displayfd 3 -nolisten tcp -extension RANDR -screen 0 "${screen}x24" -dpi "$dpi" 3>"$dir/display" 2>"$dir/log" &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -rf "$dir"' EXIT
tries=0
until grep -q '^[0-9]' "$dir/display" 2>/dev/null; do
  tries=$((tries + 1))
  if [ "$tries" -gt 100 ] || ! kill -0 "$server" 2>/dev/null; then
    echo "skipped: Xvfb did not start"
    cat "$dir/log"
    exit 77
  fi
  sleep 0.1
done
DISPLAY=:$(head -n1 "$dir/display") QT_QPA_PLATFORM=xcb "$@"
