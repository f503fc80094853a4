#!/usr/bin/env bash
# Hardening checks: the whole test suite built with AddressSanitizer and
# UndefinedBehaviorSanitizer, then, when clang++ is there, each libFuzzer
# target for a bounded time on a copy of the seed corpus and for a short time
# from an empty one. Fails on any test failure, sanitizer report or fuzzer
# finding, and on a target that finds nothing from an empty corpus.
#
#   tests/hardening.sh [seconds per fuzz target, default 60]
set -euo pipefail
cd "$(dirname "$0")/.."
fuzz_seconds=${1:-60}

cmake -S . -B build-sanitize -DVELNOR_SANITIZE=ON -DVELNOR_TESTS=ON -DVELNOR_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build-sanitize -j2
ctest --test-dir build-sanitize --output-on-failure --no-tests=error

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
cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DVELNOR_FUZZ=ON -DVELNOR_TESTS=OFF -DVELNOR_WERROR=ON
cmake --build build-fuzz -j2 --target fuzz_line_file fuzz_conversion

# The fuzzer adds what it finds to the corpus folder it is given: a copy
# keeps the committed seeds as they are.
for target in line_file conversion; do
  mkdir "$work/$target"
  cp fuzz/corpus/"$target"/* "$work/$target"/
  log="$work/$target.log"
  echo "hardening: fuzz_$target for ${fuzz_seconds} s"
  if ! build-fuzz/fuzz/fuzz_"$target" -max_total_time="$fuzz_seconds" -timeout=10 -print_final_stats=1 \
      -artifact_prefix="$PWD/build-fuzz/fuzz_$target-" "$work/$target" 2>"$log"; then
    tail -n 60 "$log"
    echo "hardening: fuzz_$target failed; the input is saved as build-fuzz/fuzz_$target-*"
    exit 1
  fi
  grep -E '^(Done|stat::number_of_executed_units|stat::new_units_added)' "$log" || true
  grep -E '#[0-9]+[[:space:]]+DONE' "$log" || true
done

# A target must also make progress from nothing, as OSS-Fuzz starts it: from
# an empty folder it has to find inputs of its own.
for target in line_file conversion; do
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
