#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# translation.sh PO4A MSGCMP SOURCE_DIR: fails, naming them, when a paragraph of the English man
# pages has no French translation (missing, empty or fuzzy) in man/po/fr.po, or when
# man/po/fr.po holds paragraphs the pages no longer have. The template is po4a's, made from
# the pages in a scratch folder; man/po/fr.po itself is only read.
set -eu
po4a=$1 msgcmp=$2 source=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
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
