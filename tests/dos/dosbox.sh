#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# EUROCHIP.COM in DOSBox, headless: "EUROCHIP.COM > OUT.TXT" must give the 228 bytes of the
# listing, CR LF line ends, nothing after. DOSBox has no card: its status port decides the digits.
# Usage: dosbox.sh EUROCHIP.COM
set -eu
command -v dosbox >/dev/null 2>&1 || { echo "dosbox is not installed: skipped"; exit 77; }

image=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/c" "$work/home"
cp "$image" "$work/c/EUROCHIP.COM"

# A home of its own, so that DOSBox writes its configuration there and not in the user's.
HOME=$work/home SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
  timeout 120 dosbox -c "mount c $work/c" -c "c:" -c "EUROCHIP.COM > OUT.TXT" \
  -c "IF ERRORLEVEL 3 ECHO trois>E3.TXT" -c "IF ERRORLEVEL 4 ECHO quatre>E4.TXT" -c "exit" \
  >"$work/dosbox.log" 2>&1 || { echo "dosbox failed or hung:"; cat "$work/dosbox.log"; exit 1; }

out=$work/c/OUT.TXT
[ -f "$out" ] || { echo "no OUT.TXT"; cat "$work/dosbox.log"; exit 1; }

# The layout, every digit shown as x.
line='  xxxx xxxx  xxxx xxxx  xxxx xxxx  xxxx xxxx\r\n'
printf "\r\n\r\n  Contenu de la telecarte Eurochip :\r\n$line$line$line$line\r\n" >"$work/expected"
tr 01 xx <"$out" >"$work/got"
if ! cmp -s "$work/expected" "$work/got"; then
  echo "OUT.TXT ($(wc -c <"$out") bytes) is not the listing:"
  od -c "$out"
  exit 1
fi
# DOSBox's shell makes a redirection's file even when IF does not run the command.
grep -q '^trois' "$work/c/E3.TXT" 2>/dev/null && ! grep -q quatre "$work/c/E4.TXT" 2>/dev/null || {
  echo "ERRORLEVEL is not 3"; exit 1; }
echo "OUT.TXT: 228 bytes, the listing's layout; ERRORLEVEL 3"
od -c "$out" | sed -n '4,6p'
