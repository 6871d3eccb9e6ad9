#!/usr/bin/env bash
# Start-up and command-line handling cost of tessaro against GNU coreutils
# `ls`, which also parses its flags and prints a help text. Prints each
# tessaro case's mean time as a ratio of the reference's mean time.
# Usage: bench/frame.sh [path/to/tessaro]   (default: a Release build)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-}
if [ -z "$bin" ]; then
  cmake -S "$here" -B "$here/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTESSARO_TESTS=OFF >/dev/null
  cmake --build "$here/build/release" --target tessaro >/dev/null
  bin="$here/build/release/src/tessaro"
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

ratio() {  # name, tessaro command, reference command
  hyperfine -N -i --warmup 20 --min-runs 200 --export-json "$tmp/r.json" "$2" "$3" >/dev/null 2>&1 || true
  jq -r --arg name "$1" '"\($name): \(.results[0].mean / .results[1].mean * 100 | round / 100)x the reference (\(.results[1].command))"' "$tmp/r.json"
}

ratio "root help" "$bin --help" "ls --help"
ratio "version" "$bin --version" "ls --version"
ratio "unknown command with suggestions" "$bin completoin" "ls --nosuch"
ratio "completion request" "$bin __complete completion bash --no" "ls --version"
