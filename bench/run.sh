#!/usr/bin/env bash
# Times kavrena-cli against mutagen, TagLib and the two floors, checks that every tool did
# the job, and writes the results table into bench/README.md. Run ./run.sh first.
#
#   bench/run.sh               everything; needs build/release/src/kavrena-cli
#   bench/run.sh --peers-only  the other tools alone
#   bench/run.sh --smoke       20 files a set, one run each, README left alone: a quick
#                              look that the harness and the tools work
#   KAVRENA_CLI=PATH bench/run.sh   times another build of kavrena-cli
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
cli="${KAVRENA_CLI:-$root/build/release/src/kavrena-cli}"
python=/usr/bin/python3

peers_only=0
smoke=0
for arg in "$@"; do
    case "$arg" in
        --peers-only) peers_only=1 ;;
        --smoke) smoke=1 ;;
        -h | --help) sed -n '2,10s/^# \{0,1\}//p' "$0"; exit 0 ;;
        *) echo "bench: unknown option $arg (try --help)" >&2; exit 2 ;;
    esac
done

if [ "$peers_only" -eq 0 ] && [ ! -x "$cli" ]; then
    echo "bench: $cli is missing." >&2
    echo "bench: build it with ./run.sh first, or time the other tools alone with" \
        "bench/run.sh --peers-only" >&2
    exit 1
fi

cd "$root"
./scripts/bootstrap.sh hyperfine libtag1-dev python3-mutagen

out="$root/build/bench"
peers="$out/peers"
[ -f "$peers/build.ninja" ] || cmake -S bench -B "$peers" -G Ninja >/dev/null
cmake --build "$peers" >/dev/null

if [ "$smoke" -eq 1 ]; then
    corpus="$out/corpus-smoke"
    count=(--count 20)
    runs_inplace=1 runs_large=1 runs_rebuild=1
else
    corpus="$out/corpus"
    count=()
    # More runs for the big files: a hundred of them take only a few milliseconds.
    runs_inplace=5 runs_large=5 runs_rebuild=3
fi
work="$out/work"
results="$out/results"
"$python" bench/make_corpus.py "$corpus" --sets inplace,rebuild,inplace-20m "${count[@]}"
rm -rf "$work" "$results"
mkdir -p "$work/empty" "$results"
for set in inplace rebuild inplace-20m; do
    echo "$set $(find "$corpus/$set" -name '*.mp3' | wc -l)" >>"$results/counts.txt"
done

# A check that passes untouched files would prove nothing about the tools.
if "$python" bench/verify.py transliterated "$corpus/inplace" "$corpus/inplace" --in-place \
    2>/dev/null; then
    echo "bench: verify.py accepts the untouched corpus; fix it before trusting any number" >&2
    exit 1
fi

# kavrena-cli journals every run and reads its settings: here into folders of the bench,
# emptied before every run, never the user's.
state="$out/state"
config="$out/config"
mkdir -p "$config"
kavrena_env() {
    printf 'env XDG_STATE_HOME=%q XDG_CONFIG_HOME=%q %q' "$state" "$config" "$cli"
}

command_for() {  # TOOL FOLDER
    case "$1" in
        kavrena) printf '%s %q' "$(kavrena_env)" "$2" ;;
        kavrena_nojournal) printf '%s --no-journal %q' "$(kavrena_env)" "$2" ;;
        kavrena_keep) printf '%s --keep-frames %q' "$(kavrena_env)" "$2" ;;
        kavrena_icao) printf '%s --scheme icao --ascii %q' "$(kavrena_env)" "$2" ;;
        mutagen) printf '%q %q %q' "$python" "$root/bench/peers/mutagen_job.py" "$2" ;;
        taglib) printf '%q %q' "$peers/taglib_job" "$2" ;;
        floor_inplace | floor_rebuild) printf '%q %q' "$peers/$1" "$2" ;;
    esac
}

fresh_copy() {  # SET: the untimed part of every run
    printf 'rm -rf %q %q && cp -a %q %q && sync' "$state" "$work/$1" "$corpus/$1" "$work/$1"
}

# -N: no shell around the timed command, whose few milliseconds a shell would blur.
timed() {
    hyperfine -N --style basic "$@"
}

tools=(mutagen taglib)
[ "$peers_only" -eq 1 ] || tools=(kavrena "${tools[@]}")

time_set() {  # SET RUNS FLOOR [MORE TOOLS]
    local set="$1" runs="$2" floor="$3" tool mode
    shift 3
    for tool in "${tools[@]}" "$@" "$floor"; do
        echo "bench: $set: $tool" >&2
        timed --runs "$runs" --prepare "sh -c $(printf %q "$(fresh_copy "$set")")" \
            --command-name "$tool" --export-json "$results/$set-$tool.json" \
            "$(command_for "$tool" "$work/$set")"
        # What the last timed run left behind must be the job done.
        case "$tool" in
            floor_inplace) mode=(identical) ;;
            floor_rebuild) mode=(prefixed) ;;
            *) mode=(transliterated) ;;
        esac
        [[ "$set" == inplace* && "$tool" != floor_inplace ]] && mode+=(--in-place)
        # Only --keep-frames keeps the picture among kavrena-cli's runs.
        [[ "$tool" == kavrena || "$tool" == kavrena_nojournal || "$tool" == kavrena_icao ]] &&
            mode+=(--new-tag)
        [[ "$tool" == kavrena_icao ]] && mode+=(--silent-soft-sign)
        "$python" bench/verify.py "${mode[0]}" "$corpus/$set" "$work/$set" "${mode[@]:1}" || {
            echo "bench: $tool did not do the job on $set; its time means nothing" >&2
            exit 1
        }
    done
    rm -rf "${work:?}/$set"
}

# The journal's cost, --keep-frames (tags with a 3 KB picture, still in place) and a scheme
# with context rules and ASCII signs, beside the default run.
extra=()
[ "$peers_only" -eq 1 ] || extra=(kavrena_nojournal kavrena_keep kavrena_icao)
time_set inplace "$runs_inplace" floor_inplace "${extra[@]}"
time_set inplace-20m "$runs_large" floor_inplace
time_set rebuild "$runs_rebuild" floor_rebuild "${extra[@]:0:1}"

# Start-up cost, taken off when comparing time per file across file sizes.
for tool in "${tools[@]}" floor_inplace; do
    echo "bench: start-up: $tool" >&2
    # -i: a program may well report an empty folder as a failure.
    timed -i --warmup 2 --runs 10 --command-name "$tool" \
        --export-json "$results/empty-$tool.json" "$(command_for "$tool" "$work/empty")"
done

for tool in "${tools[@]}" floor_rebuild; do
    echo "bench: peak memory on rebuild: $tool" >&2
    eval "$(fresh_copy rebuild)"
    eval "/usr/bin/time -v -o $(printf %q "$results/rebuild-$tool.time") \
        $(command_for "$tool" "$work/rebuild") >/dev/null"
done
rm -rf "$work"

if [ "$smoke" -eq 1 ]; then
    "$python" bench/report.py "$results" --smoke
else
    "$python" bench/report.py "$results" --readme bench/README.md
fi
