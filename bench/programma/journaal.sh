#!/usr/bin/env bash
# Measures the running program (release build) on journals of 0, 10 000 and
# 100 000 finished records: RSS at start, after pairing and after 100
# snapshots, idle CPU with the tray's refresh running, api/stand over HTTP,
# restart to the first poll and the journal's opening. Arguments go to
# kavelo-meet-journaal (for example: -stil 60 -aantallen 0,10000,100000).
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --preset release >/dev/null
cmake --build build/release --target kavelo kavelo-meet-journaal
exec build/release/bench/programma/kavelo-meet-journaal -programma build/release/app/kavelo/kavelo "$@"
