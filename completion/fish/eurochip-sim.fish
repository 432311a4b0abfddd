# SPDX-License-Identifier: GPL-2.0-or-later
# fish completion for eurochip-sim: its options before PROGRAM, then PROGRAM's own.
function __eurochip_sim_no_program
    # True while no word other than an option or an option's value has been given.
    set -l words (commandline -opc)
    set -e words[1]
    set -l takes card trace vcd bad-contact pull-out busy fail-access signal gpio-lines
    while set -q words[1]
        switch $words[1]
            case --
                return 1
            case '--*=*'
            case '--*'
                if contains -- (string sub -s 3 -- $words[1]) $takes
                    set -e words[1]
                end
            case '-*'
            case '*'
                return 1
        end
        set -e words[1]
    end
    return 0
end
complete -c eurochip-sim -n __eurochip_sim_no_program -l card -r -F -d "the card's bits"
complete -c eurochip-sim -n __eurochip_sim_no_program -l no-card -d 'no card in the adapter'
complete -c eurochip-sim -n __eurochip_sim_no_program -l bad-contact -x -d 'flip each bit with probability RATE[:SEED]'
complete -c eurochip-sim -n __eurochip_sim_no_program -l pull-out -x -d 'pull the card out once it has presented N bits'
complete -c eurochip-sim -n __eurochip_sim_no_program -l refuse-port -d 'ioperm and iopl fail with EPERM'
complete -c eurochip-sim -n __eurochip_sim_no_program -l gpio -d 'the adapter on a GPIO chip, /dev/gpiochip0'
complete -c eurochip-sim -n __eurochip_sim_no_program -l gpio-lines -x -d 'the adapter on a GPIO chip, wired as LINES'
complete -c eurochip-sim -n __eurochip_sim_no_program -l no-device -d 'no /dev/parport0'
complete -c eurochip-sim -n __eurochip_sim_no_program -l refuse-device -d 'opening /dev/parport0 fails with EACCES'
complete -c eurochip-sim -n __eurochip_sim_no_program -l no-adapter -d 'nothing plugged into the port'
complete -c eurochip-sim -n __eurochip_sim_no_program -l no-port -d "nothing at the port's address"
complete -c eurochip-sim -n __eurochip_sim_no_program -l busy -x -d 'another program holds /dev/parport0 for SECONDS'
complete -c eurochip-sim -n __eurochip_sim_no_program -l fail-access -x -d 'the N-th request on the device fails'
complete -c eurochip-sim -n __eurochip_sim_no_program -l signal -x -d 'deliver SIG right after the N-th port access' \
    -a 'INT@ TERM@ HUP@ QUIT@ KILL@ PIPE@ ALRM@ USR1@ USR2@ TSTP@ TTIN@ TTOU@'
complete -c eurochip-sim -n __eurochip_sim_no_program -l trace -r -F -d 'every event, one a line'
complete -c eurochip-sim -n __eurochip_sim_no_program -l trace-times -d 'each trace line starts with the time'
complete -c eurochip-sim -n __eurochip_sim_no_program -l vcd -r -F -d 'a waveform of the port'
complete -c eurochip-sim -n __eurochip_sim_no_program -s q -l quiet -d 'no summary at the end'
complete -c eurochip-sim -n __eurochip_sim_no_program -s h -l help -d 'show the help'
complete -c eurochip-sim -n __eurochip_sim_no_program -s V -l version -d 'show the version'
complete -c eurochip-sim -n __eurochip_sim_no_program -x -a '(__fish_complete_subcommand)'
complete -c eurochip-sim -n 'not __eurochip_sim_no_program' -x -a '(__fish_complete_subcommand)'
