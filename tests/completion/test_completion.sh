#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The bash completion of both programs, loaded as bash-completion loads it, asked as readline
# asks it: each case is a command line (the cursor at its end) and the words it must offer.
set -u
# In a mount namespace of its own, /dev holds plain files named as two parallel port devices
# and a GPIO chip.
if [[ ${2-} != --inside ]]; then
    unshare --map-root-user --mount true 2>/dev/null || { echo "SKIP: no mount namespace (unshare)"; exit 77; }
    exec unshare --map-root-user --mount bash -c \
        'mount -t tmpfs none /dev && touch /dev/parport0 /dev/parport1 /dev/gpiochip0 && exec bash "$0" "$1" --inside' "$0" "$1"
fi
source /usr/share/bash-completion/bash_completion
source "$1/eurochip"
source "$1/eurochip-sim"

# Files to complete, made here; /dev/parport0 and /dev/parport1 are given by the caller.
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
touch "$dir/card.txt" "$dir/EUROCHIP.COM"
printf '#!/bin/sh\n' >"$dir/eurochip-fake" && chmod +x "$dir/eurochip-fake"
PATH=$dir:$PATH
cd "$dir" || exit 1

# The words offered for LINE, sorted, on one line.
offered()
{
    local line=$1 token word character k
    # As readline splits it: at blanks, and around each other character of COMP_WORDBREAKS
    # (as bash-completion leaves it: = and :, no longer @).
    local breaks=${COMP_WORDBREAKS//[[:space:]]/}
    COMP_WORDS=()
    read -r -a tokens <<<"$line"
    for token in "${tokens[@]}"; do
        word=""
        for ((k = 0; k < ${#token}; k++)); do
            character=${token:k:1}
            if [[ $breaks == *"$character"* ]]; then
                [[ $word ]] && COMP_WORDS+=("$word")
                COMP_WORDS+=("$character")
                word=""
            else
                word+=$character
            fi
        done
        [[ $word ]] && COMP_WORDS+=("$word")
    done
    [[ $line == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE=$line
    COMP_POINT=${#line}
    COMPREPLY=()
    local function
    function=$(complete -p "${COMP_WORDS[0]}" | sed 's/.*-F \([^ ]*\).*/\1/')
    "$function" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}" 2>/dev/null
    printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//'
}

failures=0
while IFS='|' read -r line expected; do
    [[ -z $line || $line == \#* ]] && continue
    line=${line//DIR/$dir}
    expected=${expected//DIR/$dir}
    got=$(offered "$line")
    if [[ $got != "$expected" ]]; then
        echo "FAIL: '$line': offered '$got', expected '$expected'"
        failures=$((failures + 1))
    fi
done <<'CASES'
# eurochip: its options, their values
eurochip --v|--verbose --version
eurochip --format |hex json listing
eurochip --format=j|json
eurochip --device |/dev/parport0 /dev/parport1
eurochip --device /dev/parport1|/dev/parport1
eurochip --device DIR/c|DIR/card.txt
eurochip --port 0x3|0x378 0x3bc
eurochip --gpio |gpiochip0
eurochip --g|--gpio
eurochip --reads |
eurochip -v --de|--delay --device
eurochip --comp|--compare
eurochip --compare DIR/c|DIR/card.txt
eurochip --l|--list-ports
# eurochip-sim: its options, their values, then PROGRAM
eurochip-sim --no-|--no-adapter --no-card --no-device --no-port
eurochip-sim --tr|--trace --trace-times
eurochip-sim --card DIR/c|DIR/card.txt
eurochip-sim --vcd=DIR/c|DIR/card.txt
eurochip-sim --signal T|TERM@
eurochip-sim --busy |
eurochip-sim --q|--quiet
eurochip-sim --trace-times DIR/E|DIR/EUROCHIP.COM
eurochip-sim eurochip-f|eurochip-fake
eurochip-sim DIR/|DIR/EUROCHIP.COM DIR/card.txt DIR/eurochip-fake
# ... and PROGRAM's own words: eurochip's options, not the simulator's
eurochip-sim --card DIR/card.txt --signal INT@3 eurochip --for|--format
eurochip-sim --card=DIR/card.txt --bad-contact 0.1:7 eurochip --format=|hex json listing
eurochip-sim --no-card /usr/bin/eurochip --format |hex json listing
eurochip-sim eurochip --no-|
eurochip-sim -- eurochip --dev|--device
CASES
exit $((failures > 0))
