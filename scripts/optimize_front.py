#!/usr/bin/env python3
"""Lays out the static front's code by how the hook's checks run it, after
the link, with BOLT.

The hook runs around every tool call of the base, and part of what it costs
beyond a bare process start is the kernel and the processor reaching code
pages (page faults and TLB misses): a 5 KB write runs about 1,800 cache
lines of code spread over some 90 pages. The link order
(src/app/front_symbol_order.txt) places whole functions; this splits each
function into the blocks the checks run and the rest and packs the run
blocks of all checks together: the write then runs 41 pages of code.

The profile is an exact record of each check's instructions (valgrind's
lackey), turned into branch and fall-through counts (BOLT's pre-aggregated
form). Code the profile never ran (error paths, say) keeps its place from
the link, and so do the C library's processor variants and their resolvers
(scripts/libc_variants.py): a stale or partial profile costs speed, never a
verdict. The optimised front must give the same
answer and exit status as the linked one on every profiled call before it
replaces it. When anything fails the linked front stays, and a warning says
why: it is the same program, only slower to start.

With --cache, the laid-out front is kept in that folder under a hash of
everything the layout is made from: the linked front, the link order, these
scripts, the BOLT and valgrind executables, the processor and the kernel.
A link whose output and inputs match a kept layout takes that layout
instead of profiling again (the layout is a function of those inputs), so
relinking an unchanged front costs a copy, not a profile.

Usage: optimize_front.py --bolt LLVM_BOLT --valgrind VALGRIND --function-order ORDER [--check-order] [--cache DIR] FRONT
"""
import argparse
import array
import bisect
import collections
import concurrent.futures
import hashlib
import os
import shutil
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hook_payloads  # noqa: E402
import libc_variants  # noqa: E402
import native_steps  # noqa: E402

# The large write the laid-out front is checked on: large enough to take the
# long-text paths of the scan (64 KB and more), small enough to stay quick.
LARGE_WRITE_BYTES = 128 * 1024

# Functions keep the link's order (the checks the base calls most first, so
# each of them runs in one stretch); their blocks go in the order they run,
# and the blocks no check runs, exception landing pads included, move out
# where that shortens the function by more than 512 bytes. Smaller cold parts
# stay beside their hot code: whether one runs depends on the call's paths
# and text, and one run outside the profile would map a 64 KB block of cold
# code.
# The C library's processor variants and their resolvers stay in place.
# The new code follows the linked segments on the next page, not on the next
# huge page: the program headers BOLT writes at its start are read at every
# start, and the kernel maps pages in blocks of 64 KB around each one read,
# so on their own they would cost a block of padding.
BOLT_OPTIONS = ["-reorder-blocks=ext-tsp", "-split-functions", "-split-threshold=512", "-split-eh",
                "-reorder-functions=user", "-no-huge-pages", "-skip-funcs=" + ",".join(libc_variants.BOLT_SKIP)]


# Laid-out fronts kept in the cache: the newest few, so switching between two
# branches' fronts (or two states of one file) reuses both.
CACHE_KEEP = 4


class Failure(Exception):
    pass


def layout_key(front, bolt, valgrind, function_order):
    """The hash of everything the layout of `front` is made from."""
    digest = hashlib.sha256()

    def add(label, data):
        digest.update(label.encode() + b"\0" + len(data).to_bytes(8, "little") + data)

    for label, path in (("front", front), ("order", function_order), ("optimizer", __file__),
                        ("payloads", hook_payloads.__file__), ("steps", native_steps.__file__),
                        ("variants", libc_variants.__file__)):
        with open(path, "rb") as f:
            add(label, f.read())
    # A tool upgraded in place changes its file; the hash of its identity is
    # enough, reading two large executables at every link is not.
    for label, tool in (("bolt", bolt), ("valgrind", valgrind)):
        real = os.path.realpath(shutil.which(tool) or tool)
        info = os.stat(real)
        add(label, f"{real} {info.st_size} {info.st_mtime_ns}".encode())
    # The single steps record the C library's choice of variants for this
    # processor, and the start-up's calls into the kernel's vDSO.
    cpu = []
    try:
        with open("/proc/cpuinfo", encoding="utf-8", errors="replace") as f:
            for line in f:
                if line.startswith(("model name", "flags")) and line not in cpu:
                    cpu.append(line)
                if line.strip() == "":
                    break
    except OSError:
        pass
    add("cpu", "".join(cpu).encode())
    add("kernel", os.uname().release.encode())
    return digest.hexdigest()


def copy_over(source, target):
    """Puts a copy of `source` in place of `target` in one rename."""
    staged = f"{target}.{os.getpid()}.part"
    shutil.copyfile(source, staged)
    shutil.copymode(target if os.path.exists(target) else source, staged)
    os.replace(staged, target)


