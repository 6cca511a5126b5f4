#!/usr/bin/env python3
# Makes kessarin_zh_TW.ts (Traditional Chinese, Taiwan's usage) from the Simplified captions the
# sources hold, as listed in kessarin_en.ts, through OpenCC (Debian's opencc, s2twp). Run after
# update.sh; check new phrases by eye.
import pathlib
import subprocess
import xml.etree.ElementTree as ET

here = pathlib.Path(__file__).resolve().parent
tree = ET.parse(here / "kessarin_en.ts")
root = tree.getroot()
root.set("language", "zh_TW")
messages = root.findall("./context/message")
marker = "\n@@KESSARIN@@\n"
sources = marker.join(message.findtext("source") for message in messages)
converted = subprocess.run(["opencc", "-c", "s2twp.json"], input=sources, capture_output=True, text=True,
                           check=True).stdout.split(marker)
assert len(converted) == len(messages)
for message, text in zip(messages, converted):
    translation = message.find("translation")
    translation.attrib.pop("type", None)
    translation.text = text
tree.write(here / "kessarin_zh_TW.ts", encoding="utf-8", xml_declaration=True)
