#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Draws doc/adapter.svg (the port's) and doc/adapter-gpio.svg (a Raspberry Pi's) from their
# netlists in doc/adapter/ with netlistsvg, at package-lock.json's versions (npm ci, in a temp dir).
# Usage: tools/schematic.sh [--check]   --check: fails when a drawing is not what its netlist draws.
set -eu
tree=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$tree/doc/adapter/package.json" "$tree/doc/adapter/package-lock.json" "$work/"
(cd "$work" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
status=0
for pair in adapter:adapter gpio:adapter-gpio; do
    netlist=${pair%%:*} drawing=${pair#*:}
    node "$work/node_modules/netlistsvg/bin/netlistsvg.js" "$tree/doc/adapter/$netlist.json5" \
        --skin "$tree/doc/adapter/skin.svg" -o "$work/$drawing.svg"
    # A layout whose wires of two nets read as one is no drawing to build from.
    node "$tree/tools/wires.js" "$work/$drawing.svg" || status=1
    if [ "${1-}" = --check ]; then
        if cmp -s "$work/$drawing.svg" "$tree/doc/$drawing.svg"; then
            echo "doc/$drawing.svg is current"
        else
            echo "doc/$drawing.svg is not what doc/adapter/$netlist.json5 draws: run tools/schematic.sh and commit it" >&2
            status=1
        fi
    else
        cp "$work/$drawing.svg" "$tree/doc/$drawing.svg"
    fi
done
exit $status
