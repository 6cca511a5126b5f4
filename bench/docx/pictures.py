#!/usr/bin/env python3
"""Pictures in their paragraphs: LibreOffice's HTML reading of the original against its reading of
the repaired .docx.
   bench/docx/pictures.py REF_HTML_DIR DOCX_HTML_DIR
For each NAME.html in both folders, every picture (<img>) of the reference is looked for in the
paragraph of the same words in ours (a paragraph of no words is known by the words of the
paragraph before it). LibreOffice's HTML shows a drawn shape (a line, a rectangle, a text box's
frame, a Word 6.0/95 drawing object) as an <img> too, so shapes count as pictures here. Prints,
per document and in all: the reference's pictures, ours, and how many of the reference's stand in
the same paragraph."""
import collections
import html.parser
import os
import re
import sys

BLOCKS = re.compile(r"p|h[1-9]|li|td|th|div")


class Paragraphs(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.paragraphs = []  # [words, pictures]
        self.current = None
        self.skipped = 0  # inside <style>, <script> or <title>

    def handle_starttag(self, tag, attrs):
        if tag in ("style", "script", "title"):
            self.skipped += 1
        elif BLOCKS.fullmatch(tag):
            self.current = [[], 0]
            self.paragraphs.append(self.current)
        elif tag == "img":
            if self.current is None:
                self.current = [[], 0]
                self.paragraphs.append(self.current)
            self.current[1] += 1

    def handle_endtag(self, tag):
        if tag in ("style", "script", "title"):
            self.skipped = max(0, self.skipped - 1)
        elif BLOCKS.fullmatch(tag):
            self.current = None

    def handle_data(self, data):
        if self.skipped:
            return
        if self.current is None:
            self.current = [[], 0]
            self.paragraphs.append(self.current)
        self.current[0].extend(re.findall(r"\w+", data))


def places(path):
    parser = Paragraphs()
    with open(path, encoding="utf-8", errors="replace") as f:
        parser.feed(f.read())
    counts = collections.Counter()
    before = ()
    for words, pictures in parser.paragraphs:
        key = tuple(words) if words else ("after",) + before
        if words:
            before = tuple(words)
        if pictures:
            counts[key] += pictures
    return counts


def main():
    ref_dir, ours_dir = sys.argv[1], sys.argv[2]
    total = collections.Counter()
    for name in sorted(os.listdir(ref_dir)):
        if not name.endswith(".html") or not os.path.exists(os.path.join(ours_dir, name)):
            continue
        ref = places(os.path.join(ref_dir, name))
        ours = places(os.path.join(ours_dir, name))
        same = sum(min(n, ours[key]) for key, n in ref.items())
        figures = (sum(ref.values()), sum(ours.values()), same)
        total.update(dict(zip(("reference", "ours", "same"), figures)))
        print(f"{name[:-5]:40} reference {figures[0]:3}  ours {figures[1]:3}  same paragraph {figures[2]:3}")
    print(f"{'all':40} reference {total['reference']:3}  ours {total['ours']:3}  same paragraph {total['same']:3}")


if __name__ == "__main__":
    main()
