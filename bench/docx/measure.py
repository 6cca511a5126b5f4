#!/usr/bin/env python3
"""Measures the repaired documents in WORK (see run.sh): well-formedness, the words of every
part against the structure reading's, and formatting against LibreOffice's reading of the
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


def words(text):
    return re.findall(r"\w+", text)


def read(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()
    except OSError:
        return None


# 1. Every XML part well-formed.
malformed = []
for name in names:
    with zipfile.ZipFile(os.path.join(work, "docx", name + ".docx")) as archive:
        for part in archive.namelist():
            if not part.endswith((".xml", ".rels")):
                continue  # a picture's bytes
            parser = xml.parsers.expat.ParserCreate()
            try:
                parser.Parse(archive.read(part), True)
            except xml.parsers.expat.ExpatError as error:
                malformed.append(f"{name}:{part}: {error}")
print(f"documents written: {len(names)}")
print(f"parts not well-formed: {len(malformed)}")
for line in malformed[:10]:
    print("  " + line)

# 2. LibreOffice opens each, and the .docx holds the structure reading's words: the main text as
# LibreOffice's text export gives it, with the text of the story parts (headers, footers, notes,
# comments) read from the package, which LibreOffice's exports show only in part.
STORY_PART = re.compile(r"word/(header\d+|footer\d+|footnotes|endnotes|comments)\.xml")


def part_text(content):
    """The character data of a part's w:t elements, paragraphs, tabs and breaks as spaces."""
    pieces = []
    inside = [False]

    def start(tag, attributes):
        if tag == "w:t":
            inside[0] = True
        elif tag in ("w:p", "w:tab", "w:br"):
            pieces.append(" ")

    def end(tag):
        if tag == "w:t":
            inside[0] = False

    def data(text):
        if inside[0]:
            pieces.append(text)

    parser = xml.parsers.expat.ParserCreate()
    parser.StartElementHandler = start
    parser.EndElementHandler = end
    parser.CharacterDataHandler = data
    try:
        parser.Parse(content, True)
    except xml.parsers.expat.ExpatError:
        pass
    return "".join(pieces)


def story_text(name):
    with zipfile.ZipFile(os.path.join(work, "docx", name + ".docx")) as archive:
        return " ".join(part_text(archive.read(p)) for p in archive.namelist() if STORY_PART.fullmatch(p))


opened = 0
same = 0
hit = total_docx = total_text = 0
story_words = story_shown = 0
differing = []
for name in names:
    lo = read(os.path.join(work, "docx-txt", name + ".txt"))
    lo_html = read(os.path.join(work, "docx-html", name + ".html"))
    text = read(os.path.join(work, "text", name + ".txt"))
    if lo is None or lo_html is None:
        differing.append(name + " (not opened)")
        continue
    opened += 1
    stories = collections.Counter(words(story_text(name)))
    a, b = collections.Counter(words(lo)) + stories, collections.Counter(words(text or ""))
    common = sum((a & b).values())
    hit += common
    total_docx += sum(a.values())
    total_text += sum(b.values())
    story_words += sum(stories.values())
    story_shown += sum((stories & collections.Counter(words(lo_html))).values())
    if a == b:
        same += 1
    else:
        differing.append(f"{name} ({sum((a - b).values())} extra, {sum((b - a).values())} missing)")
print(f"opened by LibreOffice: {opened} of {len(names)}")
print(f"same words as recover --structure: {same} of {opened}; word recall {hit / max(total_text, 1):.4f}, precision {hit / max(total_docx, 1):.4f}")
for line in differing[:10]:
    print("  differs: " + line)
print(f"words of headers, footers, notes and comments: {story_words}; shown by LibreOffice's HTML export: {story_shown}")


# 3. Formatting against LibreOffice's reading of the original.
BLOCKS = re.compile(r"p|h[1-9]|li")


