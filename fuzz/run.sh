#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Runs a fuzzer for SECONDS (30) from its seeds (corpus/NAME for fuzz_NAME), failing on any crash,
# leak, sanitizer report or broken check; the input is left here (crash-*, ...) to replay.
# Usage: run.sh FUZZER [SECONDS [SEEDS]]
set -eu
fuzzer=$1
seconds=${2:-30}
name=$(basename "$fuzzer")
seeds=${3:-$(dirname "$0")/corpus/${name#fuzz_}}

# New inputs go to a scratch corpus, so that the seeds stay as committed.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# 16 KiB reaches past the 4096-bit limit with room for spacing and comments.
"$fuzzer" -max_total_time="$seconds" -max_len=16384 -timeout=10 -print_final_stats=1 \
  "$work" "$seeds"
