#!/usr/bin/env python3
"""Times VELNOR against cp and the general HEX tools on the same files.

Usage: bench/compare.py BUILD_DIR [--runs N] [--quick] [--beside NAME=BUILD_DIR ...]

Makes its inputs under BUILD_DIR/bench-data (nothing large is kept in the
repository), shaped as the toolchains write them: a 1 MiB and a 40 MiB image
written by `objcopy -I binary -O ihex` (16-byte records; segment records for
the first MiB, linear address records above it: ~2.9 MB and ~118 MB of HEX),
each with LF and with CR LF line ends, and the 1 MiB image as srec_cat writes
it (32-byte records, segment addresses). Every command of a group runs in
turn, round after round, each round in another order (fixed from run to run),
so that what one command leaves behind falls on all alike; by default each
replaces the output the one before has just written, and with --on-disk each
replaces its own output, written back to disk before every run, as in a build
that replaces last time's file. The median wall time of each is reported with
the median of its rounds' ratios to `cp` and its peak resident memory (GNU
time's %M); objcopy copying the same file is beside it, and two yardsticks
built from bench/plain_copy.c: a copy through 64 KiB buffers that truncates
its output in place, as cp does, and one that writes a new file and renames
it over the old one, as VELNOR does. A table shows how
the time grows with the number of segment records and of table lines, and a last group
runs a 1 MB input of 58,823 segment records against a 10 MB table beside `cat` of both
(--large-only runs that group alone; --records N cuts its input to N records, for a build
that searches the table for every record). The 40 MiB image with --linear, its type 04 windows
moved, stands beside the same file without the option (--linear-only runs that group alone); the
40 MiB image at 0x08008000 moved by 0x3C000 with a line of addresses stands beside the move by
0x40000 and srec_cat -offset (--slot-only).

First comes the start-up figure: VELNOR on a one-record file paired with
/bin/true, run alternately (--startup-runs, 400 by default), each started
straight with posix_spawn and timed to its end; the median of each, the
median of the pairs' ratios and the peak memory. Most HEX files are small, so start-up is most of
what a build waits for. --startup-only prints that figure alone (seconds).

--beside adds the VELNOR of another build to the file tables, run in turn with
the others, e.g. the line scan of processors without SSE2 next to the default:
  cmake -S . -B build-swar -DVELNOR_LINE_SCAN=swar && cmake --build build-swar -j2
  bench/compare.py build --beside swar=build-swar
Every VELNOR must write the same bytes: the outputs are compared once.
"""

import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import time


def run_once(argv):
    """Wall seconds of one run; fails loudly on error."""
    start = time.perf_counter()
    done = subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    elapsed = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit(f"failed ({done.returncode}): {' '.join(argv)}\n{done.stderr.decode(errors='replace')}")
    return elapsed


def peak_memory_kib(argv):
    """Peak resident memory of one run, as GNU time reports it, or None."""
    if not os.path.exists("/usr/bin/time"):
        return None
    done = subprocess.run(["/usr/bin/time", "-f", "%M"] + argv,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, check=True)
    return int(done.stderr.split()[-1])


def spawn_once(argv, devnull):
    """Wall seconds of one run started without a shell or Python's extras."""
    actions = [(os.POSIX_SPAWN_DUP2, devnull, 1), (os.POSIX_SPAWN_DUP2, devnull, 2)]
    start = time.perf_counter()
    pid = os.posix_spawn(argv[0], argv, os.environ, file_actions=actions)
    _, status = os.waitpid(pid, 0)
    elapsed = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"failed ({os.waitstatus_to_exitcode(status)}): {' '.join(argv)}")
    return elapsed


