#!/usr/bin/env bash
# Checks that no object of static storage duration in the program's code
# (tests, benchmarks and fuzzers aside) has a destructor that runs at exit:
# exit() may run while a job's worker still uses such objects
# (platform/no_destructor.h). clang parses every source of the program with
# -Werror=exit-time-destructors; any finding fails the check.
#   tools/check_static_destructors.sh [BUILD_DIR]
# BUILD_DIR (default build-statics) is configured for clang, never built.
# CLANGXX names another clang++; JOBS the parallel runs (default: all cores).
set -euo pipefail
cd "$(dirname "$0")/.."

CLANGXX=${CLANGXX:-clang++}
if ! command -v "$CLANGXX" >/dev/null 2>&1; then
  echo "check_static_destructors: $CLANGXX not found (Debian: apt-get install clang)" >&2
  exit 2
fi
CLANGCC=${CLANGXX/clang++/clang}
command -v "$CLANGCC" >/dev/null 2>&1 || CLANGCC=$CLANGXX
BUILD=${1:-build-statics}
JOBS=${JOBS:-$(nproc)}
# The program's code: every folder of a library, a program or the
# context-menu library (not tests/, bench/, fuzz/, nor a build's output).
FOLDERS=(platform core text editor crypt search compare remote document panes translation app shellext)

# The toolkit's own global statics are destroyed at exit too, and clang
# cannot see that (the object is declared in the toolkit's headers).
if grep -rnE '\bQ_(GLOBAL|APPLICATION)_STATIC\b' --include='*.cpp' --include='*.h' "${FOLDERS[@]}"; then
  echo "check_static_destructors: the toolkit's global statics are destroyed at exit; use NoDestructor" >&2
  exit 1
fi

# Configured only: the compile commands are all that is read, and the
# program's sources include nothing that a build generates.
cmake -S . -B "$BUILD" -DCMAKE_CXX_COMPILER="$CLANGXX" -DCMAKE_C_COMPILER="$CLANGCC" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCV_BUILD_TESTS=OFF -DCV_BUILD_BENCH=OFF \
  -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null

OUT=$(mktemp)
trap 'rm -f "$OUT"' EXIT
# One shell command per source: its folder, then clang with the source's
# own flags and nothing built.
python3 - "$BUILD/compile_commands.json" "$(pwd)" "${FOLDERS[@]}" <<'PY' |
import json, os, shlex, sys
source = os.path.realpath(sys.argv[2])
folders = set(sys.argv[3:])
for entry in json.load(open(sys.argv[1])):
    path = os.path.realpath(os.path.join(entry['directory'], entry['file']))
    rel = os.path.relpath(path, source)
    if rel.startswith('..') or rel.split(os.sep)[0] not in folders or not path.endswith('.cpp'):
        continue
    args = entry['arguments'] if 'arguments' in entry else shlex.split(entry['command'])
    kept, i = [], 0
    while i < len(args):
        if args[i] == '-o':
            i += 2
            continue
        if args[i] != '-c' and not args[i].startswith('-g'):
            kept.append(args[i])
        i += 1
    kept += ['-fsyntax-only', '-Wno-everything', '-Werror=exit-time-destructors']
    sys.stdout.write('cd %s && %s\0' % (shlex.quote(entry['directory']), shlex.join(kept)))
PY
  xargs -0 -n1 -P "$JOBS" sh -c 'eval "$1"' sh >"$OUT" 2>&1 && status=0 || status=$?

if [ "$status" -ne 0 ] || grep -q 'error:' "$OUT"; then
  cat "$OUT" >&2
  echo "check_static_destructors: static objects with exit-time destructors (or sources clang cannot parse);" \
       "keep them in NoDestructor (platform/no_destructor.h)" >&2
  exit 1
fi
echo "check_static_destructors: no static object with an exit-time destructor"
