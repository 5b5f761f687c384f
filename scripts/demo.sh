#!/usr/bin/env bash
# Builds the module and kelhost, then runs kelhost on samples made here by
# ImageMagick from its built-in images: describes the module and the GIFs,
# decodes them to PNG, encodes the PNGs back to GIF (one of them interlaced)
# and shows that every pixel came through, with sizes and times.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release
kelhost=build/release/bin/kelhost

work=build/demo
rm -rf "$work"
mkdir -p "$work"
convert rose: -scale 400% "$work/rose.gif"
convert logo: -interlace GIF "$work/logo.gif"
convert -size 300x200 plasma:fractal -colors 200 "$work/plasma.gif" 2>/dev/null || convert rose: "$work/plasma.gif"

step() { printf '\n== %s\n' "$*"; }
timed() {
  local start=${EPOCHREALTIME/./}
  "$@"
  local end=${EPOCHREALTIME/./}
  printf '   (%d ms)\n' $(((end - start) / 1000))
}

step "the module"
"$kelhost" info

step "the samples, as the module reads them"
"$kelhost" info "$work"/*.gif

step "decode to PNG"
timed "$kelhost" decode "$work"/*.gif -o "$work/png"

step "encode the PNGs back to GIF"
timed "$kelhost" encode "$work"/png/*.png -o "$work/again"
timed "$kelhost" encode "$work/png/logo.png" -o "$work/again/logo-interlaced.gif" --interlace

step "sizes"
for name in rose logo plasma; do
  printf '   %-8s made by ImageMagick %7d bytes, PNG %7d bytes, written by kelhost %7d bytes\n' "$name" \
    "$(stat -c %s "$work/$name.gif")" "$(stat -c %s "$work/png/$name.png")" "$(stat -c %s "$work/again/$name.gif")"
done

step "every pixel came through (pixels that differ, by ImageMagick's compare)"
for name in rose logo plasma logo-interlaced; do
  original=$work/${name%-interlaced}.gif
  printf '   %-16s %s\n' "$name" "$(compare -metric AE "$original[0]" "$work/again/$name.gif[0]" null: 2>&1 || true)"
done