def startup(velnor, data, runs):
    """VELNOR on a one-record file against /bin/true, paired run by run."""
    one = os.path.join(data, "one-record.hex")
    with open(one, "wb") as f:
        f.write(b":020000021000EC\r\n")
    table = os.path.join(data, "one-record.dat")
    with open(table, "wb") as f:
        f.write(b"1000 2000\r\n")
    out = os.path.join(data, "one-record-out.hex")
    commands = {"VELNOR": [velnor, one, out, table], "/bin/true": ["/bin/true"]}
    times = {name: [] for name in commands}
    devnull = os.open(os.devnull, os.O_WRONLY)
    for argv in commands.values():  # warm the page cache and the binaries
        spawn_once(argv, devnull)
    for _ in range(runs):
        for name, argv in commands.items():
            times[name].append(spawn_once(argv, devnull))
    os.close(devnull)
    # The ratio is the median of each run's time over its partner's, which a
    # machine busy for a while affects less than a ratio of medians.
    print(f"\nStart-up: a one-record file, {runs} alternating runs against /bin/true")
    print("| command | median ms | × /bin/true (median of pairs) | peak RSS KiB |")
    print("|---|---:|---:|---:|")
    for name, argv in commands.items():
        median = statistics.median(times[name])
        ratio = statistics.median(t / b for t, b in zip(times[name], times["/bin/true"]))
        print(f"| {name} | {median * 1000:.2f} | {ratio:.2f} | {peak_memory_kib(argv) or '-'} |")


def compare(title, commands, runs, reference, on_disk=False):
    """Runs the named commands alternately and prints a table."""
    times = {name: [] for name in commands}
    # The first run also warms the page cache and the binaries.
    memory = {name: peak_memory_kib(argv) for name, argv in commands.items()}
    # Each round in its own order, the same from run to run: what a command
    # leaves behind (memory, a file still being written back) falls on the
    # others alike rather than always on the one after it.
    names = list(commands)
    order = random.Random(len(names))
    for _ in range(runs):
        order.shuffle(names)
        for name in names:
            argv = commands[name]
            if on_disk:
                # Nothing left to write back: the 118 MB that the run before
                # left would otherwise slow down whichever command is next.
                os.sync()
            times[name].append(run_once(argv))
    # As for the start-up: the median of each round's ratio, which a machine
    # busy for a while (or a page cache that the host reclaims) affects less
    # than a ratio of medians.
    print(f"\n{title}")
    print(f"| command | median ms | × {reference} (median of rounds) | peak RSS KiB |")
    print("|---|---:|---:|---:|")
    for name in commands:
        median = statistics.median(times[name])
        ratio = statistics.median(t / b for t, b in zip(times[name], times[reference]))
        print(f"| {name} | {median * 1000:.1f} | {ratio:.2f} | {memory[name] or '-'} |")
    for name in commands:
        if name.startswith("VELNOR ") and "VELNOR" in commands:
            ratio = statistics.median(t / b for t, b in zip(times[name], times["VELNOR"]))
            print(f"\n{name} × VELNOR (median of rounds): {ratio:.2f}")


def write_lf_copy(source, target):
    with open(source, "rb") as f:
        data = f.read()
    with open(target, "wb") as f:
        f.write(data.replace(b"\r\n", b"\n"))


