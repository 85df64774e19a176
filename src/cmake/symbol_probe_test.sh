#!/usr/bin/env bash
# The stand-in probe's list of what a program lacks, read from symbol tables, is the list the
# linker itself reports for the same inputs (GNU ld, and mold where it is installed): through
# archive members the link takes only when the program needs them (where the linkers differ, as
# the one the command names does), groups, shared libraries, the driver's own libraries, weak
# references, --wrap, --defsym and the section bounds the linker makes. A
# file rebuilt since its table was kept is read again.
#   symbol_probe_test.sh <C compiler> <standins.sh>
set -euo pipefail
cc=$1
script=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

fail() { echo "FAIL: $*" >&2; exit 1; }

# main needs used() (archive member a1), which needs deep() (member a2, which needs lost());
# unused.o in the same archive needs never_listed() but nothing takes it. cos comes from libm,
# puts from the C library, weak_maybe is a weak reference, wrapped() is sent to __wrap_wrapped,
# which calls the real one (member a3, which needs real_needs()); the section bounds come from
# the linker. both_weak() is defined weakly by member a4 and by the shared library after the
# archive: the member is taken, and brings its need of weak_member_needs(). The shared library
# before the archive, whose library_calls_back() main calls, uses for_the_library(), which member
# a5 defines: taken too, with its need of library_member_needs().
cat >main.c <<'EOF'
extern int used(void);
extern double cos(double);
extern int puts(const char*);
extern int wrapped(void);
extern int absent_from_all(void);
extern int both_weak(void);
extern int library_calls_back(void);
__attribute__((weak)) extern int weak_maybe(void);
__attribute__((used, section("quorix_table"))) static int entry = 1;
extern int __start_quorix_table[], __stop_quorix_table[];
int main(int argc, char** argv) {
  (void)argv;
  puts("x");
  return used() + (int)cos(argc) + wrapped() + absent_from_all() + both_weak() + library_calls_back() + (weak_maybe ? weak_maybe() : 0) +
         (int)(__stop_quorix_table - __start_quorix_table) + entry;
}
EOF
printf 'extern int deep(void);\nint used(void) { return deep(); }\n' >a1.c
printf 'extern int lost(void);\nint deep(void) { return lost(); }\n' >a2.c
printf 'extern int real_needs(void);\nint wrapped(void) { return real_needs(); }\n' >a3.c
printf 'extern int never_listed(void);\nint unused(void) { return never_listed(); }\n' >unused.c
printf 'extern int __real_wrapped(void);\nint __wrap_wrapped(void) { return __real_wrapped() + 1; }\n' >wrap.c
printf 'extern int weak_member_needs(void);\n__attribute__((weak)) int both_weak(void) { return weak_member_needs(); }\n' >a4.c
printf 'extern int library_member_needs(void);\nint for_the_library(void) { return library_member_needs(); }\n' >a5.c
printf '__attribute__((weak)) int both_weak(void) { return 2; }\n' >dso.c
printf 'extern int for_the_library(void);\nint library_calls_back(void) { return for_the_library(); }\n' >user.c
for f in main a1 a2 a3 a4 a5 unused wrap; do "$cc" -c "$f.c" -o "$f.o"; done
"$cc" -shared -fPIC dso.c -o libdso.so
"$cc" -shared -fPIC user.c -o libuser.so
ar rcs libparts.a unused.o a3.o a2.o a1.o a4.o a5.o

expected="absent_from_all library_member_needs lost real_needs weak_member_needs"
inputs=(main.o wrap.o ./libuser.so libparts.a ./libdso.so -lm -Wl,--wrap=wrapped)

linkers=("")
if command -v mold >/dev/null; then linkers+=(-fuse-ld=mold); fi
for linker in "${linkers[@]}"; do
  # What the linker reports, in either wording.
  "$cc" $linker "${inputs[@]}" -Wl,--warn-unresolved-symbols -o linked.out 2>linker.txt ||
    fail "the real link ${linker:-with the default linker} failed: $(cat linker.txt)"
  reported=$({ grep -oE "undefined reference to \`[^']*'|undefined symbol: [^ ]+" linker.txt || true; } |
    sed -E "s/^undefined reference to \`//; s/'\$//; s/^undefined symbol: //" | sort -u | xargs)
  [ "$reported" = "$expected" ] || fail "the linker ${linker:-(default)} reports '$reported', the test expects '$expected'"

  rm -f probe.out
  bash "$script" link "$work/probe.log" - "$cc" $linker "${inputs[@]}" -o probe.out 2>err.txt ||
    fail "the probe ${linker:-with the default linker} failed: $(cat err.txt)"
  listed=$(sed -E "s/^undefined reference to \`//; s/'\$//" probe.log | xargs)
  [ "$listed" = "$expected" ] || fail "the probe lists '$listed', the linker '$expected'"
  [ -f probe.out ] || fail "no marker file where the program would go"
