#!/usr/bin/env bash
# Refuses weak definitions in the game's code, the audio microcode and their tests: a weak fake
# silently wins over the real function when the link leaves that out, and silently loses to it
# when the link takes it in, so a test could pass while running either. Fakes are ordinary
# definitions in a test that links only the code under test.
#   weak_definitions.sh <root> <stamp> <folder>...   folders relative to <root>; <stamp> is touched
#                                                     when none is found
set -euo pipefail
root=$1; stamp=$2; shift 2
cd "$root"
pattern='__attribute__[[:space:]]*\(\(.*\b(__)?weak(ref)?(__)?\b|\[\[[[:space:]]*(gnu::)?(__)?weak(ref)?(__)?\b|#[[:space:]]*pragma[[:space:]]+weak\b|\.weak(ref)?[[:space:]]'
found=$(grep -rnE --include='*.cpp' --include='*.cc' --include='*.c' --include='*.h' --include='*.hpp' --include='*.inc' \
  "$pattern" "$@" 2>/dev/null || true)
if [ -n "$found" ]; then
  echo "error: weak definitions are refused in the game's code, the audio microcode and their tests" >&2
  echo "(a weak fake silently wins over or loses to the real function; define it as an ordinary" >&2
  echo "function in a test that does not link the real one):" >&2
  echo "$found" | sed 's/^\([^:]*:[0-9]*\):[[:space:]]*/  \1: /' >&2
  exit 1
fi
touch "$stamp"
