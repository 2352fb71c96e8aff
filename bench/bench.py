#!/usr/bin/env python3
"""The launcher against what users would do instead, measured side by side.

bench.py BUILD_DIR [--repeat N] [--large] [--out FILE]

Prepares corpus A from files already on the machine (the Python 3.11 standard
library without tests and caches, and libpython: about 700 files, 47 MB), a
small application of about 1 MB, and corpus B of many folders (about 20,000
files of /usr, 500 MB), then runs every measurement once per round, round
after round, and reports medians and ratios in one table. --large adds a
1 GB corpus."""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

parser = argparse.ArgumentParser()
parser.add_argument("build", type=Path)
parser.add_argument("--repeat", type=int, default=11)
# A start takes about a millisecond, and a single one is at the mercy of
# whatever else the machine does: each round measures this many of each,
# interleaved, and the table gives the median of them all.
parser.add_argument("--starts", type=int, default=25)
parser.add_argument("--out", type=Path)
# Corpus B and the 1 GB corpus take seconds per run: fewer rounds of them.
parser.add_argument("--repeat-large", type=int, default=5)
parser.add_argument("--large", action="store_true", help="add the 1 GB corpus")
options = parser.parse_args()

build = options.build.resolve()
pack = build / "bin" / "onefile-pack"
noop = build / "bench" / "noop.so"
host = build / "bench" / "onefile-bench-host"
stamp_program = build / "bench" / "onefile-bench-program"
stdlib = Path("/usr/lib/python3.11")
libpython = Path("/usr/lib/x86_64-linux-gnu/libpython3.11.so.1.0")
work = Path(tempfile.mkdtemp(prefix="onefile-bench-"))
temp = work / "tmp"
temp.mkdir()


def run(command, env=None):
    """Runs a command to its end with its output discarded; returns the wall
    time in seconds. posix_spawn keeps the harness's own cost small and equal
    for every command."""
    arguments = [str(part) for part in command]
    program = shutil.which(arguments[0]) or arguments[0]
    actions = [(os.POSIX_SPAWN_OPEN, 1, "/dev/null", os.O_WRONLY, 0),
               (os.POSIX_SPAWN_OPEN, 2, str(work / "stderr"), os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)]
    start = time.perf_counter()
    pid = os.posix_spawn(program, arguments, env if env is not None else os.environ, file_actions=actions)
    _, status = os.waitpid(pid, 0)
    seconds = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"failed ({os.waitstatus_to_exitcode(status)}): {arguments}\n" + (work / "stderr").read_text())
    return seconds


def start_to_call(command, env):
    """Seconds from the spawn of a command to the call of the no-op module's
    run_code, which stamps the monotonic clock (exit costs left out)."""
    stamp = work / "stamp"
    actions = [(os.POSIX_SPAWN_OPEN, 1, str(stamp), os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)]
    env = dict(env, ONEFILE_BENCH_STAMP="1")
    arguments = [str(part) for part in command]
    start = time.monotonic_ns()
    pid = os.posix_spawn(arguments[0], arguments, env, file_actions=actions)
    os.waitpid(pid, 0)
    return (int(stamp.read_text().split()[0]) - start) / 1e9


def peak_rss_mib(command, env=None):
    """The peak RSS of a command and its waited-for children, as the kernel
    accounts it, through /usr/bin/time: a process forked from this one would
    carry this interpreter's own peak."""
    report = work / "rss"
    run(["/usr/bin/time", "-f", "%M", "-o", report] + list(command), env=env)
    return int(report.read_text().split()[-1]) / 1024


def copy_corpus(target):
    for source in sorted(stdlib.rglob("*")):
        relative = source.relative_to(stdlib)
        if any(part in ("__pycache__", "test", "tests") for part in relative.parts) or not source.is_file():
            continue
        destination = target / "lib" / "python3.11" / relative
        destination.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(source, destination)
    shutil.copyfile(libpython, target / libpython.name)
    shutil.copyfile(noop, target / "noop.so")


def copy_small(source, target, limit=1 << 20):
    total = 0
    target.mkdir()
    shutil.copyfile(noop, target / "noop.so")
    for path in sorted((source / "lib").rglob("*.py")):
        if total >= limit:
            break
        destination = target / path.relative_to(source)
        destination.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(path, destination)
        total += path.stat().st_size


