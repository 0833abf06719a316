#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Draws the window icon and the information sign with ImageMagick. Run once by hand; the PNGs
# are kept in the repository.
set -euo pipefail
cd "$(dirname "$0")"
convert -size 20x20 xc:none -fill '#1F4FC8' -draw 'circle 9.5,9.5 9.5,0.6' \
  -fill '#FFF6A8' -draw 'circle 9.5,5.2 9.5,3.6' -draw 'rectangle 8.2,8 10.8,15.5' \
  -draw 'rectangle 7,14.4 12,15.6' -draw 'rectangle 7,8 9,9' PNG32:info.png
convert -size 115x121 xc:'#E9E4D1' \
  -fill '#7A2E1E' -stroke '#4A1A10' -strokewidth 2 -draw 'roundrectangle 14,10 100,112 6,6' \
  -fill '#F4EEDC' -stroke none -draw 'rectangle 22,14 96,106' \
  -fill '#7A2E1E' -draw 'rectangle 14,10 24,112' \
  -fill '#C9A227' -draw 'rectangle 30,24 90,27' -draw 'rectangle 30,92 90,95' \
  -font /usr/share/fonts/truetype/liberation2/LiberationSerif-Bold.ttf -pointsize 56 \
  -fill '#225599' -gravity center -annotate +6+2 'Т' -type TrueColor PNG24:taliver.png
# The same sign at twice the size, for screens of double density.
convert -size 40x40 xc:none -fill '#1F4FC8' -draw 'circle 19.5,19.5 19.5,1.2' \
  -fill '#FFF6A8' -draw 'circle 19.5,10.5 19.5,7.3' -draw 'rectangle 16.6,16 22.4,31' \
  -draw 'rectangle 14,29 25,31.4' -draw 'rectangle 14,16 18,18' PNG32:info@2x.png
