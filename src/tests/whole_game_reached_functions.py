# Loaded into gdb by the whole-game program test: one breakpoint on every registered game function
# of the program, and on each function the start places where the cartridge's data names it
# (QUORIX_PLACED_FUNCTIONS, names separated by commas); the first call of each prints
# "[reached] <name>" and removes the breakpoint, so each function costs one stop and the run goes
# on. Calls the compiler inlined are not seen.
import gdb
import os
import re
import signal
import threading

names = []
with open(os.environ["QUORIX_FUNCTION_MAP"]) as table:
    entry = re.compile(r"^\s*\{([A-Za-z_][A-Za-z0-9_]*), 0x[0-9A-Fa-f]+, 0x[0-9A-Fa-f]+\},\s*$")
    for line in table:
        match = entry.match(line)
        if match and match.group(1) not in names:
            names.append(match.group(1))
for name in os.environ.get("QUORIX_PLACED_FUNCTIONS", "").split(","):
    if name and name not in names:
        names.append(name)


# The run is stopped (SIGINT, which gdb takes as a stop) this many seconds after the first call,
# so that a run that goes on playing still ends.
run_seconds = float(os.environ.get("QUORIX_REACHED_SECONDS", "20"))
stopper = []


class FirstCall(gdb.Breakpoint):
    def __init__(self, name, location):
        super().__init__(location, internal=True)
        self.function = name

    def stop(self):
        print("[reached] " + self.function, flush=True)
        gdb.post_event(self.delete)
        if not stopper:
            pid = gdb.selected_inferior().pid
            stopper.append(threading.Timer(run_seconds, os.kill, (pid, signal.SIGINT)))
            stopper[0].daemon = True
            stopper[0].start()
        return False


gdb.execute("set pagination off")
gdb.execute("set confirm off")
gdb.execute("set breakpoint pending off")
gdb.execute("handle SIGPIPE nostop noprint pass")
# Each breakpoint is set on its function's address in the loaded program, not on its name: gdb
# looks every named breakpoint up again in all the program's symbols whenever new code is loaded
# into the process, about a second for all of them each time, which made a run under the
# debugger several times slower (its start alone took a minute or more). The program is loaded
# and stopped at its first instruction to resolve the names once.
gdb.execute("starti", to_string=True)
set_up = 0
for name in names:
    try:
        probe = gdb.Breakpoint(name, internal=True)
    except gdb.error:
        print("[unplaced] " + name, flush=True)
        continue
    addresses = [location.address for location in probe.locations]
    probe.delete()
    if len(addresses) == 1:
        FirstCall(name, "*%#x" % addresses[0])
    else:
        FirstCall(name, name)
    set_up += 1
print("[registered] %d [breakpoints] %d" % (len(names), set_up), flush=True)
gdb.execute("continue")
for timer in stopper:
    timer.cancel()
print("[end]", flush=True)
