#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# A collection of cards, each kept once by a name of its own and checked later.
set -eu
usage()
{
    cat >&2 <<EOF
usage: $0 [-f] [-d FOLDER] keep NAME   reads the card three times, keeps its read-out as NAME
       $0 [-d FOLDER] check NAME       reads the card again and tells whether it is NAME's
The cards are kept in FOLDER, by default \${XDG_DATA_HOME:-\$HOME/.local/share}/eurochip/cards;
a name already kept is kept again only with -f. \$EUROCHIP is the reader's command line
("eurochip" by default; "eurochip-sim --card card.txt eurochip" tries it without a reader).
Status: keep 0 kept, 1 not; check eurochip's (0 the card, 5 another, 4 a bad contact, 3 no
card, 1 not read); 2 a usage error or a name never kept.
EOF
    exit 2
}
force=false
folder=
while getopts fd: option; do
    case $option in
    f) force=true ;;
    d) folder=$OPTARG ;;
    *) usage ;;
    esac
done
shift $((OPTIND - 1))
[ $# = 2 ] || usage
name=$2
case $name in
'' | .* | */*)
    echo "$0: '$name' cannot name a card: no /, and no dot first" >&2
    exit 2
    ;;
esac
if [ -z "$folder" ]; then
    # The user's data, never the current folder: a relative XDG_DATA_HOME is ignored, as the
    # XDG base directories say.
    data=${XDG_DATA_HOME:-}
    case $data in
    /*) ;;
    *) data=${HOME:?"no HOME: give the cards' folder with -d"}/.local/share ;;
    esac
    folder=$data/eurochip/cards
fi
eurochip=${EUROCHIP:-eurochip}
card=$folder/$name.json

case $1 in
keep)
    if [ -e "$card" ] && ! $force; then
        echo "$name: already kept in $card; -f keeps this card in its place" >&2
        exit 1
    fi
    mkdir -p "$folder"
    new=$(mktemp "$folder/.$name.XXXXXX")
    # Three reads: a bad contact shows as unstable bits (status 4) instead of a wrong card.
    status=0
    $eurochip --reads 3 --format json >"$new" || status=$?
    if [ $status != 0 ]; then
        rm -f "$new"
        echo "$name: not kept (eurochip's status $status)" >&2
        exit 1
    fi
    if $force; then
        mv -f "$new" "$card"
    elif ! ln "$new" "$card" 2>/dev/null; then
        # Kept meanwhile, by another run: that one stays.
        rm -f "$new"
        if [ -e "$card" ]; then
            echo "$name: already kept in $card; -f keeps this card in its place" >&2
        else
            echo "$name: cannot keep it in $card" >&2
        fi
        exit 1
    else
        rm -f "$new"
    fi
    echo "$name: kept in $card"
    ;;
check)
    if [ ! -e "$card" ]; then
        echo "$name: never kept (no $card)" >&2
        exit 2
    fi
    # --compare reads the card three times, and compares only the bits they agree on.
    status=0
    $eurochip --compare "$card" >/dev/null || status=$?
    case $status in
    0) echo "$name: this is the card" ;;
    5) echo "$name: another card, or it has changed (the bits are named above)" ;;
    4) echo "$name: a bad contact; clean the contacts and check again" ;;
    3) echo "$name: no card answered (said above)" ;;
    *) echo "$name: not checked (eurochip's status $status, the reason above)" ;;
    esac
    exit $status
    ;;
*)
    usage
    ;;
esac
