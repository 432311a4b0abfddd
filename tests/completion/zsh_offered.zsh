#!/usr/bin/zsh -f
# SPDX-License-Identifier: GPL-2.0-or-later
# zsh_offered.zsh DIR LINE: the matches, with their suffix (-S), that zsh's completion system
# (DIR in its fpath) adds for LINE and a tab, sorted, on one line: an interactive zsh on a
# pseudo-terminal is sent them, each match added noted.
zmodload zsh/zpty || exit 77
hits=$(mktemp)
zpty shell zsh -f -i
# Each read waits for what only the shell's answer holds, never the echo of what was sent.
zpty -w shell "PS1='READ''Y> '; fpath=(${(q)1} \$fpath); autoload -Uz compinit; compinit -u -D; HITS=${(q)hits}"
zpty -r shell reply '*READY> *'
# A match is added by a compadd without -O, -A or -D before its words.
zpty -w shell 'compadd() {
  local -a added suffix
  if [[ ${@[1,(i)(-|--)]} == *-(O|A|D)\ * ]]; then builtin compadd "$@"; return; fi
  builtin compadd -A added "$@"
  zparseopts -E S:=suffix
  (( $#added )) && print -rl -- ${^added}${suffix[-1]#-S} >>$HITS
  builtin compadd "$@"
}'
zpty -r shell reply '*READY> *'
zpty -w -n shell "$2"$'\t'
zpty -w shell $'\x15print DO""NE'
zpty -r shell reply '*DONE*'
zpty -d shell
sort -u $hits | tr '\n' ' ' | sed 's/ $//'
rm -f $hits
