#!/usr/bin/env bash
# Several copies of the panel press "Save All" at the same moment, round after
# round, in a fresh directory; counts the blank and torn lines they leave.
#   bench/save_contention.sh PATH/TO/saveall_helper [COPIES ROUNDS ROWS]
set -euo pipefail
helper=$(realpath "$1")
copies=${2:-3} rounds=${3:-5} rows=${4:-1200}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
pids=()
for ((copy = 0; copy < copies; ++copy)); do
    QT_QPA_PLATFORM=offscreen "$helper" $((15 + copy)) "$rows" "$rounds" "$copies" 2>/dev/null &
    pids+=($!)
done
failed=0
for pid in "${pids[@]}"; do wait "$pid" || failed=$((failed + 1)); done
lines=$(wc -l < Passwords.txt)
blank=$(grep -c '^$' Passwords.txt || true)
torn=$(grep -Evc "^([0-9a-zA-Z]{15,$((14 + copies))})?\$" Passwords.txt || true)
echo "copies=$copies rounds=$rounds rows=$rows lines=$lines expected=$((copies * rounds * rows)) blank=$blank torn=$torn copies_with_a_failed_save=$failed"
