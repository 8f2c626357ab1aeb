"""Cases and the order they run in: a case starts its processes, and once
every case of its batch has started, reports what it found. The cases of a
batch run at the same time, since most of them wait seconds in the programs.
"""
import os
import shutil
import time


class Context:
    """Where the programs under test and the scratch folders are."""

    def __init__(self, bin_dir, standin_dir, scratch_root):
        self.bin_dir = bin_dir
        self.standin_dir = standin_dir
        self.scratch_root = scratch_root
        self._folders = 0

    def exe(self, name):
        return os.path.join(self.bin_dir, name)

    def has(self, name):
        return os.path.isfile(self.exe(name))

    def scratch(self, label):
        self._folders += 1
        safe = "".join(c if c.isalnum() else "-" for c in label)[:40]
        path = os.path.join(self.scratch_root, "%02d-%s" % (self._folders, safe))
        os.makedirs(path)
        return path

    def program_folder(self, label, *files):
        """A folder with the given files copied in (a program and what must
        sit beside it)."""
        folder = self.scratch(label)
        for f in files:
            shutil.copy(f, folder)
        return folder


class Case:
    name = "?"

    def __init__(self):
        self.failures = []

    def fail(self, text):
        self.failures.append(text)

    def start(self, ctx):
        """Starts what must run before the programs under test (servers)."""

    def launch(self, ctx):
        """Starts the programs under test."""

    def finish(self):
        """Waits for the programs and checks what they did."""


class Group:
    """The cases of one program. An optional program that was not built is
    skipped, a required one that is missing fails its cases."""

    def __init__(self, program, batches, required=True):
        self.program = program
        self.batches = batches  # function(ctx) -> list of lists of cases
        self.required = required


def run_batch(ctx, cases):
    for case in cases:
        _guard(case, case.start, ctx)
    for case in cases:
        if not case.failures:
            _guard(case, case.launch, ctx)
    for case in cases:
        _guard(case, case.finish)


def _guard(case, step, *args):
    # A fault in the suite's own code shows as that case's failure, not as a
    # run that stops half-way.
    try:
        step(*args)
    except Exception as error:  # noqa: BLE001
        case.fail("%s raised %s: %s" % (step.__name__, type(error).__name__, error))


def run_groups(ctx, groups, out, only=""):
    """Runs every case whose name contains only."""
    passed = failed = 0
    for group in groups:
        if not ctx.has(group.program):
            if group.required:
                out("FAIL %s: not found in %s" % (group.program, ctx.bin_dir))
                failed += 1
            else:
                out("skip %s: not built" % group.program)
            continue
        for batch in group.batches(ctx):
            batch = [case for case in batch if only in case.name]
            if not batch:
                continue
            began = time.monotonic()
            run_batch(ctx, batch)
            seconds = time.monotonic() - began
            for case in batch:
                if case.failures:
                    failed += 1
                    out("FAIL %s (batch %.1f s)" % (case.name, seconds))
                    for text in case.failures:
                        out("    " + text.replace("\n", "\n    "))
                else:
                    passed += 1
                    out("ok   %s (batch %.1f s)" % (case.name, seconds))
    return passed, failed
