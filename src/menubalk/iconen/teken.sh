#!/bin/sh
# Draws the tray icons (32 x 32 PNG with transparency) with ImageMagick.
# The PNGs are committed; run this only to change them. The symbolic icons
# of the tray (kavelo-*-symbolic.svg) are written by hand.
set -eu
cd "$(dirname "$0")"
vast="-strip -define png:exclude-chunks=date,time"
merk() {  # colour, file
  convert -size 32x32 xc:none -fill none -stroke "$1" -strokewidth 3 -draw "roundrectangle 5,7 26,25 4,4" \
    -stroke none -fill "$1" -draw "rectangle 10,13 21,15" -draw "rectangle 10,18 17,20" $vast PNG32:"$2"
}
merk black gewoon-licht.png
merk white gewoon-donker.png
convert gewoon-licht.png -fill '#e0952a' -draw "circle 25,25 25,18" $vast PNG32:aandacht-licht.png
convert gewoon-donker.png -fill '#e0952a' -draw "circle 25,25 25,18" $vast PNG32:aandacht-donker.png
convert -size 32x32 xc:none -fill '#d03b3b' -draw "circle 16,16 16,8" $vast PNG32:rode-stip.png
convert -size 32x32 xc:none -fill '#e0952a' -draw "circle 16,16 16,8" $vast PNG32:oranje-stip.png
