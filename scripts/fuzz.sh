#!/usr/bin/env bash
# Builds the libFuzzer targets of every reader of untrusted bytes (clang, AddressSanitizer and
# UBSan) in build-fuzz/ and runs each for a while, two at a time, its corpus starting from real
# fixtures: the test fixtures, the page's requests, and what the program's own writers make.
#   scripts/fuzz.sh [seconds per target, default 20] [target …]   (targets: names without fuzz_)
# Prints one line per target; libFuzzer's own output goes to build-fuzz/logs/. A crash, a leak, a
# time-out or a memory blow-up fails the script; its input is kept in build-fuzz/artifacts/.
# FUZZ_PARALLEL sets how many targets run at once (default 2); FUZZ_BUILD_JOBS (else BUILD_JOBS,
# else one a core) the build's jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
shift || true
all=(plist_binary plist_xml minidump scan_cache acf update_manifest vcard command_args)
targets=("${@:-${all[@]}}")
parallel=${FUZZ_PARALLEL:-2}
jobs=${FUZZ_BUILD_JOBS:-${BUILD_JOBS:-$(nproc)}}
out=build-fuzz
mkdir -p "$out/logs" "$out/artifacts"

started=$SECONDS
cmake --preset fuzz >"$out/logs/build.log" 2>&1 || { tail -n 40 "$out/logs/build.log"; exit 1; }
if ! cmake --build "$out" -j"$jobs" --target fuzz_seeds "${targets[@]/#/fuzz_}" >>"$out/logs/build.log" 2>&1; then
  grep -E 'error|Error' "$out/logs/build.log" | head -n 40
  echo "fuzz: the build failed; see $out/logs/build.log" >&2
  exit 1
fi
echo "fuzz: built ${#targets[@]} targets in $((SECONDS - started)) s"

# Copies each file given to the corpus folder $1, named by its folder and name.
seed() {
  local corpus=$1 f
  shift
  for f in "$@"; do cp "$f" "$corpus/seed-$(basename "$(dirname "$f")")-$(basename "$f")"; done
}

