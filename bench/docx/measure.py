#!/usr/bin/env python3
"""Measures the repaired documents in WORK (see run.sh): well-formedness, LibreOffice's text
against the structure reading's words, and formatting against LibreOffice's reading of the
original."""
import collections
import difflib
import html.parser
import os
import re
import sys
import xml.parsers.expat
import zipfile

work = sys.argv[1]
names = sorted(n[:-5] for n in os.listdir(os.path.join(work, "docx")) if n.endswith(".docx"))
originals = sorted(n[:-4] for n in os.listdir(os.path.join(work, "orig")) if n.endswith(".doc"))


def words(text):
    return re.findall(r"\w+", text)


def read(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()
    except OSError:
        return None


# 1. Every part well-formed.
malformed = []
for name in names:
    with zipfile.ZipFile(os.path.join(work, "docx", name + ".docx")) as archive:
        for part in archive.namelist():
            parser = xml.parsers.expat.ParserCreate()
            try:
                parser.Parse(archive.read(part), True)
            except xml.parsers.expat.ExpatError as error:
                malformed.append(f"{name}:{part}: {error}")
print(f"documents written: {len(names)} of {len(originals)}")
print(f"parts not well-formed: {len(malformed)}")
for line in malformed[:10]:
    print("  " + line)

# 2. LibreOffice opens each and gives the structure reading's words.
opened = 0
same = 0
hit = total_docx = total_text = 0
differing = []
for name in names:
    lo = read(os.path.join(work, "docx-txt", name + ".txt"))
    text = read(os.path.join(work, "text", name + ".txt"))
    if lo is None:
        differing.append(name + " (not opened)")
        continue
    opened += 1
    a, b = collections.Counter(words(lo)), collections.Counter(words(text or ""))
    common = sum((a & b).values())
    hit += common
    total_docx += sum(a.values())
    total_text += sum(b.values())
    if a == b:
        same += 1
    else:
        differing.append(f"{name} ({sum((a - b).values())} extra, {sum((b - a).values())} missing)")
print(f"opened by LibreOffice: {opened} of {len(names)}")
print(f"same words as recover --structure: {same} of {opened}; word recall {hit / max(total_text, 1):.4f}, precision {hit / max(total_docx, 1):.4f}")
for line in differing[:10]:
    print("  differs: " + line)


# 3. Formatting against LibreOffice's reading of the original.
class Html(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.marks = collections.Counter()
        self.words = []  # (word, bold, italic, underline)
        self.paragraphs = []  # style kind of each paragraph with words
        self.kind = None
        self.tables = []
        self.table_stack = []
        self.pending_kind = None

    def handle_starttag(self, tag, attrs):
        style = dict(attrs).get("style") or ""
        if tag in ("b", "strong") or "font-weight: bold" in style:
            self.marks["b"] += 1
            self.push(tag, "b")
        elif tag in ("i", "em") or "font-style: italic" in style:
            self.marks["i"] += 1
            self.push(tag, "i")
        elif tag == "u" or "text-decoration: underline" in style:
            self.marks["u"] += 1
            self.push(tag, "u")
        if re.fullmatch(r"h[1-9]", tag):
            self.kind = tag
        elif tag == "li":
            self.kind = "list"
        elif tag == "p" and self.kind is None:
            self.kind = "body"
        if tag == "table":
            self.table_stack.append([])
        elif tag == "tr" and self.table_stack:
            self.table_stack[-1].append(0)
        elif tag in ("td", "th") and self.table_stack and self.table_stack[-1]:
            self.table_stack[-1][-1] += 1

    def push(self, tag, mark):
        self.stack.append((tag, mark))

    stack = None

    def reset(self):
        super().reset()
        self.stack = []

    def handle_endtag(self, tag):
        for k in range(len(self.stack) - 1, -1, -1):
            if self.stack[k][0] == tag:
                self.marks[self.stack[k][1]] -= 1
                del self.stack[k]
                break
        if re.fullmatch(r"h[1-9]|p|li", tag):
            self.kind = None
        if tag == "table" and self.table_stack:
            self.tables.append(self.table_stack.pop())

    def handle_data(self, data):
        found = words(data)
        for w in found:
            self.words.append((w, self.marks["b"] > 0, self.marks["i"] > 0, self.marks["u"] > 0))
        if found and self.kind:
            if not self.paragraphs or self.paragraphs[-1][1] is not self.current_block():
                self.paragraphs.append((self.kind, self.current_block()))

    def current_block(self):
        return self.getpos()[0] if False else self.kind_id

    kind_id = 0

    def handle_startendtag(self, tag, attrs):
        pass


def parse(path):
    text = read(path)
    if text is None:
        return None
    parser = Html()
    # A new block for each paragraph-like start tag.
    text = re.sub(r"<(p|h[1-9]|li)([ >])", lambda m: "<" + m.group(1) + m.group(2), text)
    parser.kind_id = 0
    original_start = parser.handle_starttag

    def start(tag, attrs):
        if re.fullmatch(r"p|h[1-9]|li", tag):
            parser.kind_id += 1
        original_start(tag, attrs)

    parser.handle_starttag = start
    parser.feed(text)
    return parser


same_words = total_words = 0
same_kind = total_kind = 0
tables_same = tables_total = 0
for name in names:
    ours = parse(os.path.join(work, "docx-html", name + ".html"))
    ref = parse(os.path.join(work, "ref-html", name + ".html"))
    if ours is None or ref is None:
        continue
    matcher = difflib.SequenceMatcher(None, [w[0] for w in ref.words], [w[0] for w in ours.words], autojunk=False)
    for block in matcher.get_matching_blocks():
        for k in range(block.size):
            total_words += 1
            same_words += ref.words[block.a + k][1:] == ours.words[block.b + k][1:]
    kinds = difflib.SequenceMatcher(None, [p[0] for p in ref.paragraphs], [p[0] for p in ours.paragraphs], autojunk=False)
    total_kind += len(ref.paragraphs)
    same_kind += sum(b.size for b in kinds.get_matching_blocks())
    tables_total += len(ref.tables)
    ours_tables = list(ours.tables)
    for table in ref.tables:
        if table in ours_tables:
            ours_tables.remove(table)
            tables_same += 1
print(f"words with the reference's bold, italic and underline: {same_words / max(total_words, 1):.4f} of {total_words} aligned words")
print(f"paragraphs with the reference's style kind (heading level, list, body): {same_kind / max(total_kind, 1):.4f} of {total_kind}")
print(f"tables with the reference's rows and cells: {tables_same} of {tables_total}")
