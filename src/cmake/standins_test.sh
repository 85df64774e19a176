#!/usr/bin/env bash
# The stand-in probe's link refuses a program object that defines a function a library of the
# build also holds, names both, and lets through only the functions declared as replaced.
#   standins_test.sh <C compiler> <standins.sh>
set -euo pipefail
cc=$1
script=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

printf 'int real_one(void) { return 1; }\nint real_two(void) { return 2; }\n' >library.c
printf 'int real_three(void) { return 3; }\n' >other.c
printf 'int real_one(void) { return 10; }\nint main(void) { return 0; }\n' >fake.c
printf 'int main(void) { return 0; }\n' >plain.c
for f in library other fake plain; do "$cc" -c "$f.c" -o "$f.o"; done
ar rcs libunder.a library.o other.o

fail() { echo "FAIL: $*" >&2; exit 1; }

# A fake over a library function: refused, naming the fake's object and the library member.
if bash "$script" link "$work/a.log" - "$cc" fake.o libunder.a -o a.out 2>err.txt; then
  fail "a fake of real_one linked"
fi
grep -q "real_one in fake.o shadows libunder.a\[library.o\]" err.txt || fail "unexpected report: $(cat err.txt)"
grep -q "real_two\|real_three" err.txt && fail "reported a function the program does not define"

# Declared as replaced: linked (the library member is not pulled in, so no duplicate).
bash "$script" link "$work/b.log" real_one "$cc" fake.o libunder.a -o b.out 2>err.txt ||
  fail "a declared replacement was refused: $(cat err.txt)"

# No overlap: linked.
bash "$script" link "$work/c.log" - "$cc" plain.o libunder.a -o c.out 2>err.txt ||
  fail "a program without fakes was refused: $(cat err.txt)"
echo "ok"