def tree_size(root):
    files = [p for p in root.rglob("*") if p.is_file()]
    return len(files), sum(p.stat().st_size for p in files)


def copy_many_folders(target, total_bytes, most_files=20000):
    """A tree of many folders from /usr: the first most_files files of a few
    folders that hold many small ones, then libraries until total_bytes."""
    roots = ["/usr/share/doc", "/usr/share/fpcsrc", "/usr/lib/python3", "/usr/include",
             "/usr/share/alsa", "/usr/share/perl", "/usr/share/locale", "/usr/share/icons"]
    count, size = 0, 0

    def take(source):
        nonlocal count, size
        destination = target / source.relative_to("/")
        destination.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(source, destination)
        count += 1
        size += source.stat().st_size

    def usable(path, limit):
        return (not path.is_symlink() and path.is_file() and os.access(path, os.R_OK)
                and path.stat().st_size <= limit)

    for root in roots:
        for folder, folders, names in os.walk(root):
            folders.sort()
            for name in sorted(names):
                path = Path(folder) / name
                if count < most_files and usable(path, 32 << 20):
                    take(path)
    for path in sorted(Path("/usr/lib/x86_64-linux-gnu").rglob("*")):
        if size >= total_bytes:
            break
        if usable(path, 64 << 20):
            take(path)
    shutil.copyfile(noop, target / "noop.so")


def count_folders(root):
    return sum(1 for p in root.rglob("*") if p.is_dir())


print(f"preparing the corpus in {work}", file=sys.stderr)
corpus, small = work / "corpus", work / "small"
copy_corpus(corpus)
copy_small(corpus, small)
corpus_files, corpus_bytes = tree_size(corpus)
small_files, small_bytes = tree_size(small)

print("packing (level 19)", file=sys.stderr)
# The corpora are data to the benchmark: the libraries their shared objects
# need are not carried (--exclude-lib '*'), so that the packed tree is the
# tree tar and zstd are given.
as_data = ["--exclude-lib", "*"]
pack_seconds = run([pack, corpus, *as_data, "--module", "noop.so", "-o", work / "corpus.app", "--quiet",
                       "--write-payload", work / "corpus.payload"])
run([pack, small, *as_data, "--module", "noop.so", "-o", work / "small.app", "--quiet"])
# The same corpus unpacked once into a kept folder that later starts use.
run([pack, corpus, *as_data, "--module", "noop.so", "-o", work / "kept.app", "--quiet",
     "--unpack-dir", "{TEMP}\\kept"])
# An ordinary program packed with the exec adapter, per run and kept.
program_dir = work / "program"
program_dir.mkdir()
shutil.copyfile(stamp_program, program_dir / "program")
os.chmod(program_dir / "program", 0o755)
run([pack, program_dir, "--exec", "program", "-o", work / "program.app", "--quiet"])
run([pack, program_dir, "--exec", "program", "-o", work / "program-kept.app", "--quiet",
     "--unpack-dir", "{TEMP}\\kept-program"])
# A Python "hello", packed with the Python adapter (the python3 on PATH),
# per run and kept, against python3 itself.
# The interpreter itself, not a wrapper that may stand on PATH (pyenv's).
python3 = subprocess.check_output(["python3", "-c", "import sys; print(sys.executable)"],
                                  text=True).strip()
python_dir = work / "python-hello"
python_dir.mkdir()
(python_dir / "hello.py").write_text("print('hello')\n")
run([pack, python_dir, "--python", "hello.py", "-o", work / "python.app", "--quiet"])
run([pack, python_dir, "--python", "hello.py", "-o", work / "python-kept.app", "--quiet",
     "--unpack-dir", "{TEMP}\\kept-python"])
# Pack time at the default level 19: one compression thread against one per
# processor, and the two executables compared byte for byte.
print("packing the Python application on one thread and on all", file=sys.stderr)
all_threads = str(os.cpu_count() or 1)
python_pack_seconds = {
    threads: run([pack, python_dir, "--python", "hello.py", "-o", work / f"python-threads{threads}.app",
                  "--quiet", "--mtime", "0", "--threads", threads])
    for threads in ("1", all_threads)}
pack_one, pack_all = python_pack_seconds["1"], python_pack_seconds[all_threads]
pack_same = ((work / "python-threads1.app").read_bytes() ==
             (work / f"python-threads{all_threads}.app").read_bytes())
