#!/usr/bin/env bash
# The stand-in probe's link refuses a program object that defines a function a library of the
# build also holds, names both, and lets through only the functions declared as replaced. It
# refuses a weak or common definition beside any strong one of the same symbol: a weak fake of a
# library function, a weak fake of a function of another object the program links (game code
# under test), a common variable over a library's; the weak copies of one inline function pass.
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
printf '__attribute__((weak)) int real_one(void) { return 10; }\nint main(void) { return real_one(); }\n' >weak_runtime.c
printf 'int game_function(void) { return 4; }\n' >game.c
printf '__attribute__((weak)) int game_function(void) { return 40; }\nint main(void) { return game_function(); }\n' >weak_game.c
printf 'int real_data = 5;\nint read_data(void) { return real_data; }\n' >data.c
printf 'int real_data;\nint read_data(void);\nint main(void) { return read_data(); }\n' >common.c
printf '__attribute__((weak)) int shared_inline(void) { return 7; }\n' >inline_one.c
printf '__attribute__((weak)) int shared_inline(void) { return 7; }\nint main(void) { return shared_inline(); }\n' >inline_two.c
for f in library other fake plain weak_runtime game weak_game data inline_one inline_two; do "$cc" -c "$f.c" -o "$f.o"; done
"$cc" -fcommon -c common.c -o common.o
ar rcs libunder.a library.o other.o
ar rcs libdata.a data.o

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
# A weak fake of a runtime function: refused, naming the fake and the library member it meets.
if bash "$script" link "$work/d.log" - "$cc" weak_runtime.o libunder.a -o d.out 2>err.txt; then
  fail "a weak fake of real_one linked"
fi
grep -q "real_one weak in weak_runtime.o and defined in libunder.a\[library.o\]" err.txt ||
  fail "unexpected report: $(cat err.txt)"
# Declaring it replaced does not let a weak one through.
if bash "$script" link "$work/e.log" real_one "$cc" weak_runtime.o libunder.a -o e.out 2>err.txt; then
  fail "a weak fake declared as a replacement linked"
fi

# A weak fake of a game function the program links as an object: refused, naming both objects.
if bash "$script" link "$work/f.log" - "$cc" weak_game.o game.o libunder.a -o f.out 2>err.txt; then
  fail "a weak fake of game_function linked"
fi
grep -q "game_function weak in weak_game.o and defined in game.o" err.txt || fail "unexpected report: $(cat err.txt)"

# A common variable over a library's variable: refused.
if bash "$script" link "$work/g.log" - "$cc" common.o libdata.a -o g.out 2>err.txt; then
  fail "a common definition of real_data linked"
fi
grep -q "real_data weak in common.o and defined in libdata.a\[data.o\]" err.txt || fail "unexpected report: $(cat err.txt)"

# Weak copies of one inline function in two objects: linked.
bash "$script" link "$work/h.log" - "$cc" inline_one.o inline_two.o libunder.a -o h.out 2>err.txt ||
  fail "the weak copies of an inline function were refused: $(cat err.txt)"

# Each file's symbol table is kept for the next probe, and a library rebuilt since is read
# again: a fake that shadowed nothing is refused once the library gains the function.
ar rcs libgrowing.a other.o
bash "$script" link "$work/i.log" - "$cc" fake.o libgrowing.a -o i.out 2>err.txt ||
  fail "a fake of a function no library holds was refused: $(cat err.txt)"
[ -n "$(ls "$work/symbol-tables")" ] || fail "no symbol tables kept"
rm libgrowing.a
ar rcs libgrowing.a other.o library.o
if bash "$script" link "$work/j.log" - "$cc" fake.o libgrowing.a -o j.out 2>err.txt; then
  fail "a fake of real_one linked against the rebuilt library"
fi
grep -q "real_one in fake.o shadows libgrowing.a\[library.o\]" err.txt || fail "unexpected report: $(cat err.txt)"
echo "ok"
