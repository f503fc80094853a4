#!/usr/bin/env bash
# Every check of the project, as CI runs it:
#   1. the unit and end-to-end tests, warnings as errors (build/);
#   2. the same tests again with -j2 while busy loops keep every core full,
#      as on a loaded CI machine (tests/load.sh);
#   3. the same tests in a coverage build, and gcovr's summary of src/
#      (build-coverage/);
#   4. the same tests under AddressSanitizer and UndefinedBehaviorSanitizer,
#      with the SSE2 and the SWAR line scan, then each fuzz target for a
#      bounded time (tests/hardening.sh);
#   5. the tool and all its tests built for aarch64, s390x and armhf, run
#      under qemu-user (tests/cross.sh);
#   6. the end-to-end tests of VELNOR.exe under wine and its zip package
#      (tests/windows.sh);
#   7. the Linux packages: contents, lintian, hardening-check, the installed
#      binary and a second, identical build (tests/packaging.sh).
# Every step runs, even after one has failed, so that one failure never
# hides another; the run ends with the list of the steps that failed and a
# non-zero status. A step whose tools are not installed says so and is
# passed over; .ci/run installs them all first.
#
# VELNOR_FAIL_STEP=NAME makes the step NAME fail at once, to see that the
# steps after it still run.
set -uo pipefail
cd "$(dirname "$0")/.."

failed=()

# step NAME COMMAND...: runs COMMAND, and notes NAME when it fails.
step() {
  local name=$1
  shift
  echo "== all: $name"
  local status=0
  if [ "${VELNOR_FAIL_STEP:-}" = "$name" ]; then
    echo "all: $name made to fail (VELNOR_FAIL_STEP)"
    status=1
  else
    "$@" || status=$?
  fi
  if [ "$status" -ne 0 ]; then
    echo "all: step '$name' FAILED with status $status"
    failed+=("$name")
  fi
}

native() {
  cmake --preset ci && cmake --build --preset ci && ctest --preset ci
}

coverage() {
  # Counters left by an earlier run would add to this one's.
  if [ -d build-coverage ]; then find build-coverage -name '*.gcda' -delete; fi
  cmake --workflow --preset coverage || return
  if command -v gcovr >/dev/null; then
    cmake --build --preset coverage --target coverage-report
  else
    echo "all: skipped the coverage report (apt-get install gcovr)"
  fi
}

windows() {
  if command -v x86_64-w64-mingw32-g++ >/dev/null && [ -x /usr/lib/wine/wine64 ]; then
    bash tests/windows.sh
  else
    echo "all: skipped the Windows build and its tests under wine (apt-get install g++-mingw-w64-x86-64 wine64)"
  fi
}

step native native
step load bash tests/load.sh
step coverage coverage
step hardening bash tests/hardening.sh
step cross bash tests/cross.sh
step windows windows
step packaging bash tests/packaging.sh

if [ ${#failed[@]} -gt 0 ]; then
  echo "all: ${#failed[@]} step(s) failed: ${failed[*]}"
  exit 1
fi
echo "all: every step passed"