payload = (work / "corpus.payload").read_bytes()
frame = payload[3:-8]
(work / "corpus.zst").write_bytes(frame)
window_log = 10 + (frame[5] >> 3)

print("compressing the same tree with tar and zstd (level 19, long window, threads)", file=sys.stderr)
for name, root in (("corpus", corpus), ("small", small)):
    run(["tar", "-cf", work / f"{name}.tar", "-C", root, "."])
tar_zstd_start = time.perf_counter()
subprocess.run(f"tar -cf - -C '{corpus}' . | zstd -q -19 --long=27 -T0 -o '{work}/corpus.tar.zst'",
               shell=True, check=True)
tar_zstd_seconds = time.perf_counter() - tar_zstd_start
run(["zstd", "-q", "-19", "--long=27", "-T0", work / "small.tar", "-o", work / "small.tar.zst"])
# A quick pack: level 3, against zstd -3 with long matches over the same tree.
level3_seconds = run([pack, corpus, *as_data, "--module", "noop.so", "-o", work / "corpus-3.app", "--quiet",
                      "--level", "3", "--write-payload", work / "corpus-3.payload"])
run(["zstd", "-q", "-3", "--long=27", "-T0", work / "corpus.tar", "-o", work / "corpus-3.tar.zst"])

# Corpus B: many folders, level 9 and a 64 MiB window (a payload far larger
# than the window), against tar and zstd with the same level and window.
print("preparing corpus B (many folders) and packing it (level 9, 64 MiB window)", file=sys.stderr)
corpus_b = work / "corpus-b"
copy_many_folders(corpus_b, 500e6)
b_files, b_bytes = tree_size(corpus_b)
b_folders = count_folders(corpus_b)
run([pack, corpus_b, *as_data, "--module", "noop.so", "-o", work / "b.app", "--quiet", "--level", "9",
     "--window-log", "26", "--write-payload", work / "b.payload"])
(work / "b.zst").write_bytes((work / "b.payload").read_bytes()[3:-8])
run(["tar", "-cf", work / "b.tar", "-C", corpus_b, "."])
run(["zstd", "-q", "-9", "--long=26", "-T0", work / "b.tar", "-o", work / "b.tar.zst"])
shutil.rmtree(corpus_b)
if options.large:
    print("preparing the 1 GB corpus and packing it (level 9)", file=sys.stderr)
    corpus_l = work / "corpus-l"
    copy_many_folders(corpus_l, 1e9, most_files=40000)
    l_files, l_bytes = tree_size(corpus_l)
    run([pack, corpus_l, *as_data, "--module", "noop.so", "-o", work / "l.app", "--quiet", "--level", "9"])
    subprocess.run(f"tar -cf - -C '{corpus_l}' . | zstd -q -9 --long=27 -T0 -o '{work}/l.tar.zst'",
                   shell=True, check=True)
    shutil.rmtree(corpus_l)

print("building the makeself archive (zstd, level 19)", file=sys.stderr)
makeself_tree = work / "makeself-tree"
shutil.copytree(corpus, makeself_tree)
shutil.copyfile(host, makeself_tree / "host")
os.chmod(makeself_tree / "host", 0o755)
run(["makeself", "--zstd", "--complevel", "19", "--nox11", "--quiet", makeself_tree, work / "corpus.run",
     "corpus", "./host", "./noop.so"])

environment = dict(os.environ, TMPDIR=str(temp))


def untar_and_remove(archive, compressed=True, long=27, within=None):
    """Seconds of tar making the tree and of rm -rf removing it."""
    target = (within or work) / "untar"
    target.mkdir()
    command = ["tar", "-I", f"zstd --long={long}", "-xf", archive, "-C", target] if compressed else \
        ["tar", "-xf", archive, "-C", target]
    seconds = run(command)
    removal = run(["rm", "-rf", target])
    return seconds, removal


def tar_and_remove(archive, compressed=True, long=27, within=None):
    return sum(untar_and_remove(archive, compressed, long, within))


# The child role on its own: a parent holds its extraction directory while
# further processes start against it with its hand-over values.
hold = work / "hold"
holder = subprocess.Popen([work / "corpus.app", "hold", hold], env=environment)
while not hold.exists():
    time.sleep(0.01)
