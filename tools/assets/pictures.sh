#!/usr/bin/env bash
# Writes the overlay's pictures into <assets directory>/textures with ImageMagick: the bitmap font,
# the two health-bar pictures and the win picture; and the menu icon into <assets directory>/icons.
# All are RGBA PNGs without date chunks.
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 <assets directory>" >&2
  exit 2
fi
out_dir="$1/textures"
mkdir -p "$out_dir"

font=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
# -strip drops comments and profiles; the date chunks would differ on every run.
png_options=(-strip -define png:exclude-chunks=date,time)

# The font atlas: 92 cells of 64 x 64 in one row, '!' (code 33) first. The overlay's glyph quad
# for character g = code - 33 samples u from (g - g/48) / 92 to (g + 1 - g/48) / 92, a window
# that drifts left by 1/48 of a cell per glyph; each glyph is centred in its own window, which
# starts at 64 * (g - g/48) = 188 * g / 3 pixels.
cells=92
cell=64
atlas=(-size "$((cells * cell))x${cell}" xc:none)
for ((g = 0; g < cells; ++g)); do
  character="$(printf "\\$(printf '%03o' $((33 + g)))")"
  # -annotate reads % and \ as escapes and a leading @ as a file name.
  case "$character" in
    %) text='%%' ;;
    \\) text='\\' ;;
    @) text='\@' ;;
    *) text="$character" ;;
  esac
  left=$(((376 * g + 3) / 6))  # round(188 * g / 3)
  atlas+=(
    \( -size "${cell}x${cell}" xc:none -font "$font" -pointsize 50 -fill white
       -gravity center -annotate +0+0 "$text" \)
    -gravity NorthWest -geometry "+${left}+0" -composite
  )
done
convert "${atlas[@]}" "${png_options[@]}" "PNG32:$out_dir/64px_arial_black_bitmap_font_no_offset.png"

# The health bar: the frame is a dark rim 5 pixels wide around a transparent middle; the fill is
# light grey shading (the overlay tints it with the health colour) that leaves the rim transparent,
# so with an alpha test neither hides the other whichever is drawn last.
bar_width=512
bar_height=32
rim=5
convert -size "${bar_width}x${bar_height}" xc:none \
  -fill '#141418' -draw "roundrectangle 0,0 $((bar_width - 1)),$((bar_height - 1)) 6,6" \
  -fill '#9a9aa2' -draw "rectangle $((rim - 1)),$((rim - 1)) $((bar_width - rim)),$((bar_height - rim))" \
  -alpha set -region "$((bar_width - 2 * rim))x$((bar_height - 2 * rim))+${rim}+${rim}" \
  -alpha transparent +region \
  "${png_options[@]}" "PNG32:$out_dir/healthbarOutside.png"
convert -size "${bar_width}x${bar_height}" xc:none \
  \( -size "$((bar_width - 2 * rim))x$((bar_height - 2 * rim))" gradient:'#ffffff-#a8a8a8' \) \
  -gravity center -composite \
  "${png_options[@]}" "PNG32:$out_dir/healthbarInside.png"

# The win picture: gold letters with a dark outline on a navy panel with a gold border.
convert -size 768x264 xc:none \
  -fill '#c99a2e' -draw "roundrectangle 0,0 767,263 28,28" \
  -fill '#14213d' -draw "roundrectangle 8,8 759,255 22,22" \
  -font "$font" -pointsize 112 -gravity center \
  -fill '#05080f' -annotate +6+8 'YOU WIN!' \
  -fill '#f5c542' -stroke '#3a2a05' -strokewidth 4 -annotate +0+0 'YOU WIN!' \
  "${png_options[@]}" "PNG32:$out_dir/youwin.png"

# The menu icon (not read by the game; the install rules put it under share/icons): the win
# picture's navy and gold, with the sword across it, its point down to the left.
icon_dir="$1/icons"
mkdir -p "$icon_dir"
convert -size 256x256 xc:none \
  -fill '#c99a2e' -draw "roundrectangle 4,4 251,251 40,40" \
  -fill '#14213d' -draw "roundrectangle 14,14 241,241 32,32" \
  -draw "translate 128,128 rotate 45 \
         fill '#dfe4ea' stroke '#3a4250' stroke-width 3 polygon -13,-50 13,-50 13,52 0,68 -13,52 \
         stroke '#9aa3b0' stroke-width 2 line 0,-46 0,58 \
         fill '#f5c542' stroke '#3a2a05' stroke-width 3 roundrectangle -42,-62 42,-50 5,5 \
         fill '#6b3f1f' stroke '#2a1608' roundrectangle -8,-100 8,-62 4,4 \
         fill '#f5c542' stroke '#3a2a05' circle 0,-104 0,-94" \
  "${png_options[@]}" "PNG32:$icon_dir/kel2021.png"
