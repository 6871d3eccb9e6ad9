#!/usr/bin/env bash
# Time of `tessaro config list` (load the configuration file and print it)
# and `tessaro config set` (load, then write the file safely), each against
# a reference run in the same script: python3's tomllib reading the same
# file, and python3 writing the same bytes to a temporary file and renaming
# it. Prints the ratios tessaro / reference (below 1 means tessaro is faster).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build="$here/build/bench"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTESSARO_TESTS=OFF >/dev/null
cmake --build "$build" --target tessaro >/dev/null
bin="$build/src/tessaro"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home"
"$bin" config set api-key tsr_live_0123456789abcdef >/dev/null 2>&1
file="$home/.tessaro/config.toml"
json=$(mktemp)
trap 'rm -rf "$home" "$json"' EXIT

hyperfine -N --warmup 5 --runs 40 --export-json "$json" \
  -n tessaro-list "$bin config list" \
  -n python-tomllib "python3 -c 'import tomllib; tomllib.load(open(\"$file\",\"rb\"))'" \
  -n tessaro-set "$bin config set output json" \
  -n python-write "python3 -c 'import os; d=open(\"$file\",\"rb\").read(); open(\"$file.t\",\"wb\").write(d); os.rename(\"$file.t\",\"$file\")'" \
  >/dev/null 2>&1
python3 - "$json" <<'PY'
import json, sys
r = {x["command"]: x["median"] for x in json.load(open(sys.argv[1]))["results"]}
print(f"config list / tomllib load: {r['tessaro-list'] / r['python-tomllib']:.2f}")
print(f"config set / python write+rename: {r['tessaro-set'] / r['python-write']:.2f}")
PY