handed_over = dict(line.split("=", 1) for line in hold.read_text().splitlines())
child_environment = dict(environment, **handed_over)
extracted = next(temp.glob("onefile_*"))

# A busy temp folder: other files, and folders named as a live run names
# them (the holder's id; it started before them, so no start removes them).
# Every start reads the temp folder once for folders that earlier runs left.
busy_temp = work / "busy-temp"
busy_temp.mkdir()
for i in range(200):
    (busy_temp / f"file{i}").write_text("x")
for i in range(20):
    (busy_temp / f"onefile_{holder.pid}_{i:06d}_AAAAAAAAAAA").mkdir()
busy_environment = dict(os.environ, TMPDIR=str(busy_temp))
busy_entries = len(list(busy_temp.iterdir()))
digest_tool = build / "bench" / "onefile-bench-digest"
stat_tool = build / "bench" / "onefile-bench-stat"
kept_temp = work / "kept-tmp"
kept_temp.mkdir()
kept_environment = dict(os.environ, TMPDIR=str(kept_temp))
# The same runs with the temp folder in memory (a tmpfs, as /tmp is on many
# systems), where writing costs little and decoding sets the pace.
tmpfs = Path(tempfile.mkdtemp(prefix="onefile-bench-", dir="/dev/shm")) \
    if os.access("/dev/shm", os.W_OK) else None
tmpfs_environment = dict(os.environ, TMPDIR=str(tmpfs)) if tmpfs is not None else None

measurements = {name: [] for name in ("full", "tar_rm", "makeself", "decode", "write_remove", "child",
                                      "host", "child_to_call", "host_to_call", "small_full",
                                      "small_tar_rm", "small_host", "small_busy", "digest",
                                      "full_to_call", "kept_first", "kept_warm",
                                      "stat_floor", "program", "program_packed",
                                      "program_kept", "python", "python_packed",
                                      "python_kept", "untar", "remove", "full_tmpfs",
                                      "tar_rm_tmpfs")}
peaks = {"parent": [], "child": []}
print(f"measuring, {options.repeat} rounds", file=sys.stderr)
for _ in range(options.repeat):
    measurements["full"].append(run([work / "corpus.app"], env=environment))
    measurements["full_to_call"].append(start_to_call([work / "corpus.app"], environment))
    shutil.rmtree(kept_temp / "kept", ignore_errors=True)
    measurements["kept_first"].append(start_to_call([work / "kept.app"], kept_environment))
    kept_folder = next((kept_temp / "kept").glob("*/noop.so")).parent
    measurements["tar_rm"].append(tar_and_remove(work / "corpus.tar.zst"))
    measurements["makeself"].append(run([work / "corpus.run"], env=environment))
    measurements["decode"].append(run(["zstd", "-q", "-d", "-c", "--long=27", work / "corpus.zst"]))
    untar_seconds, remove_seconds = untar_and_remove(work / "corpus.tar", compressed=False)
    measurements["write_remove"].append(untar_seconds + remove_seconds)
    measurements["untar"].append(untar_seconds)
    measurements["remove"].append(remove_seconds)
    if tmpfs is not None:
        measurements["full_tmpfs"].append(run([work / "corpus.app"], env=tmpfs_environment))
        measurements["tar_rm_tmpfs"].append(tar_and_remove(work / "corpus.tar.zst", within=tmpfs))
    for _ in range(options.starts):
        measurements["child"].append(run([work / "corpus.app"], env=child_environment))
        measurements["host"].append(run([host, extracted / "noop.so"]))
        measurements["child_to_call"].append(start_to_call([work / "corpus.app"], child_environment))
        measurements["host_to_call"].append(start_to_call([host, extracted / "noop.so"], environment))
        measurements["kept_warm"].append(start_to_call([work / "kept.app"], kept_environment))
        measurements["stat_floor"].append(
            int(subprocess.check_output([stat_tool, kept_folder])) / 1e9)
        measurements["program"].append(start_to_call([program_dir / "program"], environment))
        measurements["program_packed"].append(start_to_call([work / "program.app"], environment))
        measurements["program_kept"].append(start_to_call([work / "program-kept.app"],
                                                          kept_environment))
    measurements["python"].append(run([python3, python_dir / "hello.py"]))
    measurements["python_packed"].append(run([work / "python.app"], env=environment))
    measurements["python_kept"].append(run([work / "python-kept.app"], env=kept_environment))
    measurements["small_full"].append(run([work / "small.app"], env=environment))
    measurements["small_busy"].append(run([work / "small.app"], env=busy_environment))
    measurements["digest"].append(
        int(subprocess.check_output([digest_tool, work / "corpus.payload"])) / 1e9)
    measurements["small_tar_rm"].append(tar_and_remove(work / "small.tar.zst"))
    measurements["small_host"].append(run([host, small / "noop.so"]))
    peaks["parent"].append(peak_rss_mib([work / "corpus.app"], env=environment))
    peaks["child"].append(peak_rss_mib([work / "corpus.app"], env=child_environment))

