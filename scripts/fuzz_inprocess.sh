#!/bin/sh
# Fuzzes the program in-process with libFuzzer: each harness (tests/fuzz/)
# boots the emulated PC afresh for every input inside one process, built with
# clang, AddressSanitizer and UndefinedBehaviorSanitizer.
#
#   picture  JPEG bytes, drawn in a depth and card layout chosen by byte 0
#   viewer   fixed pictures, the keys taken from the input
#   parser   card files and key scripts
#   exif     Exif blocks, read by the Orientation reader against a model
#
#   scripts/fuzz_inprocess.sh --ci            20 s a harness, one process each
#   scripts/fuzz_inprocess.sh SECONDS [N|P,V,K[,E]]
#                                             SECONDS a harness, side by side,
#                                             N processes each (default 1), or
#                                             P picture, V viewer, K parser,
#                                             E exif (default 1)
#   scripts/fuzz_inprocess.sh --coverage      line coverage of src/ under each
#                                             harness's corpus (llvm-cov)
#
# Fails on any crash, leak, timeout or out-of-memory. Everything goes to
# build-libfuzzer/: corpus/<harness> the corpus grown so far (seeded from
# tests/fuzz/corpus/<harness>, and the picture harness also from
# tests/fixtures/hostile/), findings/<harness>/ the failing inputs,
# <harness>.log each run's output. Keep a failing input, once its fault is
# fixed, in tests/fuzz/corpus/<harness>/: the test suite replays every file
# there (fuzz.<harness>.replay).
#
# clang, its sanitizer and libFuzzer run-times and llvm-cov come from the
# Debian packages clang-14, libclang-rt-14-dev and llvm-14, installed with
# apt-get when missing (through sudo when not root).
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
HARNESSES="picture viewer parser exif"
MODE=run
PROCESSES=1
case "${1:-}" in
  --ci) SECONDS_EACH=20 ;;
  --coverage) MODE=coverage ;;
  ''|*[!0-9]*) echo "usage: $0 --ci | SECONDS [PROCESSES] | --coverage" >&2; exit 2 ;;
  *) SECONDS_EACH=$1; PROCESSES=${2:-1} ;;
esac
case "$PROCESSES" in
  *,*,*,*) ;;
  *,*,*) PROCESSES="$PROCESSES,1" ;;
  *) PROCESSES="$PROCESSES,$PROCESSES,$PROCESSES,$PROCESSES" ;;
esac
# The number of processes for harness $1.
processes() {
  case $1 in
    picture) echo "$PROCESSES" | cut -d, -f1 ;;
    viewer) echo "$PROCESSES" | cut -d, -f2 ;;
    parser) echo "$PROCESSES" | cut -d, -f3 ;;
    exif) echo "$PROCESSES" | cut -d, -f4 ;;
  esac
}

if ! command -v clang++ >/dev/null 2>&1 || ! command -v llvm-cov >/dev/null 2>&1 \
   || [ -z "$(find /usr/lib/llvm-14 -name 'libclang_rt.fuzzer-x86_64.a' 2>/dev/null)" ]; then
  if [ "$(id -u)" = 0 ]; then SUDO=""; else SUDO="sudo"; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq clang-14 libclang-rt-14-dev llvm-14 >/dev/null
fi
CLANG=$(command -v clang-14 || command -v clang)
CLANGXX=$(command -v clang++-14 || command -v clang++)
LLVM_COV=$(command -v llvm-cov-14 || command -v llvm-cov)
LLVM_PROFDATA=$(command -v llvm-profdata-14 || command -v llvm-profdata)

BUILD="$ROOT/build-libfuzzer"
CORPUS="$BUILD/corpus"

