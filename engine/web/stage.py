#!/usr/bin/env python3
"""Prepares the browser build's data from a desktop build's data folder.

  stage.py DATA STAGE PAGE STAMP

STAGE receives what is packed into the page's data file: every data file except the fonts,
with each large picture replaced by its header alone (enough for the engine to read the
picture's size), listed in STAGE/web-lazy.txt; the whole picture goes to PAGE/data/, fetched
by the page when it is first drawn. PAGE/fonts/ receives each font as WOFF2 cut to the
characters the game writes (Latin, Hangul, punctuation and symbols) and PAGE/fonts/fonts.json
their vertical metrics from the original files. Files are rewritten only when they change;
STAMP is touched when anything did, so the page is linked again only then.
"""
import json
import os
import shutil
import sys

LAZY_BYTES = 64 * 1024
UNICODES = ("U+0000-00FF,U+0131,U+0152-0153,U+02C6-02DC,U+2000-206F,U+20A9,U+20AC,"
            "U+2100-215F,U+2190-21FF,U+2460-24FF,U+2500-26FF,U+3000-303F,U+1100-11FF,"
            "U+3130-318F,U+AC00-D7A3,U+FF00-FFEF")


changed = False


def write_if_changed(path, data):
    global changed
    try:
        with open(path, "rb") as f:
            if f.read() == data:
                return
    except OSError:
        pass
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path + ".tmp", "wb") as f:
        f.write(data)
    os.replace(path + ".tmp", path)
    changed = True


def remove(path):
    global changed
    os.remove(path)
    changed = True


def png_header(data):
    # Signature and the IHDR chunk, which holds the size.
    return data[:33] if data[:8] == b"\x89PNG\r\n\x1a\n" and len(data) >= 33 else None


def jpeg_header(data):
    # Every segment up to and including the first start-of-frame, which holds the size.
    if data[:2] != b"\xff\xd8":
        return None
    i = 2
    while i + 4 <= len(data):
        if data[i] != 0xFF:
            return None
        marker = data[i + 1]
        length = int.from_bytes(data[i + 2:i + 4], "big")
        end = i + 2 + length
        if 0xC0 <= marker <= 0xCF and marker not in (0xC4, 0xC8, 0xCC):
            return data[:end] if end <= len(data) else None
        i = end
    return None


def stage_data(data_dir, stage_dir, page_dir):
    lazy = []
    wanted = set()
    for root, dirs, files in os.walk(data_dir):
        dirs[:] = [d for d in dirs if d != "fonts"]
        for name in sorted(files):
            src = os.path.join(root, name)
            rel = os.path.relpath(src, data_dir)
            if rel == "cardhall-assets":
                continue
            with open(src, "rb") as f:
                data = f.read()
            header = None
            if len(data) > LAZY_BYTES:
                lower = name.lower()
                if lower.endswith(".png"):
                    header = png_header(data)
                elif lower.endswith((".jpg", ".jpeg")):
                    header = jpeg_header(data)
            if header:
                write_if_changed(os.path.join(page_dir, "data", rel), data)
                lazy.append(rel)
                data = header
            write_if_changed(os.path.join(stage_dir, rel), data)
            wanted.add(rel)
    write_if_changed(os.path.join(stage_dir, "web-lazy.txt"), "".join(l + "\n" for l in lazy).encode())
    wanted.add("web-lazy.txt")
    # Files the data folder no longer has.
    for root, _, files in os.walk(stage_dir):
        for name in files:
            rel = os.path.relpath(os.path.join(root, name), stage_dir)
            if rel not in wanted:
                remove(os.path.join(root, name))
    served = set(lazy)
    for root, _, files in os.walk(os.path.join(page_dir, "data")):
        for name in files:
            rel = os.path.relpath(os.path.join(root, name), os.path.join(page_dir, "data"))
            if rel not in served:
                remove(os.path.join(root, name))


def stage_fonts(data_dir, page_dir):
    global changed
    from fontTools import subset
    from fontTools.ttLib import TTFont

    fonts_in = os.path.join(data_dir, "fonts")
    fonts_out = os.path.join(page_dir, "fonts")
    os.makedirs(fonts_out, exist_ok=True)
    metrics = {}
    for name in sorted(os.listdir(fonts_in)):
        if not name.lower().endswith((".ttf", ".otf")):
            continue
        src = os.path.join(fonts_in, name)
        family = os.path.splitext(name)[0]
        font = TTFont(src)
        metrics[family] = {
            "file": family + ".woff2",
            "upem": font["head"].unitsPerEm,
            "ascender": font["hhea"].ascent,
            "descender": font["hhea"].descent,
            "lineGap": font["hhea"].lineGap,
        }
        out = os.path.join(fonts_out, family + ".woff2")
        if os.path.exists(out) and os.path.getmtime(out) >= os.path.getmtime(src):
            continue
        options = subset.Options()
        options.flavor = "woff2"
        options.layout_features = ["*"]
        options.hinting = True
        options.drop_tables += ["TSI0", "TSI1", "TSI2", "TSI3", "TSI5"]
        cut = subset.Subsetter(options)
        cut.populate(unicodes=subset.parse_unicodes(UNICODES))
        cut.subset(font)
        subset.save_font(font, out + ".tmp", options)
        os.replace(out + ".tmp", out)
        changed = True
    write_if_changed(os.path.join(fonts_out, "fonts.json"),
                     (json.dumps(metrics, indent=1, sort_keys=True) + "\n").encode())
    for name in os.listdir(fonts_out):
        if name.endswith(".woff2") and os.path.splitext(name)[0] not in metrics:
            remove(os.path.join(fonts_out, name))


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    data_dir, stage_dir, page_dir, stamp = sys.argv[1:]
    if not os.path.isdir(os.path.join(data_dir, "fonts")):
        sys.exit(f"stage.py: {data_dir} is not a data folder (no fonts/)")
    stage_data(data_dir, stage_dir, page_dir)
    stage_fonts(data_dir, page_dir)
    if changed or not os.path.exists(stamp):
        with open(stamp, "w") as f:
            f.write("")


if __name__ == "__main__":
    main()
