"""End-to-end suite of the shipped 32-bit programs, run inside the 32-bit
Wine virtual machine (scripts/vm32.sh). Prints one line per case and
"N passed, N failed"; exits 0 only when every case passed.

Usage (in the VM, from the source tree):
    python3 tests/vm32/run_suite.py BUILD_DIR [TEXT]
BUILD_DIR is the shipped build (build/win32): its bin/ holds the programs,
its standin/ the stand-in Halyard.dll with its assembly manifest. With TEXT,
only the cases whose names contain it run.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # the source tree is the host's: leave no caches in it
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import direct_cases  # noqa: E402
import dll_cases  # noqa: E402
import doctor_cases  # noqa: E402
import hub_cases  # noqa: E402
import link_cases  # noqa: E402
import watch_cases  # noqa: E402
from suite import Context, run_groups  # noqa: E402
from wine import ENV, Peer  # noqa: E402

# Each program's cases; a program of an optional group runs only where it was
# built.
GROUPS = [direct_cases.GROUP, direct_cases.GROUP_W, dll_cases.GROUP, dll_cases.GROUP_W, doctor_cases.GROUP,
          link_cases.GROUP, watch_cases.GROUP, hub_cases.GROUP]


def out(text):
    print(text, flush=True)


def main():
    if len(sys.argv) not in (2, 3):
        out(__doc__)
        return 2
    build = os.path.abspath(sys.argv[1])
    began = time.monotonic()
    # The programs run from the guest's own disk, not from the shared folder.
    root = tempfile.mkdtemp(prefix="bw-vm32-")
    shutil.copytree(os.path.join(build, "bin"), os.path.join(root, "bin"))
    shutil.copytree(os.path.join(build, "standin"), os.path.join(root, "standin"))
    ctx = Context(os.path.join(root, "bin"), os.path.join(root, "standin"), os.path.join(root, "scratch"))
    os.makedirs(ctx.scratch_root)

    # Wine starts a process in seconds only while another one of the same
    # prefix lives: a peer on a pipe of its own stays up for the whole run.
    keepalive = Peer(ctx.exe("halyard-peer.exe"), ctx.scratch("keepalive"),
                     ["--pipe-name", "vm32-keepalive", "--no-tcp", "--timeout-ms", "0"])
    if keepalive.wait_ready(300) is None:
        out("FAIL the first Wine process did not start: " + keepalive.raw_log() + keepalive.run.output())
        out("0 passed, 1 failed")
        return 1
    out("Wine ready after %.1f s (%s)" % (time.monotonic() - began,
                                          subprocess.run(["wine", "--version"], env=ENV, capture_output=True,
                                                         text=True).stdout.strip()))
    passed, failed = run_groups(ctx, GROUPS, out, sys.argv[2] if len(sys.argv) == 3 else "")
    keepalive.run.stop()
    subprocess.run(["wineserver", "-k"], env=ENV)
    out("suite took %.1f s" % (time.monotonic() - began))
    out("%d passed, %d failed" % (passed, failed))
    return 0 if failed == 0 and passed > 0 else 1


if __name__ == "__main__":
    sys.exit(main())