# The corpus so far, with the kept inputs and the hostile files added.
seed_corpus() {
  for h in $HARNESSES; do
    mkdir -p "$CORPUS/$h"
    cp "$ROOT"/tests/fuzz/corpus/"$h"/* "$CORPUS/$h/"
  done
  # A hostile file is a picture: run it in the default depth (24 bits).
  for f in "$ROOT"/tests/fixtures/hostile/*; do
    [ -f "$f" ] && { printf '\003'; cat "$f"; } > "$CORPUS/picture/hostile-$(basename "$f")"
  done
  return 0
}

if [ "$MODE" = coverage ]; then
  COV="$BUILD/coverage"
  if [ ! -f "$COV/CMakeCache.txt" ]; then
    CC=$CLANG CXX=$CLANGXX cmake -S "$ROOT" -B "$COV" -DCMAKE_BUILD_TYPE=Debug \
      -DCMAKE_C_FLAGS="-fprofile-instr-generate -fcoverage-mapping" \
      -DCMAKE_CXX_FLAGS="-fprofile-instr-generate -fcoverage-mapping" \
      -DMORVANE_BENCH=OFF -DMORVANE_WINDOW=OFF >/dev/null
  fi
  cmake --build "$COV" -j 4 --target picture_replay viewer_replay parser_replay exif_replay >/dev/null
  seed_corpus
  for h in $HARNESSES; do
    # A copy: a campaign that still runs renames and removes inputs.
    rm -rf "$COV/corpus-$h" "$COV/$h".profraw
    cp -r "$CORPUS/$h" "$COV/corpus-$h" 2>/dev/null || true
    LLVM_PROFILE_FILE="$COV/$h.profraw" "$COV/tests/fuzz/${h}_replay" "$COV/corpus-$h" >/dev/null 2>&1
    "$LLVM_PROFDATA" merge -o "$COV/$h.profdata" "$COV/$h.profraw"
    "$LLVM_COV" report "$COV/tests/fuzz/${h}_replay" -instr-profile="$COV/$h.profdata" \
      "$ROOT/src" > "$COV/$h-report.txt"
    "$LLVM_COV" show "$COV/tests/fuzz/${h}_replay" -instr-profile="$COV/$h.profdata" \
      "$ROOT/src" > "$COV/$h-lines.txt"
    echo "$h ($(ls "$COV/corpus-$h" | wc -l) inputs): $(tail -1 "$COV/$h-report.txt" | awk '{ print "lines " $(NF-3) " covered, of " $(NF-5) }')"
  done
  "$LLVM_PROFDATA" merge -o "$COV/all.profdata" "$COV"/*.profraw
  "$LLVM_COV" report "$COV/tests/fuzz/picture_replay" -object "$COV/tests/fuzz/viewer_replay" \
    -object "$COV/tests/fuzz/parser_replay" -object "$COV/tests/fuzz/exif_replay" \
    -instr-profile="$COV/all.profdata" "$ROOT/src" > "$COV/all-report.txt"
  "$LLVM_COV" show "$COV/tests/fuzz/picture_replay" -object "$COV/tests/fuzz/viewer_replay" \
    -object "$COV/tests/fuzz/parser_replay" -object "$COV/tests/fuzz/exif_replay" \
    -instr-profile="$COV/all.profdata" "$ROOT/src" > "$COV/all-lines.txt"
  echo "all: $(tail -1 "$COV/all-report.txt" | awk '{ print "lines " $(NF-3) " covered, of " $(NF-5) }')"
  echo "reports in $COV/*-report.txt, lines never reached in $COV/*-lines.txt"
  exit 0
fi

if [ ! -f "$BUILD/CMakeCache.txt" ]; then
  CC=$CLANG CXX=$CLANGXX cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DMORVANE_FUZZ=ON -DMORVANE_TESTS=OFF -DMORVANE_BENCH=OFF -DMORVANE_WINDOW=OFF >/dev/null
fi
cmake --build "$BUILD" -j 4 --target picture_fuzzer viewer_fuzzer parser_fuzzer exif_fuzzer >/dev/null
seed_corpus

export MORVANE_DISPLAY=headless
unset MORVANE_BIOS_LOG MORVANE_SNAPSHOTS MORVANE_CARD MORVANE_FAIL_ALLOC MORVANE_KEYS COMSPEC
# A smaller quarantine keeps the allocator's memory in cache between runs.
export ASAN_OPTIONS="${ASAN_OPTIONS:-quarantine_size_mb=16:malloc_context_size=10}"

# One libFuzzer a harness, side by side; with more than one process each,
# its fork mode, which also goes on after a finding.
# Findings of an earlier run are not this run's.
rm -rf "$BUILD/findings"
for h in $HARNESSES; do
  mkdir -p "$BUILD/findings/$h"
  case $h in
    picture) max_len=16384 ;;
    exif) max_len=4096 ;;
    *) max_len=512 ;;
  esac
  n=$(processes "$h")
  if [ "$n" -gt 1 ]; then fork="-fork=$n -ignore_crashes=1"; else fork=""; fi
  # shellcheck disable=SC2086
  "$BUILD/tests/fuzz/${h}_fuzzer" $fork -max_total_time="$SECONDS_EACH" -timeout=30 \
    -max_len=$max_len -close_fd_mask=3 -print_final_stats=1 \
    -artifact_prefix="$BUILD/findings/$h/" "$CORPUS/$h" >"$BUILD/$h.log" 2>&1 &
done
status=0
wait || status=1

total=0
for h in $HARNESSES; do
  log="$BUILD/$h.log"
  n=$(processes "$h")
  if [ "$n" -gt 1 ]; then
    execs=$(sed -n 's/^#\([0-9]*\): cov:.*/\1/p' "$log" | tail -1)
  else
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  fi
  execs=${execs:-0}
  # Coverage of the corpus as it now stands, measured the same way for every run.
  cov=$("$BUILD/tests/fuzz/${h}_fuzzer" -runs=0 -close_fd_mask=3 "$CORPUS/$h" 2>&1 \
    | sed -n 's/.*INITED cov: \([0-9]*\) ft: \([0-9]*\).*/\1 edges, \2 features/p')
  findings=$(find "$BUILD/findings/$h" -type f | wc -l)
  echo "$h: $execs executions in ${SECONDS_EACH} s x $n ($((execs / SECONDS_EACH / n)) a second a process), $(ls "$CORPUS/$h" | wc -l) corpus inputs, $cov, $findings findings"
  total=$((total + execs))
  [ "$findings" -eq 0 ] || status=1
done
echo "all harnesses: $total executions"
exit $status