class Html(html.parser.HTMLParser):
    """The words of an HTML page with their bold, italic and underline, the style kind of each
    paragraph that holds words, and the cells of each table's rows."""

    def __init__(self):
        super().__init__()
        self.open = []  # (tag, mark) of the open marking elements
        self.words = []  # (word, bold, italic, underline)
        self.paragraphs = []  # (block number, style kind)
        self.block = 0
        self.kind = None
        self.tables = []
        self.building = []

    def marked(self, mark):
        return any(m == mark for _, m in self.open)

    def handle_starttag(self, tag, attrs):
        style = (dict(attrs).get("style") or "").replace(" ", "")
        for mark, tags, css in (("b", ("b", "strong"), "font-weight:bold"), ("i", ("i", "em"), "font-style:italic"),
                                ("u", ("u",), "text-decoration:underline")):
            if tag in tags or css in style:
                self.open.append((tag, mark))
        if BLOCKS.fullmatch(tag):
            self.block += 1
            self.kind = "list" if tag == "li" else tag if tag != "p" else (self.kind if self.kind == "list" else "body")
        if tag == "table":
            self.building.append([])
        elif tag == "tr" and self.building:
            self.building[-1].append(0)
        elif tag in ("td", "th") and self.building and self.building[-1]:
            self.building[-1][-1] += 1

    def handle_endtag(self, tag):
        for k in range(len(self.open) - 1, -1, -1):
            if self.open[k][0] == tag:
                del self.open[k]
                break
        if BLOCKS.fullmatch(tag) and tag != "p":
            self.kind = None
        if tag == "table" and self.building:
            self.tables.append(self.building.pop())

    def handle_data(self, data):
        found = words(data)
        for w in found:
            self.words.append((w, self.marked("b"), self.marked("i"), self.marked("u")))
        if found and self.kind and (not self.paragraphs or self.paragraphs[-1][0] != self.block):
            self.paragraphs.append((self.block, self.kind))


def parse(path):
    text = read(path)
    if text is None:
        return None
    parser = Html()
    parser.feed(text)
    return parser


details = "--details" in sys.argv
same_words = total_words = 0
same_kind = total_kind = 0
tables_same = tables_total = 0
for name in names:
    ours = parse(os.path.join(work, "docx-html", name + ".html"))
    ref = parse(os.path.join(work, "ref-html", name.split(".damaged-")[0] + ".html"))
    if ours is None or ref is None:
        continue
    matcher = difflib.SequenceMatcher(None, [w[0] for w in ref.words], [w[0] for w in ours.words], autojunk=False)
    doc_same = doc_total = 0
    for block in matcher.get_matching_blocks():
        for k in range(block.size):
            doc_total += 1
            doc_same += ref.words[block.a + k][1:] == ours.words[block.b + k][1:]
    kinds = difflib.SequenceMatcher(None, [p[1] for p in ref.paragraphs], [p[1] for p in ours.paragraphs], autojunk=False)
    doc_kind = sum(b.size for b in kinds.get_matching_blocks())
    ours_tables = list(ours.tables)
    doc_tables = 0
    unmatched = []
    for table in ref.tables:
        if table in ours_tables:
            ours_tables.remove(table)
            doc_tables += 1
        else:
            unmatched.append(table)
    same_words += doc_same
    total_words += doc_total
    same_kind += doc_kind
    total_kind += len(ref.paragraphs)
    tables_same += doc_tables
    tables_total += len(ref.tables)
    if details:
        print(f"  {name}: formatting {doc_same}/{doc_total}, kinds {doc_kind}/{len(ref.paragraphs)}, tables {doc_tables}/{len(ref.tables)}")
        # The cells of each row of the tables that differ, the reference's and ours.
        for table in unmatched:
            print(f"    table of the reference not matched: {table[:20]}{' ...' if len(table) > 20 else ''}")
        for table in ours_tables:
            print(f"    table of ours not matched: {table[:20]}{' ...' if len(table) > 20 else ''}")
print(f"words with the reference's bold, italic and underline: {same_words / max(total_words, 1):.4f} of {total_words} aligned words")
print(f"paragraphs with the reference's style kind (heading level, list, body): {same_kind / max(total_kind, 1):.4f} of {total_kind}")
print(f"tables with the reference's rows and cells: {tables_same} of {tables_total}")
