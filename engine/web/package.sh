#!/bin/sh
# Completes the page beside the linked program: the HTML, the fonts, and a gzipped copy of each
# file for browsers that accept it (the server sends the smaller one).
set -eu
page=$1 data=$2 out=$3
mkdir -p "$out/fonts"
cp "$page" "$out/index.html"
for f in "$data"/fonts/*.ttf; do cp "$f" "$out/fonts/"; done
for f in "$out"/index.html "$out"/cardhall.js "$out"/cardhall.wasm "$out"/cardhall.data "$out"/fonts/*.ttf; do
  gzip -9 -n -c "$f" >"$f.gz.tmp" && mv "$f.gz.tmp" "$f.gz"
done
