#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Runs the card file fuzzer for SECONDS (30 by default) from the seed corpus beside this script.
# Fails on any crash, leak, sanitizer report or broken property; the input that did it is left
# in the current directory (crash-*, leak-*, ...) to replay with: FUZZER crash-...
# Usage: run.sh FUZZER [SECONDS]
set -eu
fuzzer=$1
seconds=${2:-30}
seeds=$(dirname "$0")/corpus

# New inputs go to a scratch corpus, so that the seeds stay as committed.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# 16 KiB reaches past the 4096-bit limit with room for spacing and comments.
"$fuzzer" -max_total_time="$seconds" -max_len=16384 -timeout=10 -print_final_stats=1 \
  "$work" "$seeds"
