#!/usr/bin/env python3
"""A program's run as this processor runs it, one instruction at a time
(ptrace single steps), outside valgrind: the start-up sets up the kernel's
vDSO, which valgrind does not give its guest, and the C library picks its
string and memory functions for the processor it starts on. Slow (every
step traps to the kernel): for runs of a few hundred thousand instructions.

Usage: native_steps.py LO HI STDIN PROGRAM ARGS...
prints "I <hex>" for each instruction address in [LO, HI), once, in the
order first run, with the current directory and environment.
"""
import ctypes
import os
import sys

PTRACE_TRACEME, PTRACE_SINGLESTEP, PTRACE_GETREGS = 0, 9, 12
RIP = 16  # in struct user_regs_struct of x86-64


def steps(argv, stdin_path, env=None, cwd=None):
    """Yields the instruction pointer before each instruction the program runs."""
    libc = ctypes.CDLL(None, use_errno=True)
    libc.ptrace.restype = ctypes.c_long
    libc.ptrace.argtypes = [ctypes.c_long, ctypes.c_long, ctypes.c_void_p, ctypes.c_void_p]
    pid = os.fork()
    if pid == 0:
        try:
            if cwd is not None:
                os.chdir(cwd)
            fd = os.open(stdin_path, os.O_RDONLY)
            os.dup2(fd, 0)
            null = os.open(os.devnull, os.O_WRONLY)
            os.dup2(null, 1)
            os.dup2(null, 2)
            libc.ptrace(PTRACE_TRACEME, 0, None, None)
            os.execve(argv[0], argv, os.environ if env is None else env)
        finally:
            os._exit(127)
    os.waitpid(pid, 0)  # stopped at its exec
    regs = (ctypes.c_ulonglong * 27)()
    while True:
        if libc.ptrace(PTRACE_GETREGS, pid, None, ctypes.byref(regs)) != 0:
            raise OSError(ctypes.get_errno(), "ptrace failed: " + os.strerror(ctypes.get_errno()))
        yield regs[RIP]
        libc.ptrace(PTRACE_SINGLESTEP, pid, None, None)
        _, status = os.waitpid(pid, 0)
        if os.WIFEXITED(status) or os.WIFSIGNALED(status):
            return


def main():
    if len(sys.argv) < 5:
        sys.exit(__doc__)
    lo, hi = (int(x, 16) for x in sys.argv[1:3])
    seen = set()
    out = sys.stdout
    for rip in steps(sys.argv[4:], sys.argv[3]):
        if lo <= rip < hi and rip not in seen:
            seen.add(rip)
            out.write(f"I {rip:x}\n")


if __name__ == "__main__":
    main()
