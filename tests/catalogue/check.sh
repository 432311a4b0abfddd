#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# check.sh XGETTEXT MSGCMP SOURCE_DIR: fails, naming them, when messages of the programs' sources
# have no French translation (missing, empty or fuzzy) in po/fr.po, or when a translation's
# printf conversions differ from its message's (msgfmt --check, in the build).
set -eu
xgettext=$1 msgcmp=$2 source=$3
template=$(mktemp)
trap 'rm -f "$template"' EXIT
cd "$source"
find src/linux sim -name '*.cpp' | LC_ALL=C sort |
  "$xgettext" --files-from=- --language=C++ --from-code=UTF-8 --keyword=_ --keyword=N_ \
              --keyword=ngettext:1,2 --omit-header -o "$template"
[ -s "$template" ] || { echo "no message found in the sources"; exit 1; }
# msgcmp DEF REF: every message of REF (the sources) must be translated in DEF (the catalogue).
"$msgcmp" po/fr.po "$template"
