#!/usr/bin/env bash
# The build's refusal of weak definitions in the game's code, the microcode and their tests names
# each place, in every form the compiler takes, and passes a tree without any.
#   weak_definitions_test.sh <weak_definitions.sh>
set -euo pipefail
script=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir -p game/audio game/tests rsp/tests tests/toolkit/src
printf '// A routine.\nextern "C" void routine() {}\n' >game/audio/routine.cpp
printf '#include <atomic>\nbool f(std::atomic<int>& a, int& e) { return a.compare_exchange_weak(e, 1); }\n' >rsp/tests/clean_test.cpp
printf '// A weak word in a comment is no definition.\n' >tests/toolkit/src/notes.cpp

bash "$script" "$work" "$work/clean.stamp" game rsp tests/toolkit 2>err.txt || fail "a clean tree was refused: $(cat err.txt)"
[ -f clean.stamp ] || fail "no stamp for a clean tree"

printf '#include "x.h"\n\n__attribute__((weak)) void fake_of_runtime() {}\n' >game/tests/fake_test.cpp
printf 'extern "C" [[gnu::weak]] void fake_of_game() {}\n' >rsp/tests/fake_test.cpp
printf '#pragma weak fake_alias = real\n' >tests/toolkit/src/alias.cpp
printf 'asm(".weak fake_asm\\n");\n' >game/audio/asm.cpp
if bash "$script" "$work" "$work/weak.stamp" game rsp tests/toolkit 2>err.txt; then
  fail "weak definitions passed"
fi
[ -f weak.stamp ] && fail "a refused tree got its stamp"
for place in game/tests/fake_test.cpp:3 rsp/tests/fake_test.cpp:1 tests/toolkit/src/alias.cpp:1 game/audio/asm.cpp:1; do
  grep -q "^  $place: " err.txt || fail "$place not named: $(cat err.txt)"
done
grep -q "routine.cpp\|clean_test.cpp\|notes.cpp" err.txt && fail "a clean file was named: $(cat err.txt)"
echo "ok"