plist_seeds() {
  local form=$1 corpus=$2 fixtures=tests/fixtures/plist f
  seed "$corpus" "$fixtures"/*."${form/binary/bin}"
  # The review fixtures hold both forms under one name; each goes to the reader of its form.
  while IFS= read -r -d '' f; do
    if head -c 8 "$f" | grep -q '^bplist00'; then [[ $form == binary ]] && seed "$corpus" "$f"; else [[ $form == xml ]] && seed "$corpus" "$f"; fi
  done < <(find "$fixtures/review" -name '*.plist' -print0)
  return 0
}

# A package signed with a key made for this run, and the update server's answers that name it:
# the platforms form, the form for every platform, and a legacy signature.
update_seeds() {
  local corpus=$1 keys=$out/update-key
  rm -rf "$keys" && mkdir -p "$keys"
  printf 'sorvane update package 1.2.3\n' >"$keys/package"
  if ! command -v minisign >/dev/null; then
    printf '{"version":"1.2.3","url":"https://updates.example/p","signature":"c2ln"}' >"$corpus/seed-unsigned"
    return
  fi
  minisign -G -W -p "$keys/key.pub" -s "$keys/key" >/dev/null
  local comment=$'timestamp:1767000000\tfile:sorvane_1.2.3_amd64.deb\tversion:1.2.3' signature legacy
  minisign -S -W -s "$keys/key" -m "$keys/package" -t "$comment" -x "$keys/package.minisig" >/dev/null
  minisign -S -l -W -s "$keys/key" -m "$keys/package" -t "$comment" -x "$keys/package.legacy" >/dev/null
  signature=$(base64 -w0 "$keys/package.minisig")
  legacy=$(base64 -w0 "$keys/package.legacy")
  printf '{"version":"1.2.3","notes":"  Faster scans.\\n","pub_date":"2026-01-01T10:00:00Z","platforms":{"linux-x86_64-deb":{"url":"https://updates.example/sorvane_1.2.3_amd64.deb","signature":"%s"},"windows-x86_64":{"url":"https://updates.example/s.exe","signature":"%s"}}}' \
    "$signature" "$signature" >"$corpus/seed-platforms"
  printf '{"version":"1.2.3","url":"https://updates.example/sorvane_1.2.3_amd64.deb","signature":"%s"}' "$legacy" >"$corpus/seed-everywhere"
  printf '{"version":"1.2.4-rc.1+build.7","platforms":{"linux-x86_64":{"url":"https://updates.example/p","signature":"%s"}}}' \
    "$signature" >"$corpus/seed-other-version"
  export SORVANE_FUZZ_UPDATE_KEY SORVANE_FUZZ_UPDATE_PACKAGE=$keys/package
  SORVANE_FUZZ_UPDATE_KEY=$(base64 -w0 "$keys/key.pub")
}

# The page's requests, one message a file.
request_seeds() {
  local corpus=$1 n=0 line
  while IFS= read -r line; do
    printf '%s' "$line" >"$corpus/seed-request-$((n++))"
  done <tests/fixtures/requests/page_requests.jsonl
}

generated=$out/seeds
rm -rf "$generated"
"$out/bin/fuzz_seeds" "$generated"

prepare() {
  local target=$1 corpus=$out/corpus/$1
  mkdir -p "$corpus"
  case $target in
    plist_binary) plist_seeds binary "$corpus" ;;
    plist_xml) plist_seeds xml "$corpus" ;;
    minidump | scan_cache) seed "$corpus" "$generated/$target"/* ;;
    acf) seed "$corpus" tests/fixtures/acf/* ;;
    vcard) seed "$corpus" tests/fixtures/vcard/* ;;
    update_manifest) update_seeds "$corpus" ;;
    command_args) request_seeds "$corpus" ;;
    *) echo "fuzz: no target $target" >&2 && return 1 ;;
  esac
}

# One line from a finished run's log: its runs, its corpus and coverage, or what it found.
summary() {
  local target=$1 status=$2 log=$out/logs/$1.log runs cov corp
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 | cut -d' ' -f2 || true)
  corp=$(grep -o 'corp: [0-9]*' "$log" | tail -n 1 | cut -d' ' -f2 || true)
  if ((status == 0)); then
    printf 'fuzz %-16s ok      %3s s %10s runs, corpus %6s, coverage %6s\n' "$target" "$seconds" "${runs:-?}" "${corp:-?}" "${cov:-?}"
  else
    printf 'fuzz %-16s FAILED  exit %s; input in %s/artifacts/%s-*, log %s\n' "$target" "$status" "$out" "$target" "$log"
    grep -E '^==[0-9]+== ?ERROR|^SUMMARY|runtime error|ALARM|out-of-memory|Test unit written' "$log" | head -n 8 | sed 's/^/    /' || true
  fi
}

run() {
  local target=$1 extra=()
  [[ $target == plist_xml ]] && extra+=(-dict=tests/fuzz/xml.dict)
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$out/bin/fuzz_$target" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$out/artifacts/$target-" "${extra[@]}" "$out/corpus/$target" \
    >"$out/logs/$target.log" 2>&1
}

for target in "${targets[@]}"; do prepare "$target"; done
declare -A running=()
failed=0
finish_one() {
  local pid status=0
  wait -n -p pid "${!running[@]}" || status=$?
  summary "${running[$pid]}" "$status"
  ((status == 0)) || failed=1
  unset "running[$pid]"
}
for target in "${targets[@]}"; do
  ((${#running[@]} < parallel)) || finish_one
  # The run's own shell would report a fuzzer killed by its signal; the summary says it instead.
  run "$target" 2>/dev/null &
  running[$!]=$target
done
while ((${#running[@]} > 0)); do finish_one; done
echo "fuzz: ${#targets[@]} targets in $((SECONDS - started)) s"
exit "$failed"
