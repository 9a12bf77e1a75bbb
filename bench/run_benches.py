#!/usr/bin/env python3
"""Every speed figure of MORVAL against its peer, in one run (bench/run-all.sh calls it).

Each command is an argument vector, run without a shell, so that what a bench times is
what it says ('A:\\BIG\\*.*' reaches MORVAL whole). Before a pair is timed, one run of
each side is checked: MORVAL's output must say what it found or changed, and a peer's
must hold the same work; a bench whose run does nothing fails. The runs of a pair are
interleaved (MORVAL, peer, peer, MORVAL, ...) so that the load of a shared machine weighs
on both alike. Printed: the median and min-max wall time of each side and the ratio of
the medians, always MORVAL / peer (below 1: MORVAL is faster).

Usage: run_benches.py BUILD_DIR WORK_DIR RUNS PARTS...   (PARTS: find modify free plot)
"""
import json
import os
import re
import resource
import shutil
import statistics
import subprocess
import sys
import time

build, work, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
parts = sys.argv[4:] or ["find", "modify", "free", "plot"]
morval = os.path.join(build, "morval")
tool = lambda name: os.path.join(build, name)
env = dict(os.environ, MTOOLS_SKIP_CHECK="1", LC_ALL="C")
results = []  # (part, label, morval times, peer label, peer times, target, morval cpu, peer cpu)
last_cpu = [0.0]  # user + system seconds of the last run()


def children_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def run(argv, stdout=subprocess.DEVNULL):
    cpu = children_cpu()
    started = time.perf_counter()
    subprocess.run(argv, stdout=stdout, stderr=subprocess.DEVNULL, check=True, env=env)
    elapsed = time.perf_counter() - started
    last_cpu[0] = children_cpu() - cpu
    return elapsed


def output(argv):
    return subprocess.run(argv, capture_output=True, check=True, env=env).stdout.decode("utf-8", "replace")


def expect(what, ok):
    if not ok:
        sys.exit(f"bench check failed: {what}")


def pair(part, label, mine, peer_label, peer, target=None, prepare=None):
    """Times `mine` and `peer` (argument vectors) in turns; `prepare` runs untimed before each."""
    times, cpu = ([], []), ([], [])
    for i in range(runs):
        order = (0, 1) if i % 2 == 0 else (1, 0)
        for side in order:
            if prepare:
                prepare()
            times[side].append(run((mine, peer)[side]))
            cpu[side].append(last_cpu[0])
    results.append((part, label, times[0], peer_label, times[1], target, cpu[0], cpu[1]))
    m, p = statistics.median(times[0]), statistics.median(times[1])
    mc, pc = statistics.median(cpu[0]), statistics.median(cpu[1])
    print(f"{label:58} MORVAL {m*1000:9.1f} ms  {peer_label:24} {p*1000:9.1f} ms  ratio {m/p:5.2f}"
          f"  (CPU {mc*1000:.1f} / {pc*1000:.1f} ms)", flush=True)


def image(files, names):
    path = f"{work}/tree-{files}-{names}.img"
    if not os.path.exists(path):
        subprocess.run([tool("make_find_fixture"), "image", path + ".tmp", str(files), names], check=True)
        fsck = subprocess.run(["fsck.fat", "-n", path + ".tmp"], capture_output=True, text=True)
        expect(f"fsck.fat of {path}: {fsck.stdout[-300:]}", fsck.returncode == 0)
        os.rename(path + ".tmp", path)
    return path


def host_tree(files):
    path = f"{work}/tree-{files}-host"
    if not os.path.exists(path):
        shutil.rmtree(path + ".tmp", ignore_errors=True)
        subprocess.run([tool("make_find_fixture"), "host", path + ".tmp", str(files)], check=True)
        os.rename(path + ".tmp", path)
    return path


def total_found(text):
    m = re.search(r"Total of (\d+) files found\s*$", text)
    return int(m.group(1)) if m else -1


