#!/usr/bin/env python3
"""Packs a configured and built Windows build as the release zip.

Installs the build's "release" component into an empty staging folder,
gives every text file there (TEXT_SUFFIXES) Windows line endings, which
Notepad of older Windows needs, writes SHA256SUMS.txt there (sha256sum's
format, for every other file, also with Windows line endings) and zips the
folder as OUT_DIR/<package name>.zip, the name that the build wrote to
release/package-name.txt. Prints the zip's path.

The zip is the same bytes for the same files: entries sorted by name, each
with the same time and permissions and the same compression. The time is
SOURCE_DATE_EPOCH when set (scripts/release.sh sets the commit's time),
else 1980-01-01 00:00, the earliest a zip can hold.

Usage: pack_release.py BUILD_DIR OUT_DIR
"""
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile

SUMS = "SHA256SUMS.txt"
TEXT_SUFFIXES = (".txt", ".cfg", ".manifest", ".md", ".py")


def windows_line_endings(stage, names):
    for name in names:
        if not name.lower().endswith(TEXT_SUFFIXES):
            continue
        path = os.path.join(stage, name)
        with open(path, "rb") as f:
            data = f.read()
        converted = data.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")
        if converted != data:
            with open(path, "wb") as f:
                f.write(converted)


def staged_files(stage):
    names = []
    for folder, _, files in os.walk(stage):
        for name in files:
            names.append(os.path.relpath(os.path.join(folder, name), stage).replace(os.sep, "/"))
    return sorted(names)


def write_sums(stage, names):
    lines = []
    for name in names:
        with open(os.path.join(stage, name), "rb") as f:
            lines.append("%s  %s\n" % (hashlib.sha256(f.read()).hexdigest(), name))
    with open(os.path.join(stage, SUMS), "w", newline="\r\n") as f:
        f.writelines(lines)


def entry_time():
    epoch = os.environ.get("SOURCE_DATE_EPOCH")
    if not epoch:
        return (1980, 1, 1, 0, 0, 0)
    # A zip holds no time zone: the time is written as UTC.
    return tuple(time.gmtime(max(int(epoch), 315532800))[:6])


def write_zip(stage, names, path):
    stamp = entry_time()
    partial = path + ".partial"
    with zipfile.ZipFile(partial, "w") as z:
        for name in names:
            info = zipfile.ZipInfo(name, date_time=stamp)
            info.create_system = 3  # Unix, so that unzip applies the mode below
            info.external_attr = (0o100755 if name.endswith(".exe") else 0o100644) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            with open(os.path.join(stage, name), "rb") as f:
                z.writestr(info, f.read(), compresslevel=9)
    os.replace(partial, path)


def main():
    build, out = sys.argv[1], sys.argv[2]
    with open(os.path.join(build, "release", "package-name.txt")) as f:
        package = f.read().strip()
    os.makedirs(out, exist_ok=True)
    stage = tempfile.mkdtemp(prefix="stage-", dir=out)
    try:
        subprocess.run(["cmake", "--install", build, "--component", "release", "--prefix", stage],
                       check=True, stdout=subprocess.DEVNULL)
        names = staged_files(stage)
        if not names:
            sys.exit("%s: the release component installs nothing" % build)
        if SUMS in names:
            sys.exit("%s: the release component installs a %s of its own" % (build, SUMS))
        windows_line_endings(stage, names)
        write_sums(stage, names)
        path = os.path.join(out, package + ".zip")
        write_zip(stage, sorted(names + [SUMS]), path)
    finally:
        shutil.rmtree(stage)
    print(os.path.abspath(path))


if __name__ == "__main__":
    main()