def keep_in_cache(cache, key, front):
    os.makedirs(cache, exist_ok=True)
    staged = os.path.join(cache, f".{key}.{os.getpid()}.part")
    shutil.copyfile(front, staged)
    os.replace(staged, os.path.join(cache, key))
    kept = sorted((entry for entry in os.scandir(cache) if entry.is_file() and not entry.name.startswith(".")),
                  key=lambda entry: entry.stat().st_mtime_ns, reverse=True)
    for old in kept[CACHE_KEEP:]:
        os.unlink(old.path)


def text_range(path):
    """The start and end address of the ELF file's .text section."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"\x7fELF" or data[4] != 2 or data[5] != 1:
        raise Failure(f"{path} is not a little-endian 64-bit ELF file")
    shoff, = struct.unpack_from("<Q", data, 0x28)
    shentsize, shnum, shstrndx = struct.unpack_from("<HHH", data, 0x3A)

    def section(i):
        return struct.unpack_from("<IIQQQQIIQQ", data, shoff + i * shentsize)

    names_offset = section(shstrndx)[4]
    for i in range(shnum):
        name, _, _, addr, _, size = section(i)[:6]
        end = data.index(b"\0", names_offset + name)
        if data[names_offset + name:end] == b".text":
            return addr, addr + size
    raise Failure(f"{path} has no .text section")


def count(instructions, lo, hi, calls):
    """Taken branches and fall-through stretches of a run, from its
    instructions in the order run, each as (address, address after it),
    within the profiled text [lo, hi); `calls` holds the addresses of its
    call instructions.

    A call and its return are no break in the caller's stretch: BOLT counts
    a block only through the edges into it, so a stretch that started at a
    return address would leave the rest of the caller (its epilogue, say)
    counted as never run. The call itself is a branch to the callee; the
    return is not recorded."""
    branches, stretches = collections.Counter(), collections.Counter()
    previous = end_of_previous = start = None  # the last instruction run inside the text
    callers = []  # (stretch start, call, return address) of each call in progress
    for address, end in instructions:
        inside = lo <= address < hi
        if previous is not None and address == end_of_previous:
            previous, end_of_previous = address, end  # falls through
            continue
        returns_to = next((i for i in range(len(callers) - 1, -1, -1) if callers[i][2] == address), None)
        if previous is not None and previous in calls:
            if inside:
                branches[(previous, address)] += 1
            callers.append((start, previous, end_of_previous))
        elif returns_to is not None:
            if previous is not None:
                stretches[(start, previous)] += 1
            start = callers[returns_to][0]
            del callers[returns_to:]  # frames a longjmp or an exception skipped go too
            previous, end_of_previous = address, end
            continue
        elif previous is not None:
            if inside:
                branches[(previous, address)] += 1
            stretches[(start, previous)] += 1
        if inside:
            start = address
            previous, end_of_previous = address, end
        else:
            # The vDSO, the C library's PLT: the run comes back at a branch
            # target or a return address.
            previous = None
    if previous is not None:
        stretches[(start, previous)] += 1
    # The calls the run never came back from (to exit, say): their callers'
    # stretches end at the call.
    for caller_start, call, _ in callers:
        stretches[(caller_start, call)] += 1
    return branches, stretches


def under_valgrind(valgrind, front, args, stdin_path, env, cwd, lo, hi, calls):
    """One run's counts, from valgrind's record of every instruction."""
    read_end, write_end = os.pipe()
    with open(stdin_path, "rb") as stdin:
        child = subprocess.Popen(
            [valgrind, "--tool=lackey", "--trace-mem=yes", f"--log-fd={write_end}", front] + args,
            stdin=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env, cwd=cwd,
            pass_fds=(write_end,))
    os.close(write_end)

    def instructions(log):
        # "I  address,size" for each instruction run; data accesses and
        # valgrind's own lines are skipped.
        for line in log:
            if line.startswith("I  "):
                address, size = line[3:].split(",")
                address = int(address, 16)
                yield address, address + int(size)

    with os.fdopen(read_end, "r", encoding="ascii", errors="replace") as log:
        counts = count(instructions(log), lo, hi, calls)
    if child.wait() != 0:
        raise Failure(f"`{' '.join(args)}` under valgrind exited with status {child.returncode}")
    return counts


def listing(front, lo, hi):
    """The address of every instruction in [lo, hi) in order, with hi last,
    and the set of those that are calls (objdump)."""
    text = subprocess.run(["objdump", "-d", "--no-show-raw-insn", f"--start-address={lo:#x}",
                           f"--stop-address={hi:#x}", front], capture_output=True, text=True, check=True).stdout
    starts, calls = array.array("Q"), set()
    for line in text.splitlines():
        head, tab, instruction = line.partition(":\t")  # "  3138c0:\tcall   31f160 <handle_amd>"
        if tab and head.startswith(" "):
            address = int(head, 16)
            starts.append(address)
            if instruction.startswith("call"):
                calls.add(address)
    starts.append(hi)
    return starts, calls


def stepped(front, args, stdin_path, env, cwd, lo, hi, starts, calls):
    """One run's counts, from single steps on this processor."""
    def instructions():
        previous = None
        for rip in native_steps.steps([front] + args, stdin_path, env, cwd):
            if rip == previous:  # a string instruction steps once per repetition
                continue
            previous = rip
            i = bisect.bisect_right(starts, rip)
            yield rip, starts[i] if i < len(starts) else hi

    return count(instructions(), lo, hi, calls)


