#!/usr/bin/env python3
"""Benchmark (not a test): a 2,000-line firmware image over a line as a USB adapter makes it.

Usage: python3 scripts/bench_adapters.py [build dir] [lines]

keldrin-devsim paces the line (--baud: ten bits a byte both ways) and holds each answer for the
adapter's latency timer (--latency, or --latency-from the emulated ftdi_sio driver's state, which
Keldrin's request for low latency sets to 1 ms). For 115200 and 921600 baud it prints:
  - the wire-time bound: the bytes of each line and its answer at the rate, plus one latency
    per line, at 16 ms and at 1 ms;
  - Keldrin unattended (`keldrin <N> <project.cmd>`, start-up and end included) at 1 ms, the
    latency it gets by asking for it (the adapter tests show the request; the preloaded driver
    library is left out here, as its own bookkeeping per call would be counted as Keldrin's);
  - a minimal send-a-line / wait-for-"OK" loop over the same paced line, at 1 ms and 16 ms.
The rate of a pseudo-terminal is the simulator's pacing: the project keeps 115200 for both.
"""
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bench_stations as bs  # noqa: E402

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
LINES = int(sys.argv[2]) if len(sys.argv) > 2 else 2000
bs.BUILD = BUILD
COM = 71


def device(folder, baud, latency_args):
    sim = subprocess.Popen([os.path.join(BUILD, "keldrin-devsim"), "--com", str(COM), "--baud",
                            str(baud)] + latency_args, stdout=subprocess.PIPE)
    return sim, sim.stdout.readline().decode().strip()


def keldrin(folder, project, baud):
    sim, path = device(folder, baud, ["--latency", "1"])
    try:
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", KELDRIN_TEST_SILENT="1")
        program = os.path.join(folder, "keldrin")
        start = time.perf_counter()
        rc = subprocess.run([program, str(COM), project], env=env, stderr=subprocess.DEVNULL).returncode
        wall = time.perf_counter() - start
        if rc != 0:
            raise SystemExit(f"keldrin ended with {rc}")
        return wall
    finally:
        sim.terminate()
        sim.wait(timeout=5)


def loop(folder, records, baud, latency):
    sim, path = device(folder, baud, ["--latency", str(latency)])
    try:
        read_end, write_end = os.pipe()
        start = time.perf_counter()
        bs.minimal_loop(path, records, write_end)
        return time.perf_counter() - start
    finally:
        sim.terminate()
        sim.wait(timeout=5)


def main():
    folder = tempfile.mkdtemp(prefix="keldrin-adapters-")
    os.environ["KELDRIN_PORTS"] = os.path.join(folder, "Keldrin.ports")
    import shutil
    shutil.copy(os.path.join(BUILD, "keldrin"), os.path.join(folder, "keldrin"))
    project, records = bs.write_project(folder, "image", LINES)
    print(f"{LINES + 1} lines; load average {open('/proc/loadavg').read().split()[0]}")
    print("baud     bound@16ms  bound@1ms  keldrin(1ms)  loop@1ms  loop@16ms  keldrin/loop@1ms")
    for baud in (115200, 921600):
        wire = sum((len(r) + len("OK\r\n")) * 10 / baud for r in records)
        bound16 = wire + len(records) * 0.016
        bound1 = wire + len(records) * 0.001
        k = keldrin(folder, project, baud)
        l1 = loop(folder, records, baud, 1)
        l16 = loop(folder, records, baud, 16)
        print(f"{baud:<8} {bound16:9.2f}s {bound1:9.2f}s {k:11.2f}s {l1:8.2f}s {l16:8.2f}s"
              f" {100 * (k / l1 - 1):+9.1f} %")
    shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