def write_crlf_copy(source, target):
    with open(source, "rb") as f:
        data = f.read()
    with open(target, "wb") as f:
        f.write(data.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n"))


def objcopy_hex(binary, target):
    """`objcopy -I binary -O ihex`: 16-byte records, segment records (type
    02) for the first MiB and linear ones (type 04) above it."""
    subprocess.run(["objcopy", "-I", "binary", "-O", "ihex", binary, target], check=True)


def make_inputs(data):
    """The files as the toolchains write them, each with LF line ends (as
    objcopy and srec_cat write them on Linux) and with CR LF."""
    os.makedirs(data, exist_ok=True)
    if os.path.exists(os.path.join(data, "srec32-lf.hex")):
        return
    rng = random.Random(2026)
    image = os.path.join(data, "image.bin")
    with open(image, "wb") as f:
        f.write(rng.randbytes(1 << 20))
    big_image = os.path.join(data, "big.bin")
    with open(big_image, "wb") as f:
        f.write(rng.randbytes(40 << 20))
    for name, binary in (("image", image), ("big", big_image)):
        objcopy_hex(binary, os.path.join(data, f"{name}-raw.hex"))
        write_lf_copy(os.path.join(data, f"{name}-raw.hex"), os.path.join(data, f"{name}-lf.hex"))
        write_crlf_copy(os.path.join(data, f"{name}-raw.hex"), os.path.join(data, f"{name}-crlf.hex"))
        os.remove(os.path.join(data, f"{name}-raw.hex"))
    os.remove(big_image)
    # srec_cat's own record length (32 bytes), segment records for a 1 MiB image.
    subprocess.run(["srec_cat", image, "-binary", "-o", os.path.join(data, "srec32-raw.hex"), "-intel",
                    "-address-length=3"], check=True)
    write_lf_copy(os.path.join(data, "srec32-raw.hex"), os.path.join(data, "srec32-lf.hex"))
    os.remove(os.path.join(data, "srec32-raw.hex"))
    # Segments swapped in pairs within the first MiB: every move lands where
    # the other segment's data will not be, so the run ends Complete.
    with open(os.path.join(data, "table.dat"), "wb") as f:
        f.write(b"1000 2000\r\n2000 1000\r\nF000 E000\r\nE000 F000\r\n")


def scaling(velnor, data, runs, quick):
    """Milliseconds for N segment records against a table of M lines, the
    record's segment named by the table's last line (the whole table read)."""
    records = [1, 10, 100, 1000]
    tables = [1, 16, 256, 4096] if quick else [1, 16, 256, 4096, 65536]
    print("\nN segment records × M table lines, matched on the last line (median ms)")
    print("| N \\ M | " + " | ".join(str(m) for m in tables) + " |")
    print("|---|" + "---:|" * len(tables))
    out = os.path.join(data, "scaling-out.hex")
    for n in records:
        hex_path = os.path.join(data, f"scaling-{n}.hex")
        with open(hex_path, "wb") as f:
            # Each data record at its own offset: moved, none lands on another.
            for i in range(n):
                record = bytes([16, (i * 16) >> 8 & 0xFF, i * 16 & 0xFF, 0]) + bytes(range(16))
                checksum = -sum(record) & 0xFF
                f.write(b":020000021234B6\r\n:" + (record + bytes([checksum])).hex().upper().encode() + b"\r\n")
            f.write(b":00000001FF\r\n")
        row = []
        for m in tables:
            table_path = os.path.join(data, f"scaling-table-{m}.dat")
            if not os.path.exists(table_path):
                with open(table_path, "wb") as f:
                    for i in range(m - 1):
                        f.write(b"%04X %04X old segment %d\r\n" % ((i + 0x2000) & 0xFFFF, i & 0xFFFF, i))
                    f.write(b"1234 5678 the one that matches\r\n")
            argv = [velnor, hex_path, out, table_path]
            run_once(argv)
            row.append(statistics.median(run_once(argv) for _ in range(max(3, runs // 2))))
        print(f"| {n} | " + " | ".join(f"{t * 1000:.1f}" for t in row) + " |")


def large_table(velnor, others, data, runs, records):
    """A 1 MB input of segment records against a 10 MB table of 65,536 lines,
    each naming one segment; the input's segments are named near its end."""
    hex_path = os.path.join(data, f"large-table-{records}.hex")
    table_path = os.path.join(data, "large-table.dat")
    if not os.path.exists(table_path):
        with open(table_path, "wb") as f:
            for i in range(65536):
                line = b"%04X %04X segment %d of the table, moved by 0x1000; padding to make it long: " % (
                    i, (i + 0x1000) & 0xFFFF, i)
                f.write(line + b"-" * (158 - len(line)) + b"\r\n")
    with open(hex_path, "wb") as f:
        for i in range(records):
            segment = 0xF000 + i % 4096
            checksum = (0x100 - (4 + (segment >> 8) + (segment & 0xFF))) & 0xFF
            f.write(b":02000002%04X%02X\r\n" % (segment, checksum))
    out = os.path.join(data, "large-table-out.hex")
    compare(f"{records} segment records ({os.path.getsize(hex_path)} bytes) against a "
            f"{os.path.getsize(table_path)}-byte table", {
        "VELNOR": [velnor, hex_path, out, table_path],
        **{name: [other, hex_path, out, table_path] for name, other in others.items()},
        "cat both": ["sh", "-c", 'cat "$1" "$2" >/dev/null', "sh", hex_path, table_path],
    }, runs, "cat both")


def linear_group(velnor, data, runs, table):
    """The 40 MiB image with --linear, every type 04 window moved up by
    0x1000 (256 MiB), beside the same file without the option."""
    linear_table = os.path.join(data, "linear-table.dat")
    with open(linear_table, "wb") as f:
        for window in range(0x0010, 0x0290):
            f.write(b"%04X %04X\r\n" % (window, window + 0x1000))
    path = os.path.join(data, "big-lf.hex")
    out = os.path.join(data, "out.hex")
    compare(f"40 MiB image as objcopy writes it, LF, its type 04 windows moved with --linear", {
        "VELNOR": [velnor, path, out, table],
        "VELNOR --linear": [velnor, "--linear", path, out, linear_table],
        "cp": ["cp", path, out],
    }, runs, "cp")


def slot_group(velnor, data, runs):
    """The 40 MiB image placed at 0x08008000 (type 04 records only, as
    objcopy writes an ARM image) moved to 0x08044000 by one line of
    addresses (0x3C000, no whole number of windows), beside the same image
    moved by 0x40000 with window lines, by a line of addresses, and by
    srec_cat -offset."""
    path = os.path.join(data, "slot-lf.hex")
    if not os.path.exists(path):
        rng = random.Random(2027)
        binary = os.path.join(data, "slot.bin")
        with open(binary, "wb") as f:
            f.write(rng.randbytes(40 << 20))
        raw = os.path.join(data, "slot-raw.hex")
        subprocess.run(["objcopy", "-I", "binary", "-O", "ihex", "--change-addresses", "0x08008000", binary, raw],
                       check=True)
        write_lf_copy(raw, path)
        os.remove(raw)
        os.remove(binary)
    tables = {
        "offset": b"08008000 08044000\r\n",
        "whole": b"08008000 08048000\r\n",
        "windows": b"".join(b"%04X %04X\r\n" % (window, window + 4) for window in range(0x0800, 0x0800 + 0x290)),
    }
    for name, text in tables.items():
        with open(os.path.join(data, f"slot-{name}.dat"), "wb") as f:
            f.write(text)
    out = os.path.join(data, "out.hex")
    table = lambda name: os.path.join(data, f"slot-{name}.dat")
    compare(f"40 MiB image at 0x08008000 as objcopy writes it, LF, moved with --linear", {
        "VELNOR --linear, windows by 0x40000": [velnor, "--linear", "--quiet", path, out, table("windows")],
        "VELNOR --linear, 08008000 08048000": [velnor, "--linear", "--quiet", path, out, table("whole")],
        "VELNOR --linear, 08008000 08044000": [velnor, "--linear", "--quiet", path, out, table("offset")],
        "srec_cat -offset 0x3C000": ["srec_cat", path, "-intel", "-offset", "0x3C000", "-o", out, "-intel"],
        "cp": ["cp", path, out],
    }, runs, "VELNOR --linear, windows by 0x40000")


def build_plain_copy(data):
    """bench/plain_copy.c built with the system's C compiler, or None."""
    compiler = shutil.which("cc") or shutil.which("gcc")
    if compiler is None:
        return None
    source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "plain_copy.c")
    binary = os.path.join(data, "plain_copy")
    subprocess.run([compiler, "-O2", "-o", binary, source], check=True)
    return binary


def same_output(velnor, others, hex_path, table, data):
    """Fails unless every other VELNOR writes exactly what `velnor` writes."""
    if not others:
        return
    reference = os.path.join(data, "reference-out.hex")
    run_once([velnor, hex_path, reference, table])
    other_out = os.path.join(data, "other-out.hex")
    for name, other in others.items():
        run_once([other, hex_path, other_out, table])
        if subprocess.run(["cmp", "-s", reference, other_out]).returncode != 0:
            sys.exit(f"{name} writes other bytes than VELNOR for {hex_path}")
    os.remove(reference)
    os.remove(other_out)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", help="the build folder holding VELNOR")
    parser.add_argument("--runs", type=int, default=11)
    parser.add_argument("--quick", action="store_true", help="fewer runs, no 65,536-line table")
    parser.add_argument("--startup-runs", type=int, default=400,
                        help="alternating runs of the start-up figure (default 400)")
    parser.add_argument("--startup-only", action="store_true", help="only the start-up figure")
    parser.add_argument("--large-only", action="store_true", help="only the 10 MB table group")
    parser.add_argument("--linear-only", action="store_true", help="only the --linear group")
    parser.add_argument("--slot-only", action="store_true", help="only the group of moves by any offset")
    parser.add_argument("--on-disk", action="store_true",
                        help="each command replaces its own output, written back to disk before each run")
    parser.add_argument("--records", type=int, default=58823,
                        help="segment records of the 10 MB table group's input")
    parser.add_argument("--beside", action="append", default=[], metavar="NAME=BUILD_DIR",
                        help="also time the VELNOR of another build, as 'VELNOR NAME'")
    args = parser.parse_args()
    runs = 3 if args.quick else args.runs
    velnor = os.path.abspath(os.path.join(args.build, "VELNOR"))
    others = {}
    for item in args.beside:
        name, sep, folder = item.partition("=")
        if not sep or not name or not folder:
            sys.exit(f"--beside takes NAME=BUILD_DIR, not {item!r}")
        others[f"VELNOR {name}"] = os.path.abspath(os.path.join(folder, "VELNOR"))
    data = os.path.abspath(os.path.join(args.build, "bench-data"))
    os.makedirs(data, exist_ok=True)
    if args.startup_only:
        startup(velnor, data, args.startup_runs)
        return
    for tool in ("objcopy", "srec_cat", "cp"):
        if shutil.which(tool) is None:
            sys.exit(f"{tool} is missing: apt-get install binutils srecord")
    make_inputs(data)
    plain_copy = build_plain_copy(data)
    table = os.path.join(data, "table.dat")
    # By default every command replaces the one output that the command
    # before it has just written, still in the page cache: each meets the
    # same state. With --on-disk each replaces an output of its own that is
    # on disk, as in a build that replaces last time's file.
    def out(name):
        if not args.on_disk:
            return os.path.join(data, "out.hex")
        return os.path.join(data, "out-" + name.replace(" ", "-") + ".hex")

    print(f"{time.strftime('%Y-%m-%d')}, {os.cpu_count()} cores, {runs} alternating runs each")
    if args.large_only:
        large_table(velnor, others, data, runs, args.records)
        return
    if args.linear_only:
        linear_group(velnor, data, runs, table)
        return
    if args.slot_only:
        slot_group(velnor, data, runs)
        return
    startup(velnor, data, args.startup_runs)
    files = [
        ("big-lf.hex", "40 MiB image as objcopy writes it (types 02 and 04), LF"),
        ("big-crlf.hex", "40 MiB image as objcopy writes it (types 02 and 04), CR LF"),
        ("image-lf.hex", "1 MiB image as objcopy writes it, LF"),
        ("image-crlf.hex", "1 MiB image as objcopy writes it, CR LF"),
        ("srec32-lf.hex", "1 MiB image as srec_cat writes it (32-byte records), LF"),
    ]
    for name, title in files:
        path = os.path.join(data, name)
        same_output(velnor, others, path, table, data)
        compare(f"{title} ({os.path.getsize(path)} bytes)", {
            "VELNOR": [velnor, path, out("velnor"), table],
            **{other_name: [other, path, out(other_name), table] for other_name, other in others.items()},
            "cp": ["cp", path, out("cp")],
            **({"64 KiB copy in place": [plain_copy, "in-place", path, out("in-place")],
                "64 KiB copy renamed over": [plain_copy, "renamed", path, out("renamed")]} if plain_copy else {}),
            "objcopy": ["objcopy", "-I", "ihex", "-O", "ihex", path, out("objcopy")],
        }, runs, "cp", on_disk=args.on_disk)
    linear_group(velnor, data, runs, table)
    slot_group(velnor, data, runs)
    scaling(velnor, data, runs, args.quick)
    large_table(velnor, others, data, runs, args.records)


if __name__ == "__main__":
    main()
