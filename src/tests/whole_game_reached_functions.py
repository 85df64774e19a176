# Loaded into gdb by whole_game_functions_test: one breakpoint on every registered game function
# of the program; the first call of each prints "[reached] <name>" and removes the breakpoint, so
# each function costs one stop and the run goes on. Calls the compiler inlined are not seen.
import gdb
import os
import re

names = []
with open(os.environ["QUORIX_FUNCTION_MAP"]) as table:
    entry = re.compile(r"^\s*\{([A-Za-z_][A-Za-z0-9_]*), 0x[0-9A-Fa-f]+, 0x[0-9A-Fa-f]+\},\s*$")
    for line in table:
        match = entry.match(line)
        if match and match.group(1) not in names:
            names.append(match.group(1))


class FirstCall(gdb.Breakpoint):
    def stop(self):
        print("[reached] " + self.location, flush=True)
        gdb.post_event(self.delete)
        return False


gdb.execute("set pagination off")
gdb.execute("set confirm off")
gdb.execute("set breakpoint pending off")
gdb.execute("handle SIGPIPE nostop noprint pass")
set_up = 0
for name in names:
    try:
        FirstCall(name, internal=True)
        set_up += 1
    except gdb.error:
        print("[unplaced] " + name, flush=True)
print("[registered] %d [breakpoints] %d" % (len(names), set_up), flush=True)
gdb.execute("run")