# Corpus B and the 1 GB corpus, fewer rounds; the floor: decoding and tar
# making the tree side by side, then rm and a process start.
large_runs = {name: [] for name in ("b_full", "b_tar_rm", "b_decode", "b_untar", "b_remove",
                                    "l_full", "l_tar_rm")}
large_peaks = {"b": [], "l": []}
print(f"measuring corpus B{' and the 1 GB corpus' if options.large else ''}, "
      f"{options.repeat_large} rounds", file=sys.stderr)
for _ in range(options.repeat_large):
    large_runs["b_full"].append(run([work / "b.app"], env=environment))
    large_runs["b_tar_rm"].append(tar_and_remove(work / "b.tar.zst", long=26))
    large_runs["b_decode"].append(run(["zstd", "-q", "-d", "-c", "--long=26", work / "b.zst"]))
    untar_seconds, remove_seconds = untar_and_remove(work / "b.tar", compressed=False)
    large_runs["b_untar"].append(untar_seconds)
    large_runs["b_remove"].append(remove_seconds)
    large_peaks["b"].append(peak_rss_mib([work / "b.app"], env=environment))
    if options.large:
        large_runs["l_full"].append(run([work / "l.app"], env=environment))
        large_runs["l_tar_rm"].append(tar_and_remove(work / "l.tar.zst"))
        large_peaks["l"].append(peak_rss_mib([work / "l.app"], env=environment))

# The first start of a kept folder while another program has 512 MiB of
# data not yet written to the disk: it must not wait for them.
dirty_first = []
for _ in range(3):
    subprocess.run(["dd", "if=/dev/zero", f"of={work / 'dirty'}", "bs=1M", "count=512",
                    "status=none"], check=True)
    shutil.rmtree(kept_temp / "kept", ignore_errors=True)
    dirty_first.append(start_to_call([work / "kept.app"], kept_environment))
(work / "dirty").unlink()

hold.unlink()
holder.wait()
leftovers = list(temp.iterdir())
if tmpfs is not None:
    leftovers += [p for p in tmpfs.iterdir()]
    shutil.rmtree(tmpfs)

median = {name: statistics.median(values) * 1000 for name, values in measurements.items()}
peak = {name: statistics.median(values) for name, values in peaks.items()}
large = {name: statistics.median(values) * 1000 for name, values in large_runs.items() if values}
large_peak = {name: statistics.median(values) for name, values in large_peaks.items() if values}
dirty_first_ms = statistics.median(dirty_first) * 1000
# What no unpacker beats: decoding and making the tree side by side, then the
# removal and one process start.
floor = max(median["decode"], median["untar"]) + median["remove"] + median["host"]
b_floor = max(large["b_decode"], large["b_untar"]) + large["b_remove"] + median["host"]
b_window_mib = (1 << (10 + ((work / "b.zst").read_bytes()[5] >> 3))) / (1 << 20)
floors = median["decode"] + median["write_remove"]
small_reference = median["small_tar_rm"] + median["small_host"]
window_mib = (1 << window_log) / (1 << 20)
packed_size = (work / "corpus.app").stat().st_size
tar_zstd_size = (work / "corpus.tar.zst").stat().st_size


def verdict(ok):
    return "met" if ok else "MISSED"


def against(name, value, reference, limit):
    """The ratio of a figure to the one on its row, and its target."""
    return (f"{name} / this = {value / reference:.2f} (target <= {limit:g}: "
            f"{verdict(value <= limit * reference)})")


def compared(name, value, reference, limit):
    """The ratio of the figure on its row to another, and its target."""
    return (f"this / {name} = {value / reference:.2f} (target <= {limit:g}: "
            f"{verdict(value <= limit * reference)})")