def answer(front, args, stdin_path, env, cwd):
    with open(stdin_path, "rb") as stdin:
        run = subprocess.run([front] + args, stdin=stdin, capture_output=True, env=env, cwd=cwd, timeout=60)
    return run.returncode, run.stdout


def project_calls(tmp, root, folder, names=None):
    """The calls in a project at `root`, their payloads written to `folder`:
    (args, stdin, environment, working directory, whether it is profiled) of
    each. Every call checks the laid-out front; only the common ones shape it."""
    for made in (os.path.join(root, ".tolvar"), os.path.join(root, "src", "components"), folder):
        os.makedirs(made, exist_ok=True)
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": os.path.join(tmp, "home"),
           "TOLVAR_GOVERN_ROOT": root, "LC_ALL": "C"}
    return [(["hook", check], os.path.join(folder, name + ".json"), env, root, name in hook_payloads.COMMON)
            for name, check in hook_payloads.write_payloads(root, folder, LARGE_WRITE_BYTES)
            if names is None or name in names]


def unlisted_functions(front, function_order, counts):
    """The functions the profiled runs entered that the link order names
    under none of their names, in address order: the list rots both ways,
    and a function missing from it is placed after every listed one, so the
    checks map more of the code whenever the layout is off."""
    with open(function_order, encoding="utf-8") as f:
        listed = {line.strip() for line in f if line.strip() and not line.startswith("#")}
    table = subprocess.run(["nm", "-n", "-S", "--defined-only", front], capture_output=True, text=True,
                           check=True).stdout
    names = collections.defaultdict(list)  # start -> (size, names)
    sizes = {}
    for line in table.splitlines():
        fields = line.split()
        if len(fields) != 4 or fields[2] not in "tTwWiI":
            continue
        start, size = int(fields[0], 16), int(fields[1], 16)
        if size:
            names[start].append(fields[3])
            sizes[start] = max(size, sizes.get(start, 0))
    starts = sorted(sizes)
    entered = set()
    for branches, stretches in counts:
        for address in [target for _, target in branches] + [first for first, _ in stretches]:
            i = bisect.bisect_right(starts, address) - 1
            if i >= 0 and address < starts[i] + sizes[starts[i]]:
                entered.add(starts[i])
    return [names[start][0] for start in sorted(entered) if not listed.intersection(names[start])]