done
[ -d symbol-tables ] && [ -n "$(ls symbol-tables)" ] || fail "no symbol tables kept"

# The archive rebuilt with lost() defined: read again, and no longer listed.
printf 'int lost(void) { return 0; }\nextern int lost_more(void);\nint keep(void) { return lost_more(); }\n' >lost.c
"$cc" -c lost.c -o lost.o
rm libparts.a
ar rcs libparts.a unused.o a3.o a2.o a1.o a4.o a5.o lost.o
bash "$script" link "$work/probe.log" - "$cc" "${inputs[@]}" -o probe.out 2>err.txt || fail "the probe failed: $(cat err.txt)"
listed=$(sed -E "s/^undefined reference to \`//; s/'\$//" probe.log | xargs)
# lost.o joins the program for lost(), bringing its own reference to lost_more().
[ "$listed" = "absent_from_all library_member_needs lost_more real_needs weak_member_needs" ] || fail "after the rebuild the probe lists '$listed'"

# Where the linkers part: an archive named before the object that needs it. mold takes the
# member wherever the archive stands, GNU ld only for what is lacking when it reaches the archive,
# so only its report names early_needed(); a group has GNU ld read its archives again, so the
# member that needs group_late() from the archive before it finds it there. The probe follows the
# linker the command names.
printf 'extern int early_needed(void);\nextern int grouped(void);\nint main(void) { return early_needed() + grouped(); }\n' >late.c
printf 'int early_needed(void) { return 0; }\n' >early.c
printf 'int group_late(void) { return 0; }\n' >group_late.c
printf 'extern int group_late(void);\nint grouped(void) { return group_late(); }\n' >grouped.c
for f in late early group_late grouped; do "$cc" -c "$f.c" -o "$f.o"; done
ar rcs libearly.a early.o
ar rcs libgroupa.a group_late.o
ar rcs libgroupb.a grouped.o
ordered=(libearly.a late.o -Wl,--start-group libgroupa.a libgroupb.a -Wl,--end-group)
for linker in "${linkers[@]}"; do
  "$cc" $linker "${ordered[@]}" -Wl,--warn-unresolved-symbols -o linked.out 2>linker.txt ||
    fail "the real link ${linker:-with the default linker} failed: $(cat linker.txt)"
  reported=$({ grep -oE "undefined reference to \`[^']*'|undefined symbol: [^ ]+" linker.txt || true; } |
    sed -E "s/^undefined reference to \`//; s/'\$//; s/^undefined symbol: //" | sort -u | xargs)
  if [ -n "$linker" ]; then want=""; else want="early_needed"; fi
  [ "$reported" = "$want" ] || fail "the linker ${linker:-(default)} reports '$reported', the test expects '$want'"
  bash "$script" link "$work/order.log" - "$cc" $linker "${ordered[@]}" -o probe.out 2>err.txt ||
    fail "the probe ${linker:-with the default linker} failed: $(cat err.txt)"
  listed=$(sed -E "s/^undefined reference to \`//; s/'\$//" order.log | xargs)
  [ "$listed" = "$want" ] || fail "for the archive named first the probe ${linker:-(default)} lists '$listed', the linker '$want'"
done

# A symbol --defsym gives is no missing one.
printf 'extern int given_by_linker;\nint main(void) { return given_by_linker; }\n' >defsym.c
"$cc" -c defsym.c -o defsym.o
bash "$script" link "$work/defsym.log" - "$cc" defsym.o -Wl,--defsym=given_by_linker=0x1000 -o probe.out 2>err.txt ||
  fail "the probe with --defsym failed: $(cat err.txt)"
[ ! -s defsym.log ] || fail "the probe lists a symbol --defsym gives: $(cat defsym.log)"

# A library the driver cannot find fails the probe, as it would fail the link.
if bash "$script" link "$work/probe.log" - "$cc" main.o -lquorix_no_such_library -o probe.out 2>err.txt; then
  fail "a missing library passed the probe"
fi
echo "ok"
