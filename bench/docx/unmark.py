#!/usr/bin/env python3
"""Copies each .docx of IN to OUT without its notes' reference marks (w:footnoteReference,
w:endnoteReference), for the word check of run.sh: LibreOffice prints a number for each mark,
which the structure reading's text does not hold. Nothing else changes."""
import os
import re
import sys
import zipfile

source, target = sys.argv[1], sys.argv[2]
MARK = re.compile(rb"<w:(?:footnote|endnote)Reference\b[^>]*/>")
for name in sorted(os.listdir(source)):
    if not name.endswith(".docx"):
        continue
    try:
        with zipfile.ZipFile(os.path.join(source, name)) as original, \
                zipfile.ZipFile(os.path.join(target, name), "w", zipfile.ZIP_DEFLATED) as copy:
            for item in original.infolist():
                content = original.read(item)
                if item.filename == "word/document.xml":
                    content = MARK.sub(b"", content)
                copy.writestr(item, content)
    except (OSError, zipfile.BadZipFile) as error:
        print(f"{name}: {error}", file=sys.stderr)
