#!/usr/bin/env bash
# Figures of the window page against the real program (release build), in
# headless Chromium: the first render after a load, the delay from a change
# in the service to the page, and the processor time of the idle background
# process without and with 20 live streams. KAVELO_METING_S sets the length
# of each idle measurement (default 30 s).
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --preset release >/dev/null
cmake --build build/release --target kavelo proefwinkel proefprinter
b=build/release
KAVELO=$b/app/kavelo/kavelo \
PROEFWINKEL=$b/tools/proefwinkel/proefwinkel \
PROEFPRINTER=$b/tools/proefprinter/proefprinter \
  exec node --test bench/web/metingen.js
