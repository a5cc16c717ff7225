#!/usr/bin/env bash
# Runs a command on a private Xvfb display. The server runs in its own session,
# so Ctrl+C reaches only the program, which then shuts down normally and saves
# its settings while the display is still there.
set -u
n=90
while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
setsid Xvfb ":$n" -screen 0 1920x1200x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null' EXIT
for _ in $(seq 1 100); do
  xdpyinfo -display ":$n" >/dev/null 2>&1 && break
  sleep 0.1
done
echo "Display :$n (Xvfb)."
DISPLAY=":$n" "$@"
