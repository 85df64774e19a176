#!/usr/bin/env bash
# The program users run links with no stand-in: the build's check fails, naming every missing
# symbol once, when the probe's report lists any, and writes the program's generated source
# only when the report is clean. A probe of a program with undefined functions plants the report,
# as the build's own probe does.
#   standins_complete_test.sh <C compiler> <standins.sh>
set -euo pipefail
cc=$1
script=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

fail() { echo "FAIL: $*" >&2; exit 1; }

printf 'int planted_missing(void);\nint other_missing(void);\nint main(void) { return planted_missing() + other_missing() + planted_missing(); }\n' >missing.c
printf 'int main(void) { return 0; }\n' >whole.c
"$cc" -c missing.c -o missing.o
"$cc" -c whole.c -o whole.o

# The probe lists the unresolved symbols in its report, whichever linker the build uses (mold
# where it is installed). The check also reads mold's wording of a linker's report.
linkers=("")
if command -v mold >/dev/null; then linkers+=(-fuse-ld=mold); fi
for linker in "${linkers[@]}"; do
  bash "$script" link "$work/missing.log" - "$cc" $linker missing.o -o missing.out 2>err.txt ||
    fail "the probe ${linker:-with the default linker} failed: $(cat err.txt)"
  grep -q "planted_missing" missing.log || fail "the report does not name the planted symbol: $(cat missing.log)"

  # The check fails, lists both symbols once each, and leaves no generated source behind (so the
  # next build runs it again), also where an earlier clean build had written one.
  echo "// an earlier build's source" >program.cpp
  if bash "$script" complete "$work/missing.log" program.cpp 2>err.txt; then
    fail "a program with missing symbols passed the check ${linker:-with the default linker}"
  fi
  grep -q "no library of this build defines these 2 symbols" err.txt || fail "unexpected report: $(cat err.txt)"
  [ "$(grep -c '^  planted_missing$' err.txt)" = 1 ] || fail "planted_missing not listed once: $(cat err.txt)"
  [ "$(grep -c '^  other_missing$' err.txt)" = 1 ] || fail "other_missing not listed once: $(cat err.txt)"
  [ ! -e program.cpp ] || fail "the generated source survived a failed check"
done

# The same report through the ordinary generator still gives stand-ins (tests keep theirs).
bash "$script" generate "$work/missing.log" standins.cpp || fail "the stand-in generator failed"
grep -q "globl planted_missing" standins.cpp || fail "no stand-in generated for the test build"

# A clean report: the check passes and writes a source without a stand-in.
bash "$script" link "$work/whole.log" - "$cc" whole.o -o whole.out 2>err.txt ||
  fail "the clean probe failed: $(cat err.txt)"
bash "$script" complete "$work/whole.log" program.cpp 2>err.txt || fail "a complete program failed the check: $(cat err.txt)"
[ -f program.cpp ] || fail "no generated source for a complete program"
grep -q "globl" program.cpp && fail "a complete program's source holds a stand-in"
"$cc" -x c++ -c program.cpp -o program.o 2>err.txt || fail "the generated source does not compile: $(cat err.txt)"
echo "ok"
