#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# po/pot.sh XGETTEXT SOURCE_DIR OUT: the template of every message of both programs, made by
# xgettext from the sources; po/fr.po is kept up to date from it (msgmerge --update po/fr.po OUT).
set -eu
xgettext=$1 source=$2 out=$3
cd "$source"
find src/linux sim -name '*.cpp' | LC_ALL=C sort |
  "$xgettext" --files-from=- --language=C++ --from-code=UTF-8 --keyword=_ --keyword=N_ \
              --keyword=ngettext:1,2 --package-name=eurochip --msgid-bugs-address=maintainers@eurochip.invalid \
              --copyright-holder="The eurochip developers" -o "$out"
[ -s "$out" ] || { echo "no message found in the sources" >&2; exit 1; }
