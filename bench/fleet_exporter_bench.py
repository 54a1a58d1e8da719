#!/usr/bin/env python3
"""One exporter watching a fleet of simulated brokers, scraped as Prometheus would.

Starts one farweave-broker-sim with --brokers N, one farweave-exporter allowed to probe all of
them, and a scraper that asks /probe for each broker once per interval, the brokers spread
evenly over the interval. After a settle period it measures for a window and prints one line:
brokers, the exporter's average CPU cores, its peak resident memory and thread count, the scrape
latency p50/p99, how many brokers were up at their last scrape, and the simulator's own cores.

    bench/fleet_exporter_bench.py --build build --brokers 1000
    bench/fleet_exporter_bench.py --build build --brokers 50 --settle 5 --window 15   # smoke
"""

import argparse
import http.client
import math
import os
import queue
import resource
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

TICKS = os.sysconf("SC_CLK_TCK")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def raise_fd_limit():
    # A thousand brokers take two connections each in the exporter and more in the simulator.
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft < hard:
        resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS  # utime, stime


def status(pid):
    values = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            key, _, rest = line.partition(":")
            if key in ("VmRSS", "VmHWM", "Threads"):
                values[key] = int(rest.split()[0])
    return values


def percentile(sorted_values, fraction):
    if not sorted_values:
        return float("nan")
    index = min(len(sorted_values) - 1, max(0, math.ceil(fraction * len(sorted_values)) - 1))
    return sorted_values[index]


def probe(port, target, timeout):
    """One scrape; returns (seconds, farweave_up or None on failure)."""
    began = time.monotonic()
    try:
        connection = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout)
        connection.request("GET", f"/probe?target={target}",
                           headers={"Connection": "close",
                                    "X-Prometheus-Scrape-Timeout-Seconds": str(timeout)})
        response = connection.getresponse()
        body = response.read().decode("utf-8", "replace")
        connection.close()
    except OSError:
        return time.monotonic() - began, None
    elapsed = time.monotonic() - began
    if response.status != 200:
        return elapsed, None
    for line in body.splitlines():
        if line.startswith("farweave_up "):
            return elapsed, line.split()[1] == "1"
    return elapsed, None