def find_argv(img, *extra):
    return [morval, *extra, "--drive", f"A:={img}", "*.*", "/F"]


def find_part():
    files = 200000
    short, long_ = image(files, "short"), image(files, "long")
    tree = host_tree(files)
    for img in (short, long_):
        expect(f"MORVAL finds every entry of {img}", total_found(output(find_argv(img))) == files + 1)
    summary = output(find_argv(long_, "--json")).splitlines()[-1]
    expect("the JSON report counts every entry", f'"entries":{files + 1},' in summary)
    expect("the JSON report carries the long names", '"long_name":"Quarterly figures' in output(find_argv(long_, "--json"))[:4000])
    listed = re.search(r"Total files listed:\s+(\d+) files", output(["mdir", "-/", "-a", "-i", short, "::"]))
    expect("mdir lists every file", listed is not None and int(listed.group(1)) >= files)
    expect("7zz lists every file", re.search(rf"\b{files} files, ", output(["7zz", "l", short])) is not None)
    expect("fls lists every file", output(["fls", "-r", "-p", short]).count("\n") > files)

    pair("find", "image /F, 200,000 files, 8.3 names", find_argv(short), "mdir -/ -a", ["mdir", "-/", "-a", "-i", short, "::"])
    pair("find", "image /F, 200,000 files, 8.3 names", find_argv(short), "7zz l", ["7zz", "l", short])
    pair("find", "image /F, 200,000 files, 8.3 names", find_argv(short), "fls -r -p", ["fls", "-r", "-p", short])
    for files_, img in ((200000, short), (1000000, image(1000000, "short"))):
        report = len(subprocess.run(find_argv(img), capture_output=True, check=True).stdout)
        expect(f"MORVAL finds every entry of {img}", total_found(output(find_argv(img))) == files_ + 1)
        floor = subprocess.run([tool("find_floor"), img, str(report)], capture_output=True, text=True, check=True)
        expect(f"the floor walks every directory of {img}: {floor.stderr}",
               int(re.search(r"(\d+) directories", floor.stderr).group(1)) == files_ // 200 + files_ // 20000 + 1)
        pair("find", f"image /F, {files_:,} files, vs the floor ({report:,} bytes out)", find_argv(img),
             "find_floor", [tool("find_floor"), img, str(report)], 2.0)
    long_report = len(subprocess.run(find_argv(long_), capture_output=True, check=True).stdout)
    pair("find", f"image /F, 200,000 files, long names, vs the floor", find_argv(long_), "find_floor",
         [tool("find_floor"), long_, str(long_report)])
    pair("find", "image /F, long names on every entry vs 8.3 only", find_argv(long_), "MORVAL, 8.3 only",
         find_argv(short), 1.15)
    pair("find", "image --json /F, long names, vs text /F", find_argv(long_, "--json"), "MORVAL text /F",
         find_argv(long_), 1.5)
    json_report = len(subprocess.run(find_argv(long_, "--json"), capture_output=True, check=True).stdout)
    pair("find", f"image --json /F, long names, vs the floor ({json_report:,} bytes out)", find_argv(long_, "--json"),
         "find_floor", [tool("find_floor"), long_, str(json_report)])

    exfat = f"{work}/tree-200000-exfat.img"
    if not os.path.exists(exfat):
        subprocess.run([tool("make_exfat_tree"), exfat + ".tmp", "10"], check=True)
        os.rename(exfat + ".tmp", exfat)
    expect("MORVAL finds every entry of the exFAT image", total_found(output(find_argv(exfat))) == files + 1)
    expect("fls names every file of the exFAT image",
           len(re.findall(r"^r/r .*\.(TXT|DAT)$", output(["fls", "-r", "-p", exfat]), re.M)) == files)
    pair("find", "exFAT image /F, 200,000 files", find_argv(exfat), "fls -r -p", ["fls", "-r", "-p", exfat])
    exfat_report = len(subprocess.run(find_argv(exfat), capture_output=True, check=True).stdout)
    exfat_floor = subprocess.run([tool("exfat_find_floor"), exfat, str(exfat_report)], capture_output=True, text=True,
                                 check=True)
    expect(f"the exFAT floor walks every directory: {exfat_floor.stderr}",
           int(re.search(r"(\d+) directories", exfat_floor.stderr).group(1)) == 1 + 10 + 100 + 1000 + 10000)
    pair("find", f"exFAT image /F, 200,000 files, vs the floor ({exfat_report:,} bytes out)", find_argv(exfat),
         "exfat_find_floor", [tool("exfat_find_floor"), exfat, str(exfat_report)])

    host = [morval, "--drive", f"D:={tree}", "*.TXT", "/F"]
    gnu = ["find", tree, "-iname", "*.txt", "-printf", "%s %t\n"]
    fd = ["fdfind", "-j1", "-u", "-i", "-t", "f", "-g", "*.txt", tree]
    expect("MORVAL finds every .TXT of the host tree", total_found(output(host)) == files // 4)
    expect("GNU find finds every .txt", output(gnu).count("\n") == files // 4)
    expect("fdfind finds every .txt", output(fd).count("\n") == files // 4)
    expect("find -printf keeps its format", re.match(r"\d+ \w{3} \w{3} ", output(gnu)) is not None)
    pair("find", "host /F '*.TXT', 200,000 files", host, "GNU find -iname -printf", gnu, 0.60)
    pair("find", "host /F '*.TXT', 200,000 files", host, "fdfind -j1", fd, 1.0)


def modify_part():
    files = 20000
    flat = f"{work}/flat-{files}.img"
    if not os.path.exists(flat):
        subprocess.run([tool("make_find_fixture"), "flat", flat, str(files)], check=True)
    run_img = f"{work}/run.img"

    def fresh():
        # The copy reaches the disk before the run: MORVAL makes its changes durable at
        # the end (fdatasync) and would otherwise pay for writing out the whole copy.
        shutil.copyfile(flat, run_img)
        fd = os.open(run_img, os.O_RDONLY)
        os.fsync(fd)
        os.close(fd)
    # The files whose archive bit is set (mattrib +a sets that of "." and ".." too).
    archived = lambda: len(re.findall(r"^  A .*\.DAT$", output(["mattrib", "-i", run_img, "::BIG/*"]), re.M))
    mine = [morval, "--drive", f"A:={run_img}", "A:\\BIG\\*.*", "+A"]
    peer = ["mattrib", "-i", run_img, "+a", "::BIG/*"]
    fresh()
    expect("the flat image starts with no archive bit", archived() == 0)
    expect("MORVAL reports every change", output(mine).count("Attr\n") == files)
    expect("MORVAL set every archive bit", archived() == files)
    fresh()
    run(peer)
    expect("mattrib set every archive bit", archived() == files)
    pair("modify", "image 'A:\\BIG\\*.*' +A, 20,000 files", mine, "mattrib +a", peer, 1.0, fresh)

    folder = f"{work}/flat-{files}-host"
    if not os.path.exists(folder):
        subprocess.run([tool("make_find_fixture"), "flathost", folder, str(files)], check=True)
    cleared = lambda: run([tool("setxattr_loop"), folder, "0x0"])
    sample = lambda: subprocess.run(["getfattr", "--only-values", "-n", "user.DOSATTRIB", f"{folder}/F12345.DAT"],
                                    capture_output=True, text=True).stdout
    mine = [morval, "--drive", f"D:={folder}", "D:*.*", "+A"]
    floor = [tool("change_floor"), folder, "0x20"]
    # setfattr takes a value that begins with 0x as hexadecimal bytes; in quotes, as text.
    setfattr = ["find", folder, "-type", "f", "-exec", "setfattr", "-n", "user.DOSATTRIB", "-v", '"0x20"', "{}", "+"]
    cleared()
    expect("MORVAL reports every host change", output(mine).count("Attr\n") == files)
    expect("MORVAL wrote the archive bit", sample() == "0x20")
    for argv in (floor, setfattr):
        cleared()
        run(argv)
        expect(f"{argv[0]} wrote the archive bit", sample() == "0x20")
    pair("modify", "host 'D:*.*' +A, 20,000 files", mine, "change_floor", floor, 1.10, cleared)
    pair("modify", "host 'D:*.*' +A, 20,000 files", mine, "find -exec setfattr +", setfattr, None, cleared)


def free_part():
    img = f"{work}/terabyte.img"
    if not os.path.exists(img):
        with open(img + ".tmp", "wb") as f:
            f.truncate(1 << 40)
        subprocess.run(["mkfs.fat", "-F", "32", "-S", "512", "-s", "8", img + ".tmp"], check=True, capture_output=True)
        with open(img + ".tmp", "r+b") as f:  # FSInfo's free count: unknown
            f.seek(512 + 488)
            f.write(b"\xff\xff\xff\xff")
        os.rename(img + ".tmp", img)
    mine, floor = [tool("free_count_run"), img], [tool("free_count_floor"), img]
    counted = output(mine).strip()
    expect("MORVAL counts the free clusters", counted == output(floor).strip() and int(counted) > 260000000)
    pair("free", "free-space count, 1 TB FAT32, 4 KB clusters, FSInfo unknown", mine, "64 KB pread loop", floor, 1.5)


def plot_part():
    rows = []
    for files in (20000, 200000, 1000000):
        img, tree = image(files, "short"), host_tree(files)
        cases = [find_argv(img), ["mdir", "-/", "-a", "-i", img, "::"],
                 ["find", tree, "-iname", "*.txt", "-printf", "%s %t\n"],
                 [morval, "--drive", f"D:={tree}", "*.TXT", "/F"]]
        expect(f"MORVAL finds every entry of {img}", total_found(output(cases[0])) == files + 1)
        expect(f"MORVAL finds every .TXT of {tree}", total_found(output(cases[3])) == files // 4)
        times = [[] for _ in cases]
        for i in range(max(3, runs // 2)):
            for k in (range(len(cases)) if i % 2 == 0 else reversed(range(len(cases)))):
                times[k].append(run(cases[k]))
        rows.append([files] + [statistics.median(t) for t in times])
        print(f"{files:>9,} files: " + "  ".join(f"{t:.4f}" for t in rows[-1][1:]), flush=True)
    with open(f"{work}/scaling.dat", "w") as f:
        for row in rows:
            f.write(" ".join(str(x) for x in row) + "\n")


for name in parts:
    print(f"== {name}", flush=True)
    {"find": find_part, "modify": modify_part, "free": free_part, "plot": plot_part}[name]()

with open(f"{work}/results.json", "w") as f:
    json.dump([{"part": p, "label": l, "morval": m, "peer_label": pl, "peer": pt, "target": t,
                "morval_cpu": mc, "peer_cpu": pc}
               for p, l, m, pl, pt, t, mc, pc in results], f, indent=1)
print()
print("| work | MORVAL (median, min-max) | peer | peer (median, min-max) | MORVAL / peer | target | CPU, MORVAL / peer |")
print("|---|---|---|---|---|---|---|")
for p, label, m, peer_label, pt, target, mc, pc in results:
    span = lambda t: f"{statistics.median(t)*1000:.1f} ms ({min(t)*1000:.1f}-{max(t)*1000:.1f})"
    ratio = statistics.median(m) / statistics.median(pt)
    cpu = f"{statistics.median(mc)*1000:.1f} / {statistics.median(pc)*1000:.1f} ms"
    print(f"| {label} | {span(m)} | {peer_label} | {span(pt)} | **{ratio:.2f}** | {'' if target is None else f'≤ {target}'} | {cpu} |")
print(f"\n{runs} runs of each side, interleaved; wall time of the whole process; CPU: the medians of"
      " user + system time (all threads of the process).")
