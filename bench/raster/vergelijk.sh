#!/usr/bin/env bash
# Whole-process time of "kavelo omzetten" beside MuPDF's "mutool draw -c
# gray" and poppler's "pdftoppm -gray", rendering the same pages at the
# same pixel size as the rasteriser does (4 × the label's dots): a 100 ×
# 150 mm label at 203 dpi (799 × 1199 dots), an A4 page onto that label
# (812 × 1149 dots of it drawn) and 50 labels. Needs hyperfine, mutool and
# pdftoppm; peak memory of omzetten from /usr/bin/time.
#
#   bench/raster/vergelijk.sh [bouwmap]     (default build/release)
set -euo pipefail
cd "$(dirname "$0")/../.."
bouw="${1:-build/release}"
kavelo="$bouw/app/kavelo/kavelo"
bench="$bouw/bench/raster/kavelo_raster_bench"
for p in "$kavelo" "$bench"; do
  [ -x "$p" ] || { echo "vergelijk: $p ontbreekt; bouw eerst kavelo en kavelo_raster_bench" >&2; exit 1; }
done
for p in hyperfine mutool pdftoppm; do
  command -v "$p" >/dev/null || { echo "vergelijk: $p ontbreekt" >&2; exit 1; }
done

map=$(mktemp -d)
trap 'rm -rf "$map"' EXIT
"$bench" --schrijf "$map"

hyperfine -N -w 3 -r 20 \
  -n "omzetten label" "$kavelo omzetten --taal zpl $map/label.pdf" \
  -n "mutool label" "mutool draw -q -c gray -w 3196 -h 4796 -F pgm -o $map/m.pgm $map/label.pdf" \
  -n "pdftoppm label" "pdftoppm -gray -scale-to-x 3196 -scale-to-y 4796 $map/label.pdf $map/p" \
  -n "omzetten A4" "$kavelo omzetten --taal zpl $map/a4.pdf" \
  -n "mutool A4" "mutool draw -q -c gray -w 3248 -h 4596 -F pgm -o $map/m.pgm $map/a4.pdf" \
  -n "pdftoppm A4" "pdftoppm -gray -scale-to-x 3248 -scale-to-y 4596 $map/a4.pdf $map/p"
hyperfine -N -w 1 -r 5 \
  -n "omzetten 50 labels" "$kavelo omzetten --taal zpl $map/label50.pdf" \
  -n "mutool 50 labels" "mutool draw -q -c gray -w 3196 -h 4796 -F pgm -o $map/m%d.pgm $map/label50.pdf" \
  -n "pdftoppm 50 labels" "pdftoppm -gray -scale-to-x 3196 -scale-to-y 4796 $map/label50.pdf $map/p"
if [ -x /usr/bin/time ]; then
  /usr/bin/time -f "omzetten 50 labels: piekgeheugen %M KiB" "$kavelo" omzetten --taal zpl "$map/label50.pdf" >/dev/null
fi
