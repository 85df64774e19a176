#!/usr/bin/env bash
# Stand-ins for functions that later work provides (see QuorixStandins.cmake).
#   standins.sh link <log> <replaced> <link command...>
#       runs the probe link, keeping the linker's report; fails first if an object of the program
#       defines a function a library of this build also defines, unless the function is in
#       <replaced> (comma-separated, "-" for none): runtime calls a test declares it replaces
#   standins.sh generate <log> <out.cpp>       writes one stand-in per symbol the report lists
#   standins.sh complete <log> <out.cpp>       for a program that must link with no stand-in: fails,
#       listing them, when the report names any missing symbol; otherwise writes an empty source
set -euo pipefail
mode=$1; shift

# The symbols the probe link's report names as undefined, once each, sorted (GNU ld says
# "undefined reference to `name'", mold "undefined symbol: name").
missing_symbols() {
  { grep -oE "undefined reference to \`[^']*'|undefined symbol: [^ ]+" "$1" || true; } |
    sed -E "s/^undefined reference to \`//; s/'\$//; s/^undefined symbol: //" | sort -u
}

# defined_in <side> <file>...: the definitions of each object or archive, one line each:
# <side>, strength (s strong, w weak), symbol, file ("lib.a[member.o]" for an archive member).
# Every program of the build links the same libraries and many link the same game objects, so
# each file's list is kept beside it ("<file>.definitions") and read again until the file changes;
# the files whose list is missing or older go through one nm together.
defined_in() {
  local side=$1 file
  shift
  local lists=() stale=()
  for file in "$@"; do
    if [ ! -f "$file.definitions" ] || [ "$file" -nt "$file.definitions" ]; then
      stale+=("$file")
    fi
    lists+=("$file.definitions")
  done
  if [ ${#stale[@]} -gt 0 ]; then
    # Written under names of this process's own and renamed: programs link side by side.
    for file in "${stale[@]}"; do : >"$file.definitions.$$"; done
    nm -A -P -g --defined-only "${stale[@]}" | awk -v tmp=".definitions.$$" '
      $3 ~ /^[TDBRGSi]$/ { k = "s" } $3 ~ /^[WVCu]$/ { k = "w" }
      k != "" {
        sub(/:$/, "", $1); file = $1; sub(/\[[^]]*\]$/, "", file)
        if (file != last) { if (last != "") close(last tmp); last = file }
        print k, $2, $1 >>(file tmp); k = ""
      }'
    perl -e 'my $tmp = shift; for (@ARGV) { rename("$_.definitions$tmp", "$_.definitions") or die "$_: $!\n" }' \
      ".$$" "${stale[@]}"
  fi
  awk -v side="$side" '{ print side, $0 }' "${lists[@]}"
}

case "$mode" in
link)
  log=$1; replaced=",$2,"; shift 2
  # A definition in a linked object (a test's fake, a file under test) silently wins over, or
  # loses to, the same function in a static library depending on which library members the link
  # pulls in. Refuse the link instead: a test fakes only what none of its libraries holds.
  # A weak or common definition (nm types W, V, C, u) silently wins over a library function the
  # link does not pull in and silently loses to one it does, or to a strong definition in another
  # object of the program: refuse it beside any strong definition of the same symbol, whoever
  # holds it. Two weak definitions of one symbol are the copies of an inline function or template
  # every object that uses it carries, and pass.
  objects=()
  archives=()
  for arg in "$@"; do
    case "$arg" in
    *.o) objects+=("$arg") ;;
    /usr/*) ;;
    *.a) case " ${archives[*]} " in *" $arg "*) ;; *) archives+=("$arg") ;; esac ;;
    esac
  done
  if [ ${#objects[@]} -gt 0 ]; then
    definitions=$(
      defined_in o "${objects[@]}"
      if [ ${#archives[@]} -gt 0 ]; then
        defined_in a "${archives[@]}"
      fi
    )
    clashes=$(
      echo "$definitions" | awk '$1 != "" { d[$1 $2, $3] = $4 }
        END {
          for (key in d) {
            split(key, part, SUBSEP); kind = part[1]; s = part[2]
            if (kind == "os") {
              if (("as", s) in d) print s, "in", d[key], "shadows", d["as", s]
            }
          }
        }' | while read -r symbol rest; do
          case "$replaced" in *",$symbol,"*) ;; *) echo "$symbol $rest" ;; esac
        done | sort
    )
    weak=$(
      echo "$definitions" | awk '$1 != "" { d[$1 $2, $3] = $4 }
        END {
          for (key in d) {
            split(key, part, SUBSEP); kind = part[1]; s = part[2]
            if (kind == "ow" || kind == "aw") {
              if (("os", s) in d) print s, "weak in", d[key], "and defined in", d["os", s]
              else if (kind == "ow" && ("as", s) in d) print s, "weak in", d[key], "and defined in", d["as", s]
            }
          }
        }' | sort
    )
    if [ -n "$weak" ]; then
      echo "error: these weak definitions would silently win over or lose to a definition of the same" >&2
      echo "function in the program (define a test's fake as an ordinary function, in a test that does" >&2
      echo "not link the real one):" >&2
      echo "$weak" | sed 's/^/  /' >&2
    fi
    if [ -n "$clashes" ]; then
      echo "error: these definitions would shadow a function of a library the program links:" >&2
      echo "$clashes" | sed 's/^/  /' >&2
    fi
    if [ -n "$weak" ] || [ -n "$clashes" ]; then
      exit 1
    fi
  fi
  "$@" 2>"$log.tmp" || { cat "$log.tmp" >&2; exit 1; }
  mv "$log.tmp" "$log"
  ;;
complete)
  log=$1; out=$2
  symbols=$(missing_symbols "$log")
  if [ -n "$symbols" ]; then
    rm -f "$out"
    count=$(echo "$symbols" | wc -l)
    echo "error: the program must link with no stand-in, but no library of this build defines these $count symbols:" >&2
    echo "$symbols" | sed 's/^/  /' >&2
    echo "(the linker's report: $log)" >&2
    exit 1
  fi
  echo "// Generated by the build: this program links with no stand-in." >"$out.tmp"
  if ! cmp -s "$out.tmp" "$out" 2>/dev/null; then mv "$out.tmp" "$out"; else rm -f "$out.tmp"; touch "$out"; fi
  ;;
generate)
  log=$1; out=$2
  symbols=$(missing_symbols "$log")
  {
    echo "// Generated by the build: stand-ins for symbols no library of this build defines yet."
    echo "// Each ends the program through the runtime's fatal path, naming itself."
    echo "extern \"C\" [[noreturn]] void quorix_missing_symbol(const char* name);"
    n=0
    for s in $symbols; do
      n=$((n + 1))
      case "$s" in
      _ZTV*|_ZTI*|_ZTS*)
        printf 'asm(".pushsection .data.rel.ro\\n.globl %s\\n.balign 16\\n%s:\\n.zero 256\\n.popsection\\n");\n' "$s" "$s"
        ;;
      *)
        printf 'asm(".pushsection .rodata\\n.Lquorix_standin_name_%d: .asciz \\"%s\\"\\n.popsection\\n.pushsection .text\\n.globl %s\\n.type %s, @function\\n%s:\\nleaq .Lquorix_standin_name_%d(%%rip), %%rdi\\njmp quorix_missing_symbol@PLT\\n.popsection\\n");\n' "$n" "$s" "$s" "$s" "$s" "$n"
        ;;
      esac
    done
  } >"$out.tmp"
  if ! cmp -s "$out.tmp" "$out" 2>/dev/null; then mv "$out.tmp" "$out"; else rm -f "$out.tmp"; touch "$out"; fi
  ;;
esac
