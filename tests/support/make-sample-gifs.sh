#!/bin/sh
# make-sample-gifs.sh RECIPES FOLDER: makes the sample GIFs of RECIPES
# (SampleGifs.txt) in FOLDER, emptied first, with the build machine's tools.
# The test programs read them from there, also those built for Windows, which
# cannot start these tools themselves. A recipe that fails is left out, and
# none is made without both ImageMagick and gifsicle.
set -u
recipes=$1
folder=$2
rm -rf "$folder"
mkdir -p "$folder"
command -v convert >/dev/null 2>&1 && command -v gifsicle >/dev/null 2>&1 || exit 0
grep -v '^#' "$recipes" | while read -r name command; do
  [ -n "$name" ] || continue
  file="$folder/$name.gif"
  sh -c "${command%%%s*}'$file'${command#*%s}" 2>/dev/null || rm -f "$file"
done
exit 0
