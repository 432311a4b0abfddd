# SPDX-License-Identifier: GPL-2.0-or-later
# fish completion for eurochip.
complete -c eurochip -f
# The kernel's parallel port devices (character device nodes).
function __eurochip_devices
    for node in /dev/parport*
        test -c $node; and echo $node
    end
end
# The PC's usual parallel port bases, and those of the kernel's ports (a PCI card's): the first
# number of base-addr, in decimal.
function __eurochip_bases
    set -l bases 0x378 0x278 0x3bc
    for file in /proc/sys/dev/parport/*/base-addr
        read -l base rest <$file 2>/dev/null; or continue
        string match -qr '^[0-9]+$' -- $base; or continue
        set -l hex (printf '0x%x' $base)
        contains -- $hex $bases; or set -a bases $hex
    end
    printf '%s\n' $bases
end
complete -c eurochip -l device -x -a '(__eurochip_devices)' -d 'through this ppdev device only'
complete -c eurochip -l port -x -a '(__eurochip_bases)' -d 'by direct access to this base only'
complete -c eurochip -l gpio -x -a '(for c in /dev/gpiochip*; string replace /dev/ "" $c; end)' -d 'over four lines of a GPIO chip'
complete -c eurochip -l reads -x -d 'read the card N times (1 to 16)'
complete -c eurochip -l delay -x -d 'at least US microseconds between two writes'
complete -c eurochip -l wait -x -d 'wait at most S seconds for a busy port'
complete -c eurochip -l format -x -a 'listing hex json' -d 'what standard output gets'
complete -c eurochip -l compare -r -F -d 'compare the card with a saved read-out'
complete -c eurochip -s v -l verbose -d 'say how the port is had and what each read gave'
complete -c eurochip -s l -l list-ports -d "list the kernel's parallel ports and GPIO chips"
complete -c eurochip -s h -l help -d 'show the help'
complete -c eurochip -s V -l version -d 'show the version'
