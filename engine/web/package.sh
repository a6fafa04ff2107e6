#!/bin/sh
# Completes the page beside the linked program: the HTML, and a gzipped copy of each file that
# compresses (the server sends it to browsers that accept gzip).
set -eu
page=$1 out=$2
cp "$page" "$out/index.html"
for f in "$out"/index.html "$out"/cardhall.js "$out"/cardhall.wasm "$out"/cardhall.data "$out"/fonts/fonts.json; do
  gzip -9 -n -c "$f" >"$f.gz.tmp" && mv "$f.gz.tmp" "$f.gz"
done
