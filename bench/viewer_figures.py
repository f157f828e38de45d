#!/usr/bin/env python3
"""Runs a player, waits for the line that says its first picture is shown and
prints the time to it from the launch; then the CPU over a window of playing
and the memory (PSS) of the player's processes, summed and by process name.
Usage: viewer_figures.py [--mark REGEX] [--warmup S] [--measure S] -- CMD..."""
import argparse, os, re, signal, subprocess, sys, threading, time

TICK = os.sysconf("SC_CLK_TCK")


def children():
    kids = {}
    for d in os.listdir("/proc"):
        if not d.isdigit():
            continue
        try:
            with open(f"/proc/{d}/stat") as f:
                s = f.read()
        except OSError:
            continue
        rest = s[s.rindex(")") + 2:].split()
        kids.setdefault(int(rest[1]), []).append(int(d))
    return kids


def tree(root):
    kids, out, todo = children(), [], [root]
    while todo:
        p = todo.pop()
        out.append(p)
        todo.extend(kids.get(p, []))
    return out


def cpu(pids):
    total = 0
    for p in pids:
        try:
            with open(f"/proc/{p}/stat") as f:
                s = f.read()
            rest = s[s.rindex(")") + 2:].split()
            total += int(rest[11]) + int(rest[12])
        except OSError:
            pass
    return total / TICK


def pss(pids):
    by = {}
    for p in pids:
        try:
            with open(f"/proc/{p}/comm") as f:
                name = f.read().strip()
            with open(f"/proc/{p}/smaps_rollup") as f:
                kb = next(int(l.split()[1]) for l in f if l.startswith("Pss:"))
        except (OSError, StopIteration):
            continue
        by[name] = by.get(name, 0) + kb
    return by


def main():
    a = argparse.ArgumentParser()
    a.add_argument("--mark", default=r"first picture")
    a.add_argument("--warmup", type=float, default=2)
    a.add_argument("--measure", type=float, default=10)
    a.add_argument("--label", default="")
    a.add_argument("--lines", action="store_true", help="print every line of the player's with its time")
    a.add_argument("cmd", nargs="+")
    o = a.parse_args()
    mark = re.compile(o.mark)
    seen = threading.Event()
    t_mark = [None]
    t0 = time.monotonic()
    proc = subprocess.Popen(o.cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, start_new_session=True)

    def read():
        for raw in proc.stderr:
            if o.lines:
                print(f"  {time.monotonic() - t0:6.3f} {raw.decode('utf-8', 'replace').rstrip()}", flush=True)
            if not seen.is_set() and mark.search(raw.decode("utf-8", "replace")):
                t_mark[0] = time.monotonic() - t0
                seen.set()

    threading.Thread(target=read, daemon=True).start()
    ok = seen.wait(30)
    line = f"{o.label:<28}"
    if ok:
        line += f" first picture {t_mark[0]:6.3f} s"
        if o.measure > 0:
            time.sleep(o.warmup)
            pids = tree(proc.pid)
            c0, w0 = cpu(pids), time.monotonic()
            time.sleep(o.measure)
            pids = tree(proc.pid)
            c1, w1 = cpu(pids), time.monotonic()
            mem = pss(pids)
            line += f"   CPU {100 * (c1 - c0) / (w1 - w0):5.0f} % of a core   memory {sum(mem.values()) / 1024:5.0f} MB ("
            line += ", ".join(f"{n} {kb / 1024:.0f}" for n, kb in sorted(mem.items(), key=lambda x: -x[1]))
            line += ")"
    else:
        line += " no first picture within 30 s"
    # Our own session: the player and whatever it started.
    try:
        os.killpg(proc.pid, signal.SIGTERM)
        proc.wait(5)
    except (ProcessLookupError, subprocess.TimeoutExpired):
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    print(line, flush=True)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
