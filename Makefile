# Thin wrapper over scripts/setup.sh, CMake and CTest. Every target sets up first,
# so each works on a fresh Debian 12 machine.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# The sanitizer suite runs half as many tests again as there are cores: its
# tests spend part of their time waiting on the processes, servers and
# screens they drive (docs/ARCHITECTURE.md, "More tests than cores").
TEST_JOBS ?= $(shell echo $$(( $(JOBS) + $(JOBS) / 2 )))
RELEASE := build/release
SHAPE := build/shape
ASAN := build/asan
FUZZ := build/fuzz
FUZZ_SECONDS ?= 60

.PHONY: demo test test-shape test-release test-asan test-real-bases bench fuzz setup clean

setup:
	scripts/setup.sh

# Builds only the program: the tests and benchmarks wait for `make test`.
# Offline by default; `make demo BACKEND=claude-code` (or codex, opencode)
# drives that base CLI.
BACKEND ?=
demo:
	scripts/setup.sh --demo
	scripts/demo.sh $(RELEASE)/src/app/tolvar $(BACKEND)

# Every test builds and runs once, in the sanitizer build. The checks of the
# program's shipped shape (the static front, the core's libraries, the hook)
# run in a build linked as the Release program is but compiled with -Og:
# they do not depend on the optimisation, which doubles that build's compile.
# `make test-release` runs them against the Release program itself.
test: test-shape test-asan

test-shape:
	scripts/setup.sh --shape
	cd $(SHAPE) && ctest --output-on-failure --parallel $(JOBS) --timeout 600 -L program \
		|| { ../../scripts/show_failed_tests.sh . ; exit 1; }

test-release:
	scripts/setup.sh
	cd $(RELEASE) && ctest --output-on-failure --parallel $(JOBS) --timeout 600 -L program \
		|| { ../../scripts/show_failed_tests.sh . ; exit 1; }

test-asan:
	scripts/setup.sh --asan
	cd $(ASAN) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
		ctest --output-on-failure --parallel $(TEST_JOBS) --timeout 900 \
		|| { ../../scripts/show_failed_tests.sh . ; exit 1; }

# Optional: sessions with the real base CLIs when they are on PATH (needs no login).
test-real-bases:
	scripts/setup.sh
	tests/real_bases/run.sh $(RELEASE)

# Not part of `make test`: every libFuzzer target of fuzz/ (a clang build with
# ASan and UBSan) for FUZZ_SECONDS seconds each.
fuzz:
	scripts/setup.sh --fuzz
	fuzz/run.sh $(FUZZ) $(FUZZ_SECONDS)

bench:
	scripts/setup.sh --bench
	@set -e; for b in $(RELEASE)/bench/bench_*; do echo "== $$b"; $$b; done
	@set -e; for s in bench/*.sh; do echo "== $$s"; bash $$s $(RELEASE)/src/app/tolvar; done

clean:
	rm -rf build
