#!/usr/bin/env bash
# Draws the program's ten images and the desktop icon's sizes with ImageMagick; run it after
# changing a picture and commit the PNGs.
set -euo pipefail
out="$(cd "$(dirname "$0")/.." && pwd)/images"
mkdir -p "$out"
bg=(-size 128x128 xc:none)
round() { echo "roundrectangle 6,6 121,121 22,22"; }

# Generate: a die showing five pips on a warm tile.
convert "${bg[@]}" -fill '#d9822b' -draw "$(round)" -fill white \
    -draw "circle 38,38 48,38" -draw "circle 90,38 100,38" -draw "circle 64,64 74,64" \
    -draw "circle 38,90 48,90" -draw "circle 90,90 100,90" "$out/generate.png"
# Import: an arrow going down into a tray.
convert "${bg[@]}" -fill '#2b7bd9' -draw "$(round)" -fill white \
    -draw "polygon 52,20 76,20 76,60 96,60 64,94 32,60 52,60" \
    -draw "rectangle 24,100 104,108" "$out/import.png"
# Open: a folder.
convert "${bg[@]}" -fill '#e0b43a' -draw "polygon 10,30 50,30 60,42 118,42 118,110 10,110" \
    -fill '#f3cf5c' -draw "polygon 10,56 118,56 108,110 10,110" "$out/open.png"
# Save: a floppy disk.
convert "${bg[@]}" -fill '#3a4a6b' -draw "polygon 14,14 100,14 114,28 114,114 14,114" \
    -fill '#e8ecf2' -draw "rectangle 30,14 90,50" -fill '#3a4a6b' -draw "rectangle 70,20 82,44" \
    -fill white -draw "rectangle 28,70 100,108" "$out/save.png"
# New: a blank page with a folded corner and a plus.
convert "${bg[@]}" -fill white -stroke '#555555' -strokewidth 4 \
    -draw "polygon 24,10 82,10 104,32 104,118 24,118" -fill '#cccccc' -draw "polygon 82,10 82,32 104,32" \
    -stroke '#2b9a3e' -strokewidth 10 -draw "line 64,52 64,96" -draw "line 42,74 86,74" "$out/new.png"
# Window icon: a keyboard octave under a bell curve.
convert "${bg[@]}" -fill '#20242c' -draw "$(round)" -fill white \
    -draw "rectangle 18,70 36,110" -draw "rectangle 40,70 58,110" -draw "rectangle 62,70 80,110" \
    -draw "rectangle 84,70 102,110" -fill none -stroke '#d9822b' -strokewidth 6 \
    -draw "bezier 14,60 50,60 52,14 64,14" -draw "bezier 64,14 76,14 78,60 114,60" "$out/kel_icon.png"
# About logo: the name on a dark band.
convert -size 100x58 xc:'#20242c' -fill '#d9822b' -draw "rectangle 0,48 100,58" \
    -fill white -font DejaVu-Sans-Bold -pointsize 30 -gravity center -annotate +0-4 'KEL' "$out/kel.png"
# Random modes, 64 x 64.
mode=(-size 64x64 xc:none -fill '#f4f4f4' -stroke '#444444' -strokewidth 2 -draw "roundrectangle 2,2 61,61 8,8")
convert "${mode[@]}" -fill '#2b7bd9' -stroke none -draw "rectangle 12,20 52,50" "$out/uniform.png"
convert "${mode[@]}" -fill none -stroke '#d9822b' -strokewidth 4 \
    -draw "bezier 6,52 24,52 24,10 32,10" -draw "bezier 32,10 40,10 40,52 58,52" "$out/normal.png"
convert "${mode[@]}" -fill none -stroke '#2b9a3e' -strokewidth 5 -draw "line 8,32 56,32" "$out/constant.png"
# The desktop's icon in every size the icon theme asks for: the window icon drawn again at 256
# pixels (every coordinate doubled), the smaller ones scaled down from it, 128 the window icon.
mkdir -p "$out/icons"
convert -size 256x256 xc:none -fill '#20242c' -draw "roundrectangle 12,12 242,242 44,44" -fill white \
    -draw "rectangle 36,140 72,220" -draw "rectangle 80,140 116,220" -draw "rectangle 124,140 160,220" \
    -draw "rectangle 168,140 204,220" -fill none -stroke '#d9822b' -strokewidth 12 \
    -draw "bezier 28,120 100,120 104,28 128,28" -draw "bezier 128,28 152,28 156,120 228,120" \
    "$out/icons/olvanteramiskorpelun-256.png"
for size in 16 32 48 64; do
    convert "$out/icons/olvanteramiskorpelun-256.png" -resize ${size}x${size} \
        "$out/icons/olvanteramiskorpelun-$size.png"
done
cp "$out/kel_icon.png" "$out/icons/olvanteramiskorpelun-128.png"
mogrify -depth 8 "$out"/*.png "$out"/icons/*.png
