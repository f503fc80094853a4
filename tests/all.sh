#!/usr/bin/env bash
# Every check of the project, as CI runs it:
#   1. the unit and end-to-end tests, warnings as errors (build/);
#   2. the same tests in a coverage build, and gcovr's summary of src/
#      (build-coverage/);
#   3. the same tests under AddressSanitizer and UndefinedBehaviorSanitizer,
#      with the SSE2 and the SWAR line scan, then each fuzz target for a
#      bounded time (tests/hardening.sh);
#   4. the tool and all its tests built for aarch64, s390x and armhf, run
#      under qemu-user (tests/cross.sh);
#   5. the end-to-end tests of VELNOR.exe under wine and its zip package
#      (tests/windows.sh);
#   6. the Linux packages: contents, lintian, hardening-check, the installed
#      binary and a second, identical build (tests/packaging.sh).
# A step whose tools are not installed says so and is passed over; .ci/run
# installs them all first.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset ci
cmake --build --preset ci
ctest --preset ci

# Counters left by an earlier run would add to this one's.
if [ -d build-coverage ]; then find build-coverage -name '*.gcda' -delete; fi
cmake --workflow --preset coverage
if command -v gcovr >/dev/null; then
  cmake --build --preset coverage --target coverage-report
else
  echo "all: skipped the coverage report (apt-get install gcovr)"
fi

bash tests/hardening.sh

bash tests/cross.sh

if command -v x86_64-w64-mingw32-g++ >/dev/null && [ -x /usr/lib/wine/wine64 ]; then
  bash tests/windows.sh
else
  echo "all: skipped the Windows build and its tests under wine (apt-get install g++-mingw-w64-x86-64 wine64)"
fi

bash tests/packaging.sh
