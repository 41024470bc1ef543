#!/usr/bin/env python3
"""Writes Acknowledgments.txt and ComponentNotices.txt from the licence texts installed with the
Debian packages the program links (/usr/share/doc/<package>/copyright, /usr/share/common-licenses)
and from the licences of the npm packages under third_party/. Run by hand when a component changes."""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parents[3]
OUT = pathlib.Path(__file__).resolve().parent
LICENSES = pathlib.Path("/usr/share/common-licenses")

MIT_TEXT = """Permission is hereby granted, free of charge, to any person obtaining a copy of this software and associated documentation files (the "Software"), to deal in the Software without restriction, including without limitation the rights to use, copy, modify, merge, publish, distribute, sublicense, and/or sell copies of the Software, and to permit persons to whom the Software is furnished to do so, subject to the following conditions:

The above copyright notice and this permission notice shall be included in all copies or substantial portions of the Software.

THE SOFTWARE IS PROVIDED "AS IS", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR IMPLIED, INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY, FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT. IN NO EVENT SHALL THE AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR OTHERWISE, ARISING FROM, OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER DEALINGS IN THE SOFTWARE."""

# name, version, licence identifier, party, Debian package (None: a bundled npm package), note
COMPONENTS = [
    ("Qt (Core, Gui, Widgets, Svg, Concurrent)", "6.4.2", "LGPL-3.0-only", "The Qt Company Ltd. and other contributors", "libqt6core6"),
    ("Qt Multimedia", "6.4.2", "LGPL-3.0-only", "The Qt Company Ltd. and other contributors", "libqt6multimedia6"),
    ("GStreamer (through Qt Multimedia)", "1.22.0", "LGPL-2.1-or-later", "the GStreamer developers", "libgstreamer1.0-0"),
    ("QCoro", "0.8.0", "MIT", "Daniel Vrátil and the QCoro contributors", "libqcoro6core0"),
    ("DuckDB", "1.5.6", "MIT", "Stichting DuckDB Foundation", None),
    ("ONNX Runtime", "1.29", "MIT", "Microsoft Corporation", None),
    ("BlazeFace face detection model (MediaPipe), ONNX conversion", "1.2.0", "Apache-2.0", "Google LLC; converted and published by Keijiro Takahashi", None),
    ("face-api face landmark model", "1.7.15", "MIT", "Vladimir Mandic", None),
    ("libvips", "8.14.1", "LGPL-2.1-or-later", "John Cupitt and the libvips contributors", "libvips42"),
    ("LibRaw", "0.20.2", "LGPL-2.1-only OR CDDL-1.0", "LibRaw LLC", "libraw20"),
    ("Exiv2", "0.27.6", "GPL-2.0-or-later", "Andreas Huggel and the Exiv2 contributors", "libexiv2-27"),
    ("libheif", "1.15.1", "LGPL-3.0-or-later", "struktur AG and Dirk Farin", "libheif1"),
    ("libjpeg-turbo", "2.1.5", "IJG AND BSD-3-Clause AND Zlib", "the libjpeg-turbo Project and the Independent JPEG Group", "libjpeg62-turbo"),
    ("libpng", "1.6.39", "Libpng", "Cosmin Truta, Glenn Randers-Pehrson and the libpng contributors", "libpng16-16"),
    ("LibTIFF", "4.5.0", "libtiff", "Sam Leffler and Silicon Graphics, Inc.", "libtiff6"),
    ("Little CMS", "2.14", "MIT", "Marti Maria Saguer", "liblcms2-2"),
    ("FFmpeg (libavformat, libavcodec, libswscale, libavutil)", "5.1.9", "LGPL-2.1-or-later", "the FFmpeg developers", "libavcodec59"),
    ("OpenCV (core, imgproc, imgcodecs, ximgproc, saliency)", "4.6.0", "Apache-2.0", "the OpenCV team and contributors", "libopencv-core406"),
    ("OpenSSL", "3.0.19", "Apache-2.0", "The OpenSSL Project Authors", "libssl3"),
    ("SQLite", "3.40.1", "blessing (public domain)", "D. Richard Hipp and the SQLite developers", "libsqlite3-0"),
    ("zlib", "1.2.13", "Zlib", "Jean-loup Gailly and Mark Adler", "zlib1g"),
    ("libzip", "1.7.3", "BSD-3-Clause", "Dieter Baron and Thomas Klausner", "libzip4"),
    ("libplist", "2.2.0", "LGPL-2.1-or-later", "the libimobiledevice project", "libplist3"),
    ("JSON for Modern C++", "3.11.2", "MIT", "Niels Lohmann", "nlohmann-json3-dev"),
    ("ICU", "72.1", "Unicode-DFS-2016 AND ICU", "Unicode, Inc. and others", "libicu72"),
    ("libmount and libblkid (util-linux)", "2.38.1", "LGPL-2.1-or-later", "Karel Zak and the util-linux contributors", "libmount1"),
]

BUNDLED = {
    "DuckDB": "Copyright 2018-2025 Stichting DuckDB Foundation\n\n" + MIT_TEXT,
    "ONNX Runtime": "Copyright (c) Microsoft Corporation\n\n" + MIT_TEXT,
    "BlazeFace face detection model (MediaPipe), ONNX conversion": "Copyright 2019 The MediaPipe Authors (Google LLC).\nLicensed under the Apache License, Version 2.0; the full text is in the Acknowledgments.",
}

