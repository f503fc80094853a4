#!/usr/bin/env bash
# The build recipes of examples/ run as a user runs them, on copies of
# examples/ROM.HEX and examples/VELNOR.DAT in a temporary folder:
#
#   tests/recipes_test.sh make  VELNOR   examples/make/Makefile
#   tests/recipes_test.sh cmake VELNOR   examples/cmake/CMakeLists.txt
#
# Each recipe must write exactly the bytes VELNOR itself writes, remake the
# output when ROM.HEX or the table changes and not otherwise, and never leave
# behind, after a failed run, an output file that the next build would take
# for up to date: an earlier output stays byte for byte as it was, older
# than the table, and no other file is left beside it. Exits 77 (skipped)
# where make is missing.
set -uo pipefail
recipe=$1
velnor=$2
examples=$(cd "$(dirname "$0")/../examples" && pwd)

if ! command -v make >/dev/null; then
  echo "SKIP: make is not installed (apt-get install make)"
  exit 77
fi

work=$(mktemp -d)
writer=
trap '[ -n "$writer" ] && kill "$writer" 2>/dev/null; rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# prepare RECIPE [GENERATOR]: a fresh folder as a user would have it, the
# recipe beside ROM.HEX and VELNOR.DAT; sets `moved` to the output and
# `build` to run the build.
prepare() {
  rm -rf "$work/src" "$work/bin"
  src=$work/src
  mkdir "$src"
  cp "$examples/ROM.HEX" "$examples/VELNOR.DAT" "$src/"
  case $1 in
    make)
      cp "$examples/make/Makefile" "$src/"
      moved=$src/ROM_MOVED.HEX
      build() { timeout 300 make -C "$src" VELNOR="$velnor" >"$work/build.log" 2>&1; } ;;
    cmake)
      cp "$examples/cmake/CMakeLists.txt" "$src/"
      moved=$work/bin/ROM_MOVED.HEX
      if ! timeout 300 cmake -S "$src" -B "$work/bin" -G "$2" -DVELNOR="$velnor" >"$work/configure.log" 2>&1; then
        cat "$work/configure.log"
        fail "the example does not configure with $2"
        return 1
      fi
      build() { timeout 300 cmake --build "$work/bin" >"$work/build.log" 2>&1; } ;;
  esac
}

# expect_moved WHAT TABLE: the output is what VELNOR --move-start writes from
# ROM.HEX with TABLE, byte for byte, and differs from ROM.HEX.
expect_moved() {
  local status=0
  timeout 60 "$velnor" --move-start "$src/ROM.HEX" "$work/expected.HEX" "$2" >/dev/null || status=$?
  [ "$status" -eq 0 ] || { fail "$1: VELNOR itself failed with exit status $status"; return; }
  if ! cmp "$work/expected.HEX" "$moved"; then
    fail "$1: the recipe's output differs from what VELNOR writes"
  elif cmp -s "$src/ROM.HEX" "$moved"; then
    fail "$1: the recipe's output is ROM.HEX unchanged"
  else
    echo "ok: $1"
  fi
}

# Dates are set rather than waited for: the inputs in 2001, the output in
# 2002, one file then touched to now.
age() { touch -d 2001-01-01 "$src/ROM.HEX" "$src/VELNOR.DAT" && touch -d 2002-01-01 "$moved"; }
when() { stat -c %y "$moved"; }