def wait_for(condition, seconds, what):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return
        time.sleep(0.1)
    sys.exit(f"fleet_exporter_bench: {what} did not happen within {seconds:.0f} s")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default="build", help="build folder with the two programs")
    parser.add_argument("--exporter", help="exporter program (default: from --build)")
    parser.add_argument("--simulator", help="simulator program (default: from --build)")
    parser.add_argument("--brokers", type=int, default=1000)
    parser.add_argument("--clients", type=int, default=1000)
    parser.add_argument("--periodic", type=int, default=100)
    parser.add_argument("--async", dest="async_count", type=int, default=100)
    parser.add_argument("--debug-rate", type=float, default=2.0,
                        help="debug messages a second per broker")
    parser.add_argument("--interval", type=float, default=15.0,
                        help="refresh and scrape interval, seconds")
    parser.add_argument("--settle", type=float, default=None,
                        help="seconds before measuring (default: two intervals)")
    parser.add_argument("--window", type=float, default=None,
                        help="seconds measured (default: three intervals)")
    parser.add_argument("--scrape-timeout", type=float, default=10.0)
    parser.add_argument("--workers", type=int, default=16, help="scrapes in flight at most")
    parser.add_argument("--sim-loops", type=int, default=0)
    args = parser.parse_args()
    settle = 2 * args.interval if args.settle is None else args.settle
    window = 3 * args.interval if args.window is None else args.window
    exporter = args.exporter or os.path.join(args.build, "src/exporter/farweave-exporter")
    simulator = args.simulator or os.path.join(args.build, "src/broker/farweave-broker-sim")
    raise_fd_limit()

    workdir = tempfile.mkdtemp(prefix="fleet-bench-")
    ports_file = os.path.join(workdir, "ports")
    children = []

    def stop_children(*_):
        for child in children:
            if child.poll() is None:
                child.send_signal(signal.SIGTERM)
        for child in children:
            try:
                child.wait(timeout=20)
            except subprocess.TimeoutExpired:
                child.kill()

    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    try:
        sim = subprocess.Popen(
            [simulator, "--brokers", str(args.brokers), "--port", "0", "--ports-file", ports_file,
             "--clients", str(args.clients), "--periodic", str(args.periodic),
             "--async", str(args.async_count), "--debug-rate", str(args.debug_rate),
             "--loops", str(args.sim_loops)],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        children.append(sim)
        wait_for(lambda: os.path.exists(ports_file) or sim.poll() is not None, 300,
                 "the simulator's start")
        if sim.poll() is not None:
            sys.exit("fleet_exporter_bench: the simulator ended")
        with open(ports_file) as f:
            targets = [f"127.0.0.1:{line.strip()}" for line in f if line.strip()]

        http_port = free_port()
        exp = subprocess.Popen(
            [exporter, "--listen", f"127.0.0.1:{http_port}", "--server", targets[0],
             "--allow-target", "127.0.0.1:*", "--max-targets", str(len(targets) + 1),
             "--refresh-interval", str(args.interval),
             "--scrape-timeout", str(args.scrape_timeout)],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        children.append(exp)

        def listening():
            try:
                with socket.create_connection(("127.0.0.1", http_port), timeout=1):
                    return True
            except OSError:
                return exp.poll() is not None

        wait_for(listening, 60, "the exporter's start")
        if exp.poll() is not None:
            sys.exit("fleet_exporter_bench: the exporter ended")

        jobs = queue.Queue()
        results = []  # (scheduled, seconds, up, target index)
        lock = threading.Lock()

        def worker():
            while True:
                job = jobs.get()
                if job is None:
                    return
                index, scheduled = job
                seconds, up = probe(http_port, targets[index], args.scrape_timeout + 5)
                with lock:
                    results.append((scheduled, seconds, up, index))

        workers = [threading.Thread(target=worker, daemon=True) for _ in range(args.workers)]
        for thread in workers:
            thread.start()

        start = time.monotonic()
        measure_from = start + settle
        end = measure_from + window
        step = args.interval / len(targets)
        cpu_begin = None
        peak_rss = 0
        peak_threads = 0
        k = 0
        while True:
            scheduled = start + k * step
            if scheduled >= end:
                break
            now = time.monotonic()
            if cpu_begin is None and now >= measure_from:
                cpu_begin = (now, cpu_seconds(exp.pid), cpu_seconds(sim.pid))
            if scheduled > now:
                time.sleep(scheduled - now)
            if k % max(1, len(targets) // 20) == 0:
                figures = status(exp.pid)
                peak_rss = max(peak_rss, figures.get("VmRSS", 0))
                peak_threads = max(peak_threads, figures.get("Threads", 0))
            jobs.put((k % len(targets), scheduled))
            k += 1
        now = time.monotonic()
        if cpu_begin is None:
            cpu_begin = (measure_from, cpu_seconds(exp.pid), cpu_seconds(sim.pid))
        cores = (cpu_seconds(exp.pid) - cpu_begin[1]) / max(now - cpu_begin[0], 1e-9)
        sim_cores = (cpu_seconds(sim.pid) - cpu_begin[2]) / max(now - cpu_begin[0], 1e-9)
        figures = status(exp.pid)
        peak_rss = max(peak_rss, figures.get("VmHWM", 0))
        peak_threads = max(peak_threads, figures.get("Threads", 0))
        for _ in workers:
            jobs.put(None)
        for thread in workers:
            thread.join(timeout=args.scrape_timeout + 10)

        with lock:
            measured = [r for r in results if r[0] >= measure_from]
        latencies = sorted(r[1] for r in measured)
        last = {}
        for scheduled, _, up, index in sorted(measured):
            last[index] = up
        up_count = sum(1 for up in last.values() if up)
        failed = sum(1 for r in measured if r[2] is None)
        print(f"fleet_exporter_bench: brokers={len(targets)} "
              f"({args.clients}/{args.periodic}/{args.async_count}) "
              f"cpu={cores:.3f} cores rss_peak={peak_rss / 1024:.0f} MiB "
              f"threads={peak_threads} scrape_p50={percentile(latencies, 0.5) * 1000:.1f} ms "
              f"scrape_p99={percentile(latencies, 0.99) * 1000:.1f} ms "
              f"up={up_count}/{len(targets)} scrapes={len(measured)} failed={failed} "
              f"simulator={sim_cores:.3f} cores "
              f"(window {window:.0f} s after {settle:.0f} s, interval {args.interval:g} s)",
              flush=True)
    finally:
        stop_children()
        for name in os.listdir(workdir):
            os.unlink(os.path.join(workdir, name))
        os.rmdir(workdir)


if __name__ == "__main__":
    main()
