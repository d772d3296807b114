"""Whole-program figures read from /proc: a process and all its descendants (the browser's
zygotes and renderers count), summed."""

import os
import time

_TICK = os.sysconf("SC_CLK_TCK")


def _stat(pid):
    with open("/proc/%d/stat" % pid) as f:
        text = f.read()
    # The name may hold spaces and parentheses: fields start after the last ')'.
    rest = text[text.rindex(")") + 2:].split()
    return {"ppid": int(rest[1]), "ticks": int(rest[11]) + int(rest[12]), "threads": int(rest[17])}


def tree(root):
    """root and every living descendant."""
    parents = {}
    for name in os.listdir("/proc"):
        if name.isdigit():
            try:
                parents[int(name)] = _stat(int(name))["ppid"]
            except (OSError, ValueError):
                pass
    found, frontier = {root}, [root]
    while frontier:
        parent = frontier.pop()
        for pid, ppid in parents.items():
            if ppid == parent and pid not in found:
                found.add(pid)
                frontier.append(pid)
    return sorted(found)


def _rollup_kb(pid, field):
    """One figure of /proc/PID/smaps_rollup in kB (0 once the process is gone)."""
    try:
        with open("/proc/%d/smaps_rollup" % pid) as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def pss_kb(pid):
    return _rollup_kb(pid, "Pss")


def anon_kb(pid):
    return _rollup_kb(pid, "Anonymous")


def sample(root):
    """PSS (MB), CPU ticks, open descriptors, threads and processes of the tree now."""
    pids = tree(root)
    pss = ticks = fds = threads = 0
    for pid in pids:
        pss += pss_kb(pid)
        try:
            st = _stat(pid)
            ticks += st["ticks"]
            threads += st["threads"]
            fds += len(os.listdir("/proc/%d/fd" % pid))
        except (OSError, ValueError):
            pass
    return {"pss_mb": pss / 1024.0, "ticks": ticks, "fds": fds, "threads": threads, "procs": len(pids),
            "anon_main_mb": anon_kb(root) / 1024.0}


def cpu_share(roots, seconds):
    """Average share of one core used by each tree over `seconds` (1.0 = one core busy).
    The trees are read again at the end, so helpers started meanwhile count."""
    def ticks():
        return {r: sum(_safe_ticks(p) for p in tree(r)) for r in roots}
    before, t0 = ticks(), time.monotonic()
    time.sleep(seconds)
    after, t1 = ticks(), time.monotonic()
    return {r: (after[r] - before[r]) / _TICK / (t1 - t0) for r in roots}


def _safe_ticks(pid):
    try:
        return _stat(pid)["ticks"]
    except (OSError, ValueError):
        return 0
