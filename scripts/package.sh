#!/usr/bin/env bash
# Builds the Debian package of both programs into build-package/ (installing what building it
# needs), then lists what it holds and checks that nothing is missing.
# Install it with: apt-get install ./build-package/kessarin_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh package
dir=build-package
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
      -DKESSARIN_BUILD_TESTS=OFF -DKESSARIN_BUILD_BENCH=OFF -DKESSARIN_BUILD_UI=ON >/dev/null
cmake --build "$dir"
(cd "$dir" && cpack -G DEB >/dev/null)
deb=$(ls "$dir"/kessarin_*.deb)

# What a user needs from it: both programs, their manual pages, the desktop entry, the icons,
# the AppStream data, and the libraries declared.
contents=$(dpkg-deb -c "$deb")
missing=0
for path in ./usr/bin/kessarin ./usr/bin/kessarin-cli ./usr/share/man/man1/kessarin.1.gz \
            ./usr/share/man/man1/kessarin-cli.1.gz ./usr/share/applications/kessarin.desktop \
            ./usr/share/icons/hicolor/scalable/apps/kessarin.svg \
            ./usr/share/icons/hicolor/48x48/apps/kessarin.png \
            ./usr/share/icons/hicolor/256x256/apps/kessarin.png \
            ./usr/share/metainfo/org.kessarin.Kessarin.metainfo.xml; do
    grep -q " $path\$" <<<"$contents" || { echo "package.sh: $path is missing from $deb" >&2; missing=1; }
done
depends=$(dpkg-deb -f "$deb" Depends)
for library in libqt6widgets6 libwmf qt6-translations-l10n; do
    grep -q "$library" <<<"$depends" || { echo "package.sh: $deb does not depend on $library" >&2; missing=1; }
done
# Our English and Traditional Chinese texts are built into the program (Qt's resources keep
# their names in UTF-16); Qt's own zh_TW texts come with qt6-translations-l10n.
program=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/bin/kessarin | od -An -v -tx1 | tr -d ' \n')
for qm in kessarin_en.qm kessarin_zh_TW.qm; do
    utf16=$(printf '%s' "$qm" | iconv -f ASCII -t UTF-16BE | od -An -v -tx1 | tr -d ' \n')
    [[ $program == *"$utf16"* ]] || { echo "package.sh: $qm is not built into the program" >&2; missing=1; }
done
[ $missing -eq 0 ] || exit 1
# "Open with" offers the program for Word documents.
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/applications/kessarin.desktop \
    | grep -q '^MimeType=application/msword;' || { echo "package.sh: the desktop entry lacks the Word types" >&2; exit 1; }
echo "$deb"
echo "Depends: $depends"
