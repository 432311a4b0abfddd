#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# check.sh XGETTEXT MSGCMP SOURCE_DIR: fails, naming them, on messages without a French
# translation in po/fr.po (missing, empty, fuzzy), on ones the sources no longer have, and on
# printf conversions that differ. The template is po/pot.sh's, as the build makes it.
set -eu
xgettext=$1 msgcmp=$2 source=$3
template=$(mktemp --suffix=.pot)
trap 'rm -f "$template"' EXIT
"$source/po/pot.sh" "$xgettext" "$source" "$template"
cd "$source"
# msgcmp DEF REF: every message of REF must be translated in DEF, then every one of the
# catalogue must be in the template.
"$msgcmp" po/fr.po "$template"
"$msgcmp" --use-untranslated "$template" po/fr.po