FULL_TEXTS = [
    ("Apache License 2.0", "Apache-2.0"),
    ("GNU Lesser General Public License, version 2.1", "LGPL-2.1"),
    ("GNU Lesser General Public License, version 3", "LGPL-3"),
    ("GNU General Public License, version 3 (the terms the LGPL version 3 adds to)", "GPL-3"),
    ("GNU General Public License, version 2", "GPL-2"),
]

PERMISSIVE = ("MIT", "Expat", "BSD", "IJG", "Zlib", "Libpng", "libpng", "libtiff", "Unicode", "ICU", "public", "blessing")


def stanzas(text):
    return [s for s in re.split(r"\n\s*\n", text) if s.strip()]


def field(stanza, name):
    lines = stanza.splitlines()
    for i, line in enumerate(lines):
        if line.lower().startswith(name.lower() + ":"):
            value = [line.split(":", 1)[1].strip()]
            for more in lines[i + 1:]:
                if more.startswith((" ", "\t")):
                    value.append(more.strip())
                else:
                    break
            return value
    return None


def notice_from_debian(package):
    path = pathlib.Path("/usr/share/doc") / package / "copyright"
    text = path.read_text(encoding="utf-8", errors="replace")
    if "Format:" not in text:
        return text.strip()
    text = text[text.index("Format:"):]
    parts = stanzas(text)
    files = [s for s in parts if field(s, "Files")]
    # Upstream's own files: every holder named for them (the Debian packaging's are left out).
    upstream = [s for s in files if not (field(s, "Files") or [""])[0].startswith("debian/")]
    holders = []
    for s in upstream:
        for h in field(s, "Copyright") or []:
            h = h.strip()
            if h and h != "." and h not in holders:
                holders.append(h)
    licences = []
    for s in upstream:
        lic = (field(s, "License") or [""])[0]
        if lic and lic not in licences:
            licences.append(lic)
    out = "\n".join(h if h.lower().startswith(("copyright", "(c)", "\u00a9")) else "Copyright " + h for h in holders)
    texts = []
    for s in parts:
        lic = field(s, "License")
        if not lic or field(s, "Files"):
            continue
        name = lic[0]
        if name in licences and any(p.lower() in name.lower() for p in PERMISSIVE) and len(lic) > 1:
            body = "\n".join("" if l == "." else l for l in lic[1:]).strip()
            texts.append(name + ":\n\n" + body)
    for s in upstream:
        lic = field(s, "License") or []
        if len(lic) > 1 and any(p.lower() in lic[0].lower() for p in PERMISSIVE):
            body = "\n".join("" if l == "." else l for l in lic[1:]).strip()
            entry = lic[0] + ":\n\n" + body
            if entry not in texts:
                texts.append(entry)
    if texts:
        out += "\n\n" + "\n\n".join(texts)
    strong = [l for l in licences if not any(p.lower() in l.lower() for p in PERMISSIVE)]
    if strong:
        out += "\n\nParts are licensed under " + ", ".join(strong) + "; the full texts are in the Acknowledgments."
    return out.strip()


def rule(title):
    return "=" * 72 + "\n" + title + "\n" + "=" * 72


def acknowledgments():
    lines = ["OVELMERE ACKNOWLEDGMENTS", "",
             "Ovelmere is built with the following open-source software and machine-learning models. We thank their authors.", ""]
    for name, version, licence, party, _ in COMPONENTS:
        lines.append(f"{name} \u2014 {party} \u2014 {licence}")
    lines.append("")
    lines.append("The full texts of the licences these components are used under follow. The MIT, BSD, zlib, libpng, LibTIFF, IJG and ICU licences are short and are reproduced with each component's copyright notice in the Component Notices.")
    for title, name in FULL_TEXTS:
        lines.append("")
        lines.append(rule(title.upper()))
        lines.append("")
        lines.append((LICENSES / name).read_text(encoding="utf-8").strip("\n"))
    lines.append("")
    lines.append(rule("COMPONENT NOTICES"))
    lines.append("")
    lines.append("The version and licence of every component, with the copyright and attribution notices their licences require, are in the Component Notices: choose \"Component Notices\" at the top of this window.")
    return "\n".join(lines)


def component_notices():
    lines = ["OVELMERE COMPONENT NOTICES", "", "COMPONENTS", ""]
    for name, version, licence, _, _ in COMPONENTS:
        lines.append(f"{name} {version} \u2014 {licence}")
    lines.append("")
    lines.append("NOTICES")
    for name, version, _, _, package in COMPONENTS:
        lines.append("")
        lines.append(rule(f"{name} {version}"))
        lines.append("")
        if package:
            lines.append(notice_from_debian(package))
        elif name == "face-api face landmark model":
            lines.append((ROOT / "third_party/face-api/LICENSE").read_text(encoding="utf-8").strip())
        else:
            lines.append(BUNDLED[name])
    return "\n".join(lines)


def main():
    (OUT / "Acknowledgments.txt").write_text(acknowledgments(), encoding="utf-8")
    (OUT / "ComponentNotices.txt").write_text(component_notices(), encoding="utf-8")
    return 0


if __name__ == "__main__":
    sys.exit(main())