rows = [
    ("full run: unpack, child, run_code, removal", f"{median['full']:.1f} ms", ""),
    ("tar -I 'zstd --long=27' -xf + rm -rf", f"{median['tar_rm']:.1f} ms",
     against("full", median['full'], median['tar_rm'], 0.8)),
    ("floor: max(zstd -d, tar -xf making the tree) + rm -rf + a start", f"{floor:.1f} ms",
     f"full / this = {median['full'] / floor:.2f}"),
    ("makeself --zstd --complevel 19 + minimal host", f"{median['makeself']:.1f} ms",
     f"full / this = {median['full'] / median['makeself']:.2f} (target well below 1: "
     f"{verdict(median['full'] < 0.8 * median['makeself'])})"),
    ("floor: zstd -d of the same frame to /dev/null", f"{median['decode']:.1f} ms", ""),
    ("floor: tar -xf of the uncompressed tree + rm -rf", f"{median['write_remove']:.1f} ms", ""),
    ("floors together", f"{floors:.1f} ms",
     against("full", median['full'], floors, 1.1)),
    *([] if tmpfs is None else [
        ("full run, temp folder on a tmpfs", f"{median['full_tmpfs']:.1f} ms", ""),
        ("tar -I 'zstd --long=27' -xf + rm -rf, on the tmpfs", f"{median['tar_rm_tmpfs']:.1f} ms",
         f"full / this = {median['full_tmpfs'] / median['tar_rm_tmpfs']:.2f}")]),
    (f"corpus B ({b_files} files, {b_folders} folders, {b_bytes / 1e6:.0f} MB; level 9): full run",
     f"{large['b_full']:.0f} ms", ""),
    ("corpus B: tar -I 'zstd --long=26' -xf + rm -rf", f"{large['b_tar_rm']:.0f} ms",
     against("full", large['b_full'], large['b_tar_rm'], 0.85)),
    ("corpus B: floor, max(zstd -d, tar -xf) + rm -rf + a start", f"{b_floor:.0f} ms",
     f"full / this = {large['b_full'] / b_floor:.2f}"),
    ("corpus B: peak RSS of the parent (with its child)", f"{large_peak['b']:.1f} MiB",
     f"payload {(work / 'b.payload').stat().st_size / 1e6:.0f} MB, window {b_window_mib:.0f} MiB; "
     f"target <= window + 8 MiB: {verdict(large_peak['b'] <= b_window_mib + 8)}"),
    *([] if not options.large else [
        (f"1 GB corpus ({l_files} files, {l_bytes / 1e6:.0f} MB; level 9): full run",
         f"{large['l_full']:.0f} ms", ""),
        ("1 GB corpus: tar -I 'zstd --long=27' -xf + rm -rf", f"{large['l_tar_rm']:.0f} ms",
         f"full / this = {large['l_full'] / large['l_tar_rm']:.2f}"),
        ("1 GB corpus: peak RSS of the parent", f"{large_peak['l']:.1f} MiB", "")]),
    ("child start: launcher in the child role, exec to run_code", f"{median['child_to_call']:.2f} ms", ""),
    ("minimal host: dlopen, exec to run_code", f"{median['host_to_call']:.2f} ms",
     against("child", median['child_to_call'], median['host_to_call'], 1.5)),
    ("kept folder, warm start: exec to run_code", f"{median['kept_warm']:.2f} ms",
     compared("minimal host", median['kept_warm'], median['host_to_call'], 1.5)),
    (f"floor: one fstatat for each of the {corpus_files} kept files, fresh process",
     f"{median['stat_floor']:.2f} ms",
     f"minimal host + this = {median['host_to_call'] + median['stat_floor']:.2f} ms, "
     f"{(median['host_to_call'] + median['stat_floor']) / median['host_to_call']:.2f} x host"),
    ("ordinary program run directly: exec to main", f"{median['program']:.2f} ms", ""),
    ("the same, --exec, a folder per run: exec to the program's main",
     f"{median['program_packed']:.2f} ms",
     f"this - direct = {median['program_packed'] - median['program']:+.2f} ms"),
    ("the same, --exec, kept folder, warm start: exec to main",
     f"{median['program_kept']:.2f} ms",
     f"this / direct = {median['program_kept'] / median['program']:.2f}"),
    ("python3 hello.py, exec to exit", f"{median['python']:.1f} ms", ""),
    ("the same, --python, a folder per run", f"{median['python_packed']:.1f} ms",
     f"this / python3 = {median['python_packed'] / median['python']:.2f}"),
    ("the same, --python, kept folder, warm start", f"{median['python_kept']:.1f} ms",
     f"this / python3 = {median['python_kept'] / median['python']:.2f}; packed "
     f"{(work / 'python.app').stat().st_size / 1e6:.1f} MB"),
    ("pack the Python application, level 19, one compression thread", f"{pack_one:.1f} s", ""),
    (f"the same, {all_threads} threads (one per processor)", f"{pack_all:.1f} s",
     against("all", pack_all, pack_one, 0.65) +
     f"; same bytes: {verdict(pack_same)}"),
    ("full run, exec to run_code (removal left out)", f"{median['full_to_call']:.1f} ms", ""),
    ("kept folder, first start: exec to run_code", f"{median['kept_first']:.1f} ms",
     compared("full run", median['kept_first'], median['full_to_call'], 1.1)),
    ("the same, 512 MiB of another program's data unwritten", f"{dirty_first_ms:.1f} ms",
     f"this / without = {dirty_first_ms / median['kept_first']:.2f}"),
    ("child, exec to exit", f"{median['child']:.2f} ms", ""),
    ("minimal host, exec to exit", f"{median['host']:.2f} ms",
     f"child / this = {median['child'] / median['host']:.2f}"),
    (f"small application ({small_files} files, {small_bytes / 1e6:.1f} MB): full run",
     f"{median['small_full']:.2f} ms", ""),
    ("small application: tar + rm, plus the minimal host", f"{small_reference:.2f} ms",
     against("full", median['small_full'], small_reference, 1.5)),
    (f"small application, temp folder of {busy_entries} entries (20 of a live run)",
     f"{median['small_busy']:.2f} ms",
     f"the start's read of the temp folder: {median['small_busy'] - median['small_full']:+.2f} ms"),
    ("digest check: XXH64 of the payload block", f"{median['digest']:.2f} ms",
     f"of a full run {100 * median['digest'] / median['full']:.1f}% (target <= 2%: "
     f"{verdict(median['digest'] <= 0.02 * median['full'])})"),
    ("peak RSS of the parent (with its child)", f"{peak['parent']:.1f} MiB",
     f"window 2^{window_log} = {window_mib:.0f} MiB; target <= window + 4 MiB: "
     f"{verdict(peak['parent'] <= window_mib + 4)}"),
    ("peak RSS of a child", f"{peak['child']:.1f} MiB", ""),
    ("packer: onefile-pack, level 19", f"{pack_seconds:.1f} s, {packed_size / 1e6:.2f} MB", ""),
    ("tar | zstd -19 --long=27 -T0", f"{tar_zstd_seconds:.1f} s, {tar_zstd_size / 1e6:.2f} MB",
     f"size ratio {packed_size / tar_zstd_size:.3f}"),
    ("packer: onefile-pack, level 3 (its payload)",
     f"{level3_seconds:.1f} s, {(work / 'corpus-3.payload').stat().st_size / 1e6:.2f} MB",
     f"/ tar | zstd -3 --long=27 = "
     f"{(work / 'corpus-3.payload').stat().st_size / (work / 'corpus-3.tar.zst').stat().st_size:.3f}"
     f" (target <= 1.1: "
     f"{verdict((work / 'corpus-3.payload').stat().st_size <= 1.1 * (work / 'corpus-3.tar.zst').stat().st_size)})"),
]
width = max(len(row[0]) for row in rows)
lines = [f"onefile benchmark: corpus of {corpus_files} files, {corpus_bytes / 1e6:.1f} MB; "
         f"medians of {options.repeat} rounds ({options.repeat * options.starts} of each start) "
         f"on {os.cpu_count()} cores",
         ""]
lines += [f"{name:<{width}}  {value:>18}  {note}".rstrip() for name, value, note in rows]
if leftovers:
    lines.append(f"LEFT IN THE TEMP DIRECTORY: {leftovers}")
report = "\n".join(lines) + "\n"
print(report)
if options.out:
    options.out.write_text(report)
shutil.rmtree(work)
