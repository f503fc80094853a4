#!/usr/bin/env bash
# Hardening checks: the whole test suite built with AddressSanitizer and
# UndefinedBehaviorSanitizer, once with the default line scan (SSE2) and once
# with the 64-bit word scan (SWAR) that processors without SSE2 or NEON use;
# then, when clang++ is there, each libFuzzer target for a bounded time on a
# copy of the seed corpus and for a short time from an empty one, and a
# shorter time on the seeds with the SWAR scan. Fails on any test failure,
# sanitizer report or fuzzer finding, and on a target that finds nothing from
# an empty corpus.
#
#   tests/hardening.sh [seconds per fuzz target, default 60 [seconds with SWAR, default 15]]
set -euo pipefail
cd "$(dirname "$0")/.."
fuzz_seconds=${1:-60}
swar_fuzz_seconds=${2:-15}

for scan in auto swar; do
  dir=build-sanitize
  if [ "$scan" != auto ]; then dir=build-sanitize-$scan; fi
  cmake -S . -B "$dir" -DVELNOR_SANITIZE=ON -DVELNOR_TESTS=ON -DVELNOR_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVELNOR_LINE_SCAN=$scan
  cmake --build "$dir" -j2
  ctest --test-dir "$dir" --output-on-failure --no-tests=error
done

# clang's libFuzzer runtime comes with libclang-rt-14-dev, which a clang
# installed without its recommended packages lacks: try a link first.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if ! command -v clang++ >/dev/null ||
    ! printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' |
      clang++ -x c++ -fsanitize=fuzzer,address,undefined - -o "$work/probe" 2>/dev/null; then
  echo "hardening: clang++ with its libFuzzer runtime not found (apt-get install clang libclang-rt-14-dev), fuzz targets not built"
  exit 0
fi
for scan in auto swar; do
  dir=build-fuzz
  if [ "$scan" != auto ]; then dir=build-fuzz-$scan; fi
  cmake -S . -B "$dir" -DCMAKE_CXX_COMPILER=clang++ -DVELNOR_FUZZ=ON -DVELNOR_TESTS=OFF -DVELNOR_WERROR=ON \
    -DVELNOR_LINE_SCAN=$scan
  cmake --build "$dir" -j2 --target fuzz_line_file fuzz_conversion fuzz_image fuzz_moves
done

# fuzz_seeds BUILD_FOLDER SECONDS: each target for SECONDS on the seeds. The
# fuzzer adds what it finds to the corpus folder it is given: a copy keeps the
# committed seeds as they are.
fuzz_seeds() {
  local dir=$1 seconds=$2 target
  for target in line_file conversion image moves; do
    rm -rf "$work/$target"
    mkdir "$work/$target"
    cp fuzz/corpus/"$target"/* "$work/$target"/
    log="$work/$target.log"
    echo "hardening: $dir/fuzz/fuzz_$target for ${seconds} s"
    if ! "$dir"/fuzz/fuzz_"$target" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
        -artifact_prefix="$PWD/$dir/fuzz_$target-" "$work/$target" 2>"$log"; then
      tail -n 60 "$log"
      echo "hardening: fuzz_$target failed; the input is saved as $dir/fuzz_$target-*"
      exit 1
    fi
    grep -E '^(Done|stat::number_of_executed_units|stat::new_units_added)' "$log" || true
    grep -E '#[0-9]+[[:space:]]+DONE' "$log" || true
  done
}
fuzz_seeds build-fuzz "$fuzz_seconds"
fuzz_seeds build-fuzz-swar "$swar_fuzz_seconds"

# A target must also make progress from nothing, as OSS-Fuzz starts it: from
# an empty folder it has to find inputs of its own.
for target in line_file conversion image moves; do
  mkdir "$work/empty-$target"
  log="$work/empty-$target.log"
  if ! build-fuzz/fuzz/fuzz_"$target" -max_total_time=10 -timeout=10 -print_final_stats=1 \
      -artifact_prefix="$PWD/build-fuzz/fuzz_$target-" "$work/empty-$target" 2>"$log"; then
    tail -n 60 "$log"
    echo "hardening: fuzz_$target failed from an empty corpus; the input is saved as build-fuzz/fuzz_$target-*"
    exit 1
  fi
  found=$(sed -n 's/^stat::new_units_added:[[:space:]]*//p' "$log")
  echo "hardening: fuzz_$target from an empty corpus found ${found:-0} inputs in 10 s"
  if [ "${found:-0}" -eq 0 ]; then
    tail -n 20 "$log"
    echo "hardening: fuzz_$target made no progress from an empty corpus"
    exit 1
  fi
done
