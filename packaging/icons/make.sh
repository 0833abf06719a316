#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes the hicolor theme icons from the window icon with ImageMagick: the icon is centred on a
# square of its own background colour and scaled. Run by hand after the window icon changes;
# the PNGs are kept in the repository.
set -euo pipefail
cd "$(dirname "$0")"
source=../../face/icons/taliver.png
for size in 48 64 128 256; do
  mkdir -p "hicolor/${size}x${size}/apps"
  convert "$source" -background '#E9E4D1' -gravity center -extent 121x121 \
    -filter Lanczos -resize "${size}x${size}" -strip PNG24:"hicolor/${size}x${size}/apps/taliver.png"
done
