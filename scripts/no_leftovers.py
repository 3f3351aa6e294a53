#!/usr/bin/env python3
"""Runs a command (the test suite) and fails it when it leaves any of our
programs running: a daemon, a mount helper or the desktop app.

    no_leftovers.py COMMAND [ARGUMENT...]

This process is the run's child subreaper: whatever the command starts,
however deep and even after its parent has ended, stays below it rather than
going to init, so the leftovers are exactly this run's and no other run on
the machine is looked at. After the command ends and a short grace for
processes still ending, each leftover is named, stopped (SIGTERM, then
SIGKILL) and any FUSE mount a leftover mount helper served is detached. The
exit status is the command's, or 1 when only the leftovers failed the run.
"""

import ctypes
import os
import re
import signal
import subprocess
import sys
import time

PROJECT_PROGRAMS = {"olto-drive", "olto-drive-mount", "OltoDrive"}
PR_SET_CHILD_SUBREAPER = 36
# For processes still ending as the command ends.
GRACE_SECONDS = 5
# Long enough for a daemon asked to stop to commit its folder and unmount it.
STOP_SECONDS = 10


def reap():
    """Collects every ended child, orphans included, without blocking."""
    while True:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid == 0:
            return


def descendants():
    """The live processes below this one, by id."""
    children = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if fields[0] != "Z":
            children.setdefault(int(fields[1]), []).append(int(name))
    below = set()
    frontier = [os.getpid()]
    while frontier:
        found = children.get(frontier.pop(), [])
        below.update(found)
        frontier.extend(found)
    return below


def program_name(pid):
    try:
        path = os.readlink(f"/proc/{pid}/exe")
    except OSError:
        return None
    return os.path.basename(path.removesuffix(" (deleted)"))


def command_line(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as cmdline:
            words = cmdline.read().rstrip(b"\0").split(b"\0")
    except OSError:
        return []
    return [word.decode(errors="replace") for word in words]


def leftovers():
    """This run's live project processes: id → command line."""
    found = {}
    for pid in descendants():
        if program_name(pid) in PROJECT_PROGRAMS:
            found[pid] = command_line(pid)
    return found


def wait_until_gone(seconds):
    deadline = time.monotonic() + seconds
    while True:
        reap()
        left = leftovers()
        if not left or time.monotonic() >= deadline:
            return left
        time.sleep(0.1)


def signal_each(pids, number):
    for pid in pids:
        try:
            os.kill(pid, number)
        except ProcessLookupError:
            pass


def mounted_olto_folders():
    folders = set()
    with open("/proc/self/mountinfo") as table:
        for line in table:
            before, _, after = line.partition(" - ")
            if after.split()[0] == "fuse.olto-drive":
                # Octal escapes stand for spaces and the like in the mount point.
                folders.add(re.sub(r"\\([0-7]{3})", lambda code: chr(int(code[1], 8)), before.split()[4]))
    return folders


def stop(left):
    """Stops the leftovers and detaches the mounts their helpers served."""
    # A helper's command line ends with its mount point (the child serving it shares it).
    served = {words[-1] for words in left.values() if words and os.path.basename(words[0]) == "olto-drive-mount"}
    signal_each(left, signal.SIGTERM)
    signal_each(wait_until_gone(STOP_SECONDS), signal.SIGKILL)
    for pid, words in wait_until_gone(STOP_SECONDS).items():
        print(f"  still running after SIGKILL: pid {pid}: {' '.join(words)}", file=sys.stderr)
    for folder in sorted(served & mounted_olto_folders()):
        subprocess.run(["fusermount3", "-u", "-z", folder], check=False)
        print(f"  detached the FUSE mount at {folder}", file=sys.stderr)


def main():
    if len(sys.argv) < 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        print(f"cannot become the run's subreaper: {os.strerror(ctypes.get_errno())}", file=sys.stderr)
        return 2
    command = os.posix_spawnp(sys.argv[1], sys.argv[1:], os.environ)

    # A stop asked of this run goes on to the command; its leftovers are still
    # dealt with once it has ended.
    def forward(received, _):
        signal_each([command], received)

    for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(number, forward)
    while True:
        pid, status = os.waitpid(-1, 0)
        if pid == command:
            break
    code = os.waitstatus_to_exitcode(status)
    status = code if code >= 0 else 128 - code

    left = wait_until_gone(GRACE_SECONDS)
    if not left:
        return status
    print("Processes of ours left running by this run (now stopped):", file=sys.stderr)
    for pid, words in sorted(left.items()):
        print(f"  pid {pid}: {' '.join(words)}", file=sys.stderr)
    stop(left)
    return status or 1


if __name__ == "__main__":
    sys.exit(main())
