# SPDX-License-Identifier: GPL-2.0-or-later
# fish completion for eurochip.
complete -c eurochip -f
complete -c eurochip -l device -r -F -d 'through this ppdev device only'
complete -c eurochip -l port -x -a '0x378 0x278 0x3bc' -d 'by direct access to this base only'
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
