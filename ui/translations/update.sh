#!/usr/bin/env bash
# Brings kessarin_en.ts up to date with the texts of the windows (new texts come in
# untranslated, texts gone are dropped); translate the new ones with linguist or by hand.
set -euo pipefail
cd "$(dirname "$0")/../.."
/usr/lib/qt6/bin/lupdate -no-obsolete -locations none -I . ui -ts ui/translations/kessarin_en.ts
# Traditional Chinese follows the Simplified captions through OpenCC (Debian's opencc).
python3 ui/translations/make_zh_TW.py
