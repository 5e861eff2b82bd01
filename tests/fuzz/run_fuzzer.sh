#!/usr/bin/env bash
# Runs one libFuzzer target for a bounded time, starting from its seeds.
# usage: run_fuzzer.sh FUZZER SEED_DIR DICT
# KELO_FUZZ_SECONDS sets the time (default 30). Exits 77, which CTest counts as
# skipped, when the fuzzer has not been built: scripts/test builds it with
# clang in build-fuzz. An input that breaks the target is kept in the working
# directory as <fuzzer>-crash-… (rerun: FUZZER FILE) and the run fails.
set -euo pipefail
fuzzer=$1 seeds=$2 dict=$3
if [ ! -x "$fuzzer" ]; then
  echo "fuzzer not built: $fuzzer (scripts/test builds it)"
  exit 77
fi
# New inputs go to a scratch corpus; the stored seeds stay as they are.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
"$fuzzer" -max_total_time="${KELO_FUZZ_SECONDS:-30}" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
  -dict="$dict" -artifact_prefix="$PWD/$(basename "$fuzzer")-" -print_final_stats=1 "$scratch" "$seeds"
