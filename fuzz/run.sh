#!/usr/bin/env bash
# Builds the libFuzzer targets into build/fuzz and runs each for SECONDS seconds with its
# corpus, one after another, printing libFuzzer's final statistics.
#
#   fuzz/run.sh SECONDS [TARGET...]        TARGET: id3v1 id3v2 batch (default: all three)
#
# The targets work on copies of the corpus under build/fuzz/corpus, so what they add
# stays out of the committed seeds; a crash is saved as build/fuzz/artifacts/TARGET-*.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:?usage: fuzz/run.sh SECONDS [id3v1|id3v2|batch]...}
shift
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(id3v1 id3v2 batch)

./scripts/bootstrap.sh clang libclang-rt-14-dev
build=build/fuzz
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DKAVRENA_FUZZ=ON -DKAVRENA_BUILD_UI=OFF -DKAVRENA_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target id3v1_fuzz id3v2_fuzz batch_fuzz

status=0
for target in "${targets[@]}"; do
    seeds=fuzz/corpus/$target
    [ -d "$seeds" ] || { echo "run.sh: no target $target" >&2; exit 2; }
    work=$build/corpus/$target
    mkdir -p "$work" "$build/artifacts"
    cp -n "$seeds"/* tests/data/*.mp3 "$work"/
    echo "== $target: ${seconds}s"
    "$build/fuzz/${target}_fuzz" "$work" -max_total_time="$seconds" -print_final_stats=1 \
        -max_len=8192 -timeout=20 -rss_limit_mb=2048 \
        -artifact_prefix="$build/artifacts/$target-" || status=$?
done
exit $status
