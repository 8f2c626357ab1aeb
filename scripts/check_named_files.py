#!/usr/bin/env python3
"""Every file or folder a document names in backquotes exists in the tree.

A name is a backquoted word with a slash whose first part is a folder of the
repository (build outputs such as build/test are not in a clean clone and are
left alone); a name without an extension may stand for its .h and .cpp pair.
Prints each missing name with its line and exits 1 when there is one.
Usage: scripts/check_named_files.py DOCUMENT...
"""
import os
import re
import subprocess
import sys

root = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
tracked = subprocess.run(["git", "ls-files"], cwd=root, capture_output=True, text=True, check=True).stdout.split()
files = set(tracked)
folders = {os.path.dirname(path) for path in tracked}
folders |= {"/".join(folder.split("/")[:i]) for folder in folders for i in range(1, folder.count("/") + 1)}
top = {path.split("/")[0] for path in tracked if "/" in path}


def exists(name):
    name = name.rstrip("/")
    return name in files or name in folders or (name + ".h") in files or (name + ".cpp") in files


missing = 0
for document in sys.argv[1:]:
    text = open(os.path.join(root, document), encoding="utf-8").read()
    # A name may be broken over two lines inside its quotes.
    for match in re.finditer(r"`([^`]+)`", text):
        name = re.sub(r"\s+", "", match.group(1))
        if "/" not in name or name.split("/")[0] not in top or not re.fullmatch(r"[\w./-]+", name):
            continue
        if not exists(name):
            line = text.count("\n", 0, match.start()) + 1
            print(f"{document}:{line}: names {name}, which is not in the tree")
            missing += 1
sys.exit(1 if missing else 0)
