#!/usr/bin/env bash
# Installs what building Kessarin needs on Debian 12, through sudo when not root.
# Usage: scripts/setup.sh [run|test|bench|package]   (default: run)
set -euo pipefail

profile=${1:-run}
# libwmf's link line names expat and jpeg, whose -dev packages libwmf-dev does not pull in, and
# it draws a metafile's text with the URW fonts, which are only a recommendation of its own.
# libzip writes the .docx packages; the tests read their XML back with expat.
packages=(build-essential g++ cmake ninja-build pkg-config
          qt6-base-dev qt6-base-dev-tools libgl-dev libwmf-dev libexpat1-dev libjpeg-dev libzip-dev zlib1g-dev
          fonts-urw-base35 fonts-wqy-microhei qt6-l10n-tools qt6-translations-l10n libtsk-dev)
case "$profile" in
    run) ;;
    package) packages+=(dpkg-dev file) ;;
    test) packages+=(libgtest-dev libgmock-dev clang libclang-rt-14-dev gddrescue mtools dosfstools sleuthkit
                     e2fsprogs ntfs-3g exfatprogs exfat-fuse strace) ;;
    bench) packages+=(libgtest-dev clang libclang-rt-14-dev catdoc foremost libreoffice-writer-nogui time bc imagemagick poppler-utils mtools dosfstools sleuthkit testdisk) ;;
    *) echo "usage: $0 [run|test|bench|package]" >&2; exit 2 ;;
esac

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null; then sudo=(sudo); else
        echo "These packages are missing and there is no sudo to install them: ${missing[*]}" >&2
        exit 1
    fi
fi
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
