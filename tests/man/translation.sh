#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# translation.sh PO4A MSGCMP SOURCE_DIR: fails, naming them, on a paragraph of the English man
# pages with no French translation in man/po/fr.po (missing, empty or fuzzy), and on one that
# man/po/fr.po holds and the pages no longer have.
set -eu
po4a=$1 msgcmp=$2 source=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# po4a makes the template from the pages in a scratch folder: man/po/fr.po is only read.
cp "$source/man/po/fr.po" "$work/fr.po"
cat > "$work/po4a.cfg" <<CONFIG
[po4a_langs] fr
[po4a_paths] $work/man.pot fr:$work/fr.po
[options] opt:"-M UTF-8"
[type: man] $source/man/eurochip.1 fr:$work/eurochip.1
[type: man] $source/man/eurochip-sim.1 fr:$work/eurochip-sim.1
CONFIG
"$po4a" --no-translations --msgmerge-opt=--no-location "$work/po4a.cfg" >/dev/null
# msgcmp DEF REF: every paragraph of REF must be translated in DEF, then every one of the
# translation must be in the template.
"$msgcmp" "$source/man/po/fr.po" "$work/man.pot"
"$msgcmp" --use-untranslated "$work/man.pot" "$source/man/po/fr.po"
