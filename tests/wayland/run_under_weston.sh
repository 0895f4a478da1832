#!/bin/sh
# Runs a test program as a Wayland client of a compositor of its own: weston
# on its headless backend, in a private runtime folder.
#
#   run_under_weston.sh PROGRAM [ARGUMENTS...]
#
# Exits with the program's status, or 77 (skipped) where weston is missing
# or does not start.
set -u

if ! command -v weston >/dev/null; then
  echo "weston is not installed: the run under Wayland is skipped"
  exit 77
fi
runtime=$(mktemp -d) || exit 1
chmod 700 "$runtime"
socket=wayland-quorin-test

# The pixman renderer draws the screen, so that screenshots show it, and
# --debug lets a client take them (weston-screenshooter).
XDG_RUNTIME_DIR=$runtime weston --backend=headless-backend.so --use-pixman --debug \
  --socket="$socket" --idle-time=0 --log="$runtime/weston.log" 2>/dev/null &
weston=$!
stop() {
  kill "$weston" 2>/dev/null
  wait "$weston" 2>/dev/null
  rm -rf "$runtime"
}

tries=0
while [ ! -S "$runtime/$socket" ]; do
  tries=$((tries + 1))
  if [ "$tries" -gt 100 ] || ! kill -0 "$weston" 2>/dev/null; then
    echo "weston did not start: the run under Wayland is skipped"
    tail -5 "$runtime/weston.log" 2>/dev/null
    stop
    exit 77
  fi
  sleep 0.1
done

# Qt 6.4 crashes in its text input code under a compositor without a seat
# unless input methods are off.
env -u DISPLAY XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY="$socket" QT_QPA_PLATFORM=wayland \
  QT_IM_MODULE=none "$@"
status=$?
stop
exit $status