def optimize(front, bolt, valgrind, function_order, tmp, check_order=False):
    lo, hi = text_range(front)
    os.makedirs(os.path.join(tmp, "home"))
    runs = project_calls(tmp, os.path.join(tmp, "proj"), tmp)
    runs.insert(0, (["--version"], os.devnull, runs[0][2], runs[0][3], True))
    # The common checks once more in a project inside the home folder whose
    # path holds a dot, capitals, digits and a dash: which blocks of the path
    # checks run depends on a path's characters, and a block that no
    # profiled call runs is laid out with the cold code, far from the rest.
    variant = project_calls(tmp, os.path.join(tmp, "home", "Work.Space", "Shop-2", "web"), os.path.join(tmp, "variant"),
                            hook_payloads.COMMON)
    # Its audit log exists before the profiled audit, as it does after a
    # session's first tool call: appending takes other paths than creating.
    for args, stdin_path, env, cwd, _ in variant:
        if args[-1] == "tool-audit":
            answer(front, args, stdin_path, env, cwd)
    ordered_runs = sum(1 for run in runs if run[4])  # the runs the link order is written from
    runs += variant

    # Every call runs under valgrind; the start-up and the two checks the
    # base calls most also run natively, where the start-up sets up the
    # kernel's vDSO (valgrind gives its guest none) and the C library picks
    # its string and memory functions for this processor. Each run is read
    # in its own process: reading its record is most of the work.
    starts, calls = listing(front, lo, hi)
    branches, stretches = collections.Counter(), collections.Counter()
    with concurrent.futures.ProcessPoolExecutor(max_workers=os.cpu_count() or 1) as pool:
        recorded = [pool.submit(under_valgrind, valgrind, front, args, stdin, env, cwd, lo, hi, calls)
                    for args, stdin, env, cwd, profiled in runs if profiled]
        steps = [pool.submit(stepped, front, args, stdin, env, cwd, lo, hi, starts, calls)
                 for args, stdin, env, cwd, _ in runs[:3]]
        counts = [job.result() for job in recorded]
        try:
            counts += [job.result() for job in steps]
        except OSError as error:  # a container may forbid ptrace: valgrind's record still serves
            print(f"note: the front's profile has no single steps ({error})", file=sys.stderr)
    unlisted = unlisted_functions(front, function_order, counts[:ordered_runs]) if check_order else []
    if unlisted:
        print(f"warning: the hook's common checks run {len(unlisted)} functions that {function_order} does not"
              " name; the linker places them after the listed ones, and with the layout off the hook's code"
              " spreads out. bench/hook_symbol_order.sh writes the list again. The first of them:", file=sys.stderr)
        for name in unlisted[:12]:
            print(f"warning:   {name}", file=sys.stderr)
    for b, s in counts:
        branches.update(b)
        stretches.update(s)
    profile = os.path.join(tmp, "profile.txt")
    with open(profile, "w", encoding="ascii") as f:
        for (source, target), times in branches.items():
            f.write(f"B {source:x} {target:x} {times} 0\n")
        for (first, last), times in stretches.items():
            f.write(f"F {first:x} {last:x} {times}\n")

    # The profile is turned into BOLT's own form first: read while
    # optimising, a share of its stretches was reported as not fitting the
    # code, and dropped.
    # BOLT writes its command line into the front (.note.bolt_info): it runs in
    # the temporary folder on copies of the front and the link order under
    # fixed names, so that a layout is the same file whichever folder, front
    # or list it was made from.
    linked, order, data, optimized = "linked", "order.txt", "profile.fdata", "front"
    shutil.copyfile(front, os.path.join(tmp, linked))
    shutil.copyfile(function_order, os.path.join(tmp, order))
    for step in ([bolt, linked, "-p", "profile.txt", "-pa", "-aggregate-only", "-o", data],
                 [bolt, linked, f"-data={data}", "-o", optimized, f"-function-order={order}"] + BOLT_OPTIONS):
        done = subprocess.run(step, capture_output=True, text=True, cwd=tmp)
        if done.returncode != 0 or not os.path.exists(os.path.join(tmp, step[step.index("-o") + 1])):
            tail = "\n".join((done.stdout + done.stderr).splitlines()[-5:])
            raise Failure(f"llvm-bolt failed (status {done.returncode}):\n{tail}")
    optimized = os.path.join(tmp, optimized)

    for args, stdin_path, env, cwd, _ in runs:
        if answer(optimized, args, stdin_path, env, cwd) != answer(front, args, stdin_path, env, cwd):
            raise Failure(f"the optimised front answers `{' '.join(args)}` differently from the linked one")
    shutil.copymode(front, optimized)
    os.replace(optimized, front)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--bolt", required=True)
    parser.add_argument("--valgrind", required=True)
    parser.add_argument("--function-order", required=True, help="the link order of the front's symbols")
    parser.add_argument("--cache", help="a folder of laid-out fronts, kept by the hash of their inputs")
    parser.add_argument("--check-order", action="store_true",
                        help="warn of the functions the common checks run that the link order does not name"
                             " (for a front compiled as the list's was)")
    parser.add_argument("front")
    options = parser.parse_args()
    front = os.path.abspath(options.front)
    try:
        key = layout_key(front, options.bolt, options.valgrind, options.function_order) if options.cache else None
        if key and os.path.isfile(os.path.join(options.cache, key)):
            copy_over(os.path.join(options.cache, key), front)
            os.utime(os.path.join(options.cache, key))
            print(f"the static front's layout: the kept one for these inputs ({key[:12]})")
            return
        with tempfile.TemporaryDirectory(prefix="tolvar-front-") as tmp:
            optimize(front, options.bolt, options.valgrind, options.function_order, tmp, options.check_order)
        if key:
            keep_in_cache(options.cache, key, front)
    except (Failure, OSError, subprocess.SubprocessError) as error:
        print(f"warning: the static front keeps its link layout: {error}", file=sys.stderr)


if __name__ == "__main__":
    main()
