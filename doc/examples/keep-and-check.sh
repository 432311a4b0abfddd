#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Cards kept by name and checked later: `keep NAME` reads a card three times into
# $CARDS/NAME.json (./cards), `check NAME` tells whether the card is NAME's. $EUROCHIP: the
# reader's command ("eurochip-sim --card card.txt eurochip" tries it without a reader).
set -eu
cards=${CARDS:-cards}
eurochip=${EUROCHIP:-eurochip}
[ $# = 2 ] || { echo "usage: $0 keep|check NAME" >&2; exit 2; }
name=$2
case $1 in
keep)
    mkdir -p "$cards"
    # Three reads: a bad contact shows as unstable bits (status 4) instead of a wrong card.
    status=0
    $eurochip --reads 3 --format json >"$cards/$name.json.new" || status=$?
    if [ $status != 0 ]; then
        rm -f "$cards/$name.json.new"
        echo "$name: not kept (eurochip's status $status)" >&2
        exit 1
    fi
    mv "$cards/$name.json.new" "$cards/$name.json"
    echo "$name: kept in $cards/$name.json"
    ;;
check)
    status=0
    $eurochip --reads 3 --compare "$cards/$name.json" >/dev/null || status=$?
    case $status in
    0) echo "$name: this is the card" ;;
    5) echo "$name: another card, or it has changed (the bits are named above)" ;;
    4) echo "$name: a bad contact; clean the contacts and check again" ;;
    *) echo "$name: no answer (eurochip's status $status)" ;;
    esac
    exit $status
    ;;
*)
    echo "usage: $0 keep|check NAME" >&2
    exit 2
    ;;
esac
