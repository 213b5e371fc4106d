#!/usr/bin/env python3
"""The writes of a traced run in one folder, for scripts/bench.sh --check.

    traced_writes.py <strace output> <folder> <family> <log>

Reads the output of `strace -f -y` and prints what the run did to the
files of folder, with the folder written R, the family's name written BENCH
and the log's name KIVOBAT.LOG, so that the batch's run and the floor's
(family FLOOR, log FLOORBAT.LOG) can be compared line for line:
  - in their order: the files created (an open with O_CREAT that
    succeeded), the folders made, the links, renames and removals, the mode
    changes, truncations, fsync and fdatasync calls;
  - the bytes written to each file (the family's lock file aside: its line
    holds the process number);
  - for each file, the offsets from which its write-back was started
    (sync_file_range), in their order.
Calls that failed are left out. A write to standard error of "floor: ready"
(kivo-benchops floor, before its clock starts) drops everything before it:
the floor makes what the run found before the run began.
"""
import re
import sys

trace, folder, family, log = sys.argv[1:5]
folder = folder.rstrip("/")


def name(path):
    path = path.replace(folder, "R").replace(log, "KIVOBAT.LOG")
    return path.replace(family, "BENCH")


def path_of(descriptor):
    """The path strace -y shows for a descriptor argument: "6</x/run>"."""
    found = re.match(r"\s*(?:\d+|AT_FDCWD)<([^>]*)>", descriptor)
    return found.group(1) if found else ""


def at(descriptor, relative):
    return relative if relative.startswith("/") else path_of(descriptor) + "/" + relative


events, written, write_back = [], {}, {}
for line in open(trace, errors="replace"):
    line = re.sub(r"^\d+ +", "", line.rstrip("\n"))
    if '"floor: ready' in line:
        events, written, write_back = [], {}, {}
        continue
    call = re.match(r"(\w+)\((.*)\)\s+= (-?\d+)(?:<([^>]*)>)?", line)
    if not call:
        continue
    function, args, result, opened = call.group(1), call.group(2), int(call.group(3)), call.group(4)
    if result < 0:
        continue
    texts = re.findall(r'"((?:[^"\\]|\\.)*)"', args)
    parts = re.split(r", (?=\d+<|AT_FDCWD<)", args)
    if function in ("write", "pwrite64", "writev", "pwritev", "pwritev2"):
        target = name(path_of(args))
        written[target] = written.get(target, 0) + result
    elif function == "sync_file_range":
        write_back.setdefault(name(path_of(args)), []).append(args.split(", ")[1])
    elif function in ("fsync", "fdatasync", "ftruncate"):
        events.append(f"{function} {name(path_of(args))}")
    elif function == "fchmod":
        events.append(f"fchmod {name(path_of(args))} {args.split(', ')[1]}")
    elif function in ("open", "openat", "creat") and ("O_CREAT" in args or function == "creat"):
        events.append(f"create {name(opened or '')}")
    elif function in ("mkdir", "unlink", "rmdir"):
        events.append(f"{function} {name(texts[0])}")
    elif function in ("mkdirat", "unlinkat"):
        removal = "rmdir" if "AT_REMOVEDIR" in args else function[:-2]
        events.append(f"{removal} {name(at(parts[0], texts[0]))}")
    elif function in ("link", "rename"):
        events.append(f"{function} {name(texts[0])} {name(texts[1])}")
    elif function in ("linkat", "renameat", "renameat2"):
        verb = function[:-2] if function.endswith("at") else function[:-3]
        events.append(f"{verb} {name(at(parts[0], texts[0]))} {name(at(parts[1], texts[1]))}")

for event in events:
    if event.split(" ")[1].startswith("R"):
        print(event)
for path in sorted(written):
    if path.startswith("R") and not path.endswith(".lock"):
        print(f"bytes {path} {written[path]}")
for path in sorted(write_back):
    if path.startswith("R"):
        print(f"write-back {path} " + " ".join(write_back[path]))
