#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Draws doc/adapter.svg from doc/adapter/adapter.json5 and skin.svg with netlistsvg, at the
# versions package-lock.json pins (npm ci in a temporary folder; Debian has no package of it).
# Usage: tools/schematic.sh [--check]   --check: fails when doc/adapter.svg is not what it draws.
set -eu
tree=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$tree/doc/adapter/package.json" "$tree/doc/adapter/package-lock.json" "$work/"
(cd "$work" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
node "$work/node_modules/netlistsvg/bin/netlistsvg.js" "$tree/doc/adapter/adapter.json5" \
    --skin "$tree/doc/adapter/skin.svg" -o "$work/adapter.svg"
if [ "${1-}" = --check ]; then
    if ! cmp -s "$work/adapter.svg" "$tree/doc/adapter.svg"; then
        echo "doc/adapter.svg is not what doc/adapter/ draws: run tools/schematic.sh and commit it" >&2
        exit 1
    fi
    echo "doc/adapter.svg is current"
else
    cp "$work/adapter.svg" "$tree/doc/adapter.svg"
fi