# check_recipe: the recipe prepared last, built again and again.
check_recipe() {
  build || { cat "$work/build.log"; fail "first build failed"; }
  expect_moved "first build" "$src/VELNOR.DAT"

  age
  before=$(when)
  build || { cat "$work/build.log"; fail "build with nothing changed failed"; }
  [ "$(when)" = "$before" ] && echo "ok: nothing changed, nothing remade" ||
    fail "the output was remade though nothing changed"

  for input in ROM.HEX VELNOR.DAT; do
    age
    touch "$src/$input"
    before=$(when)
    build || { cat "$work/build.log"; fail "build after $input changed failed"; }
    [ "$(when)" != "$before" ] && echo "ok: $input changed, the output was remade" ||
      fail "the output was not remade after $input changed"
  done

  # A new table: the output follows it. Its date is set a second ahead:
  # written now, it may share the coarse clock tick of the output the last
  # build wrote, and Ninja, which restats the outputs of custom commands,
  # then compares with that date in its log, not with the output's.
  printf '1000 5000 code segment\r\n' >"$src/VELNOR.DAT"
  touch -d "@$(($(date +%s) + 1))" "$src/VELNOR.DAT"
  touch -d 2002-01-01 "$moved"
  build || { cat "$work/build.log"; fail "build with a new table failed"; }
  expect_moved "a new table" "$src/VELNOR.DAT"
  cp "$examples/VELNOR.DAT" "$src/VELNOR.DAT"

  # broken SETUP PREVIOUS: VELNOR.DAT replaced by something the tool cannot use
  # (made by the function SETUP), with no output before or a good one dated
  # 2002. The build must fail and leave no output the next build would take for
  # up to date: none when there was none, else one older than the table.
  broken() {
    local setup=$1 previous=$2
    if [ "$previous" = none ]; then rm -f "$moved"; else touch -d 2002-01-01 "$moved"; fi
    [ "$previous" = none ] || cp "$moved" "$work/previous.HEX"
    local folder_before
    folder_before=$(ls -A "$(dirname "$moved")")
    "$setup"
    if build; then
      fail "$setup, $previous output before: the build succeeded"
    elif [ "$previous" = none ] && [ -e "$moved" ]; then
      fail "$setup: the failed build left ROM_MOVED.HEX behind"
    elif [ -e "$moved" ] && ! [ "$moved" -ot "$src/VELNOR.DAT" ]; then
      fail "$setup, $previous output before: the failed build left an output as new as the table"
    elif [ "$previous" != none ] && ! cmp -s "$moved" "$work/previous.HEX"; then
      fail "$setup, $previous output before: the failed build changed the earlier output"
    elif [ "$(ls -A "$(dirname "$moved")")" != "$folder_before" ]; then
      fail "$setup, $previous output before: the failed build left a file beside the output:" \
        "$(ls -A "$(dirname "$moved")")"
    else
      echo "ok: $setup, $previous output before: the build fails and leaves no output to trust"
    fi
    if [ -n "$writer" ]; then kill "$writer" 2>/dev/null; wait "$writer" 2>/dev/null; writer=; fi
    rm -rf "$src/VELNOR.DAT"
    cp "$examples/VELNOR.DAT" "$src/VELNOR.DAT"
  }
  # A table that cannot be opened: the tool stops before it reads the input.
  table_is_a_folder() { rm -rf "$src/VELNOR.DAT"; mkdir "$src/VELNOR.DAT"; }
  # A table line without a complete new segment: the tool stops with
  # Illegal End at the first segment record, after it began writing the new output.
  table_has_a_mistake() { rm -rf "$src/VELNOR.DAT"; printf '1000 300\r\n' >"$src/VELNOR.DAT"; }
  # A table line that moves nothing, a typo of an old segment: only a
  # warning, which the recipes' --strict makes an error.
  table_has_a_typo() { rm -rf "$src/VELNOR.DAT"; printf '1000 3000\r\n2000 4000\r\n2100 5000\r\n' >"$src/VELNOR.DAT"; }
  # A table in a pipe is read once, as a file is. The writer is bounded, for
  # a tool that never opens the pipe.
  table_is_a_pipe() {
    rm -rf "$src/VELNOR.DAT"
    mkfifo "$src/VELNOR.DAT"
    timeout 300 sh -c 'cat "$1" >"$2"' sh "$examples/VELNOR.DAT" "$src/VELNOR.DAT" 2>/dev/null &
    writer=$!
  }
  broken table_is_a_folder none
  broken table_has_a_mistake none
  broken table_has_a_typo none
  build || { cat "$work/build.log"; fail "build with the example table failed"; }
  broken table_is_a_folder good
  broken table_has_a_mistake good
  broken table_has_a_typo good

  table_is_a_pipe
  build || { cat "$work/build.log"; fail "build with the table in a pipe failed"; }
  expect_moved "a table in a pipe" "$examples/VELNOR.DAT"
  kill "$writer" 2>/dev/null; wait "$writer" 2>/dev/null; writer=
  rm -rf "$src/VELNOR.DAT"
  cp "$examples/VELNOR.DAT" "$src/VELNOR.DAT"

  build || { cat "$work/build.log"; fail "build with the example table restored failed"; }
  expect_moved "the table restored" "$src/VELNOR.DAT"

}

case $recipe in
  make)
    echo "== examples/make/Makefile"
    prepare make && check_recipe ;;
  cmake)
    # Ninja, unlike make, deletes no output of a failed command: the
    # recipe must hold for both.
    generators=("Unix Makefiles")
    if command -v ninja >/dev/null; then generators+=(Ninja); else echo "ninja is not installed: Unix Makefiles only"; fi
    for generator in "${generators[@]}"; do
      echo "== examples/cmake/CMakeLists.txt, $generator"
      prepare cmake "$generator" && check_recipe
    done ;;
  *)
    echo "usage: $0 make|cmake VELNOR" >&2
    exit 2 ;;
esac

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
echo "all checks passed"
