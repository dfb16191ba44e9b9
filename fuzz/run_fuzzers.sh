#!/usr/bin/env bash
# Builds the fuzz preset and runs each target named on the command line (all of them when none
# is named) for FUZZ_SECONDS seconds (default 60), on a copy of its seed corpus in a temporary
# directory so the checked-in corpus stays as it is. Fails when a target crashes, leaks, trips a
# sanitizer or hangs; the input that did it is kept in build-fuzz/artifacts/.
#
#   fuzz/run_fuzzers.sh lzss_expand_fuzz lzss_roundtrip_fuzz
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-60}
if (($# == 0)); then
  set -- $(cd fuzz && ls *_fuzz.cpp | sed 's/\.cpp$//')
fi

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target "$@"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
artifacts=build-fuzz/artifacts
mkdir -p "$artifacts"

failed=0
for target in "$@"; do
  name=${target%_fuzz}
  corpus=$scratch/$name
  mkdir -p "$corpus"
  if [[ -d fuzz/corpus/$name ]]; then cp -R "fuzz/corpus/$name/." "$corpus/"; fi
  log=$scratch/$name.log

  # A target may have a dictionary of the words of its input, fuzz/<name>.dict.
  dictionary=()
  if [[ -f fuzz/$name.dict ]]; then dictionary=(-dict="fuzz/$name.dict"); fi

  status=0
  "build-fuzz/$target" "$corpus" -max_total_time="$seconds" -print_final_stats=1 \
    -max_len=65537 -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$artifacts/$name-" \
    "${dictionary[@]}" >"$log" 2>&1 || status=$?

  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  if ((status != 0)) || grep -qE '^==[0-9]+==ERROR|runtime error:|^SUMMARY: ' "$log"; then
    echo "$target: FAILED (exit status $status) after ${executions:-?} executions"
    grep -E '^==[0-9]+==ERROR|runtime error:|^SUMMARY: |Test unit written to' "$log" || tail -n 30 "$log"
    failed=1
  else
    echo "$target: ${executions:-?} executions in ${seconds} s, no findings"
  fi
done
exit "$failed"
