#!/usr/bin/env bash
# Builds the property-list and minidump fuzzers (clang, libFuzzer, AddressSanitizer and UBSan) in build-fuzz/
# and runs each one for a while, its corpus starting from the test fixtures.
#   scripts/fuzz.sh [seconds per target, default 60]
# A crash stops the script with a non-zero status; the input is kept in build-fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
jobs=${FUZZ_BUILD_JOBS:-6}

cmake --preset fuzz >/dev/null
cmake --build build-fuzz -j"$jobs" --target fuzz_plist_binary fuzz_plist_xml fuzz_minidump

fixtures=tests/fixtures/plist
mkdir -p build-fuzz/artifacts
for form in binary xml; do
  corpus=build-fuzz/corpus/$form
  mkdir -p "$corpus"
  if [[ $form == binary ]]; then
    seeds=("$fixtures"/*.bin)
  else
    seeds=("$fixtures"/*.xml)
  fi
  # The review fixtures hold both forms under one name; each goes to the reader of its form.
  while IFS= read -r -d '' f; do
    if head -c 8 "$f" | grep -q '^bplist00'; then [[ $form == binary ]] && seeds+=("$f"); else [[ $form == xml ]] && seeds+=("$f"); fi
  done < <(find "$fixtures/review" -name '*.plist' -print0)
  for f in "${seeds[@]}"; do cp "$f" "$corpus/seed-$(basename "$(dirname "$f")")-$(basename "$f")"; done

  extra=()
  [[ $form == xml ]] && extra+=(-dict=tests/fuzz/xml.dict)
  echo "fuzzing the $form reader for ${seconds}s" >&2
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ./build-fuzz/bin/fuzz_plist_$form -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix=build-fuzz/artifacts/"$form"- "${extra[@]}" "$corpus"
done

# The minidump reader starts from an empty corpus.
corpus=build-fuzz/corpus/minidump
mkdir -p "$corpus"
echo "fuzzing the minidump reader for ${seconds}s" >&2
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ./build-fuzz/bin/fuzz_minidump -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix=build-fuzz/artifacts/minidump- "$corpus"
