#!/bin/sh
# Runs a Windows program under Wine for the tests: run_under_wine.sh WINE PROGRAM ARGS...
# Now and then (twice in some four thousand starts here) Wine ends a program before it has
# run, with status 1 and not a word on either stream, while kavrena-cli always says
# something: such a start is tried once more.
out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
for attempt in 1 2; do
    "$@" >"$out" 2>"$err"
    status=$?
    if [ "$status" -eq 0 ] || [ -s "$out" ] || [ -s "$err" ]; then
        break
    fi
    echo "run_under_wine: attempt $attempt ended with status $status and no output" >>"${KAVRENA_WINE_LOG:-/dev/null}"
done
cat "$out"
cat "$err" >&2
exit "$status"
