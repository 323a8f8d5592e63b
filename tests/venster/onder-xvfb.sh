#!/bin/sh
# Runs a test program on a virtual display of its own (and, with --bus, on a
# session bus of its own). Without xvfb-run the test is skipped (status 77).
set -eu
bus=""
if [ "${1:-}" = "--bus" ]; then bus=1; shift; fi
if ! command -v xvfb-run >/dev/null 2>&1; then
  echo "overgeslagen: xvfb-run ontbreekt (pakket xvfb); deze proef heeft een beeldscherm nodig" >&2
  exit 77
fi
if [ -n "$bus" ] && ! command -v dbus-run-session >/dev/null 2>&1; then
  echo "overgeslagen: dbus-run-session ontbreekt (pakket dbus)" >&2
  exit 77
fi
if [ -n "$bus" ]; then
  exec xvfb-run -a -s "-screen 0 1024x768x24" dbus-run-session -- "$@"
fi
exec xvfb-run -a -s "-screen 0 1024x768x24" "$@"
