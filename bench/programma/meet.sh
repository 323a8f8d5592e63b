#!/usr/bin/env bash
# Measures the running program (release build) paired with two test shops:
# idle CPU and memory, job latency and start time. Arguments go to
# kavelo-meet (for example: -stil 60 -keer 10 -starts 5).
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --preset release >/dev/null
cmake --build build/release --target kavelo kavelo-meet
exec build/release/bench/programma/kavelo-meet -programma build/release/app/kavelo/kavelo "$@"
