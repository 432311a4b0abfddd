#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Both programs' completion in bash (as bash-completion loads it, asked as readline asks it), zsh
# (zsh_offered.zsh) and fish (complete -C): each case is the shells it holds for, a command line
# (the cursor at its end) and the words it must offer.
set -u
# In a mount namespace of its own, /dev holds two parallel port device nodes and a GPIO chip's
# (/dev/null's, bound there) and a plain file named as a port's, and /proc/sys/dev/parport two
# ports, at 0x378 and at a PCI card's 0xd010.
# test_completion.sh DIR [SHELLS]: the cases of the shells named (all three by default).
if [[ ${3-} != --inside ]]; then
    unshare --map-root-user --mount true 2>/dev/null || { echo "SKIP: no mount namespace (unshare)"; exit 77; }
    # The new /dev is a folder of the caller's: in a user namespace the kernel refuses device
    # nodes bound into a tmpfs mounted there, even /dev/null's, for an ordinary user.
    dev=$(mktemp -d)
    trap 'rm -rf "$dev"' EXIT
    unshare --map-root-user --mount bash -c '
        set -e
        real=$(mktemp -d)
        mount --rbind /dev "$real"
        mount --bind "$3" /dev
        for node in null tty parport0 parport1 gpiochip0; do
            touch /dev/$node
        done
        for node in null tty; do
            mount --bind "$real/$node" /dev/$node
        done
        mount --bind "$real/null" /dev/parport0
        mount --bind "$real/null" /dev/parport1
        mount --bind "$real/null" /dev/gpiochip0
        touch /dev/parport9
        # Pseudo-terminals of its own, for zsh_offered.zsh.
        mkdir /dev/pts
        mount -t devpts -o newinstance,ptmxmode=0666,mode=0620 devpts /dev/pts
        ln -s pts/ptmx /dev/ptmx
        mount -t tmpfs none /proc/sys/dev
        mkdir -p /proc/sys/dev/parport/parport0 /proc/sys/dev/parport/parport1
        printf "888\t1912\n" >/proc/sys/dev/parport/parport0/base-addr
        printf "53264\t53272\n" >/proc/sys/dev/parport/parport1/base-addr
        exec bash "$0" "$1" "$2" --inside' "$0" "$1" "${2-bash zsh fish}" "$dev"
    exit
fi
tested=" $2 "
here=$(cd "$(dirname "$0")" && pwd)
set -- "$(cd "$1" && pwd)" "$2"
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

# The words bash offers for LINE, sorted, on one line.
bash_offered()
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

# The words fish offers, each without its description.
fish_offered()
{
    fish --no-config -c "source $1/fish/eurochip.fish; source $1/fish/eurochip-sim.fish; complete -C \"\$argv[1]\"" \
        "$2" | cut -f1 | sort -u | tr '\n' ' ' | sed 's/ $//'
}

failures=0
while IFS='|' read -r shells line expected; do
    [[ -z $shells || $shells == \#* ]] && continue
    line=${line//DIR/$dir}
    expected=${expected//DIR/$dir}
    for shell in $shells; do
        [[ $tested == *" $shell "* ]] || continue
        case $shell in
        bash) got=$(bash_offered "$line") ;;
        zsh) got=$(zsh -f "$here/zsh_offered.zsh" "$1/zsh" "$line") ;;
        fish) got=$(fish_offered "$1" "$line") ;;
        esac
        if [[ $got != "$expected" ]]; then
            echo "FAIL: $shell: '$line': offered '$got', expected '$expected'"
            failures=$((failures + 1))
        fi
    done
done <<'CASES'
# eurochip: its options, their values
bash|eurochip --v|--verbose --version
bash|eurochip --format |hex json listing
bash|eurochip --format=j|json
bash|eurochip --device DIR/c|DIR/card.txt
bash|eurochip --reads |
bash|eurochip -v --de|--delay --device
bash|eurochip --comp|--compare
bash|eurochip --compare DIR/c|DIR/card.txt
bash|eurochip --l|--list-ports
bash|eurochip --gpio |gpiochip0
bash|eurochip --g|--gpio
# the device nodes, not a plain file; the usual bases and the kernel's
bash zsh fish|eurochip --device |/dev/parport0 /dev/parport1
bash zsh fish|eurochip --device /dev/parport1|/dev/parport1
bash zsh fish|eurochip --port |0x278 0x378 0x3bc 0xd010
bash zsh fish|eurochip --port 0x3|0x378 0x3bc
bash zsh fish|eurochip --port 0xd|0xd010
# eurochip-sim: its options, their values, then PROGRAM
bash|eurochip-sim --no-|--no-adapter --no-card --no-device --no-port
bash|eurochip-sim --tr|--trace --trace-times
bash|eurochip-sim --card DIR/c|DIR/card.txt
bash|eurochip-sim --vcd=DIR/c|DIR/card.txt
bash zsh fish|eurochip-sim --signal T|TERM@ TSTP@ TTIN@ TTOU@
zsh|eurochip-sim --signal=K|KILL@
bash|eurochip-sim --busy |
bash zsh fish|eurochip-sim --gp|--gpio --gpio-lines
bash|eurochip-sim --gpio-lines vcc=17,clk=27,rst=22,io=23 eurochip-f|eurochip-fake
bash|eurochip-sim --q|--quiet
bash|eurochip-sim --trace-times DIR/E|DIR/EUROCHIP.COM
bash|eurochip-sim eurochip-f|eurochip-fake
bash|eurochip-sim DIR/|DIR/EUROCHIP.COM DIR/card.txt DIR/eurochip-fake
# ... and PROGRAM's own words: eurochip's options, not the simulator's
bash|eurochip-sim --card DIR/card.txt --signal INT@3 eurochip --for|--format
bash|eurochip-sim --card=DIR/card.txt --bad-contact 0.1:7 eurochip --format=|hex json listing
bash|eurochip-sim --no-card /usr/bin/eurochip --format |hex json listing
bash|eurochip-sim eurochip --no-|
bash|eurochip-sim -- eurochip --dev|--device
zsh fish|eurochip-sim eurochip --port 0x2|0x278
CASES
exit $((failures > 0))
