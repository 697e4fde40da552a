SHELL := /bin/bash
# Set-up and checks. `make demo` runs the bundled examples; `make test`
# checks the formatting and runs clang-tidy, then configures, builds and runs
# every test, also under the sanitizers, and fuzzes each target briefly.
BUILD ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
PREFIX ?= /usr/local
JOBS ?= $(shell nproc)
# Every build treats a compiler warning as an error; WERROR=OFF builds with
# a compiler whose new warnings have not been seen to yet.
WERROR ?= ON

.PHONY: all build build-asan build-tsan test test-plain test-asan test-tsan demo install package clean bench

all: build

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPARELINE_WERROR=$(WERROR)
	cmake --build $(BUILD) -j $(JOBS)

build-asan:
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DPARELINE_SANITIZE=ON -DPARELINE_WERROR=$(WERROR)
	cmake --build $(ASAN_BUILD) -j $(JOBS)

build-tsan:
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPARELINE_THREAD_SANITIZE=ON
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target pareline pareline_faults e2e_tests pareline_threads_tests

test: format-check lint test-plain test-asan test-tsan fuzz-short

test-plain: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# AddressSanitizer and UndefinedBehaviorSanitizer over the same tests.
test-asan: build-asan
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS)

# ThreadSanitizer over the end-to-end tests, whose runs work their listings
# on several threads, and over the worker pool's unit tests. A run in which
# it finds a race ends with its exit code 66 (the harness passes the program
# no TSAN_OPTIONS), which no test expects. Left out: the sweeps that repeat
# runs hundreds of times (kills, overlaps, faults), which the plain and the
# ASan build run; stopping and continuing, and a signal while a run waits
# for a lock, whose signals ThreadSanitizer holds back; address-space limits, which its shadow memory cannot meet; the
# checks of the build's files; the unit tests it does not build; and the wait
# for a FIFO's reader, which the test recognises by the run being in an
# open, which the sanitizer's own opens at start can be taken for.
TSAN_SKIPPED = _NOT_BUILT$$|(^|/)(PurgeKill|KilledReduction|OverlappingPurge|OverlappingAppends|FaultInjection|Mended|StopAndContinue|LowMemory|DebianPackage|Install|ManualPage|Layers)[./]|^PipeEnd\.FifoWithoutAReaderIsWaitedFor$$|^TerminalNotices\.SignalDuringTheWait

test-tsan: build-tsan
	cd $(TSAN_BUILD) && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j $(JOBS) -E '$(TSAN_SKIPPED)'

# Builds the program alone (no tests) and runs the examples in $(BUILD)/demo.
demo:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS) --target pareline
	sh examples/demo.sh $(BUILD)/pareline $(BUILD)/demo

# The benchmark matrix against the standard tools, its tables and pictures
# (bench/README.md); needs ripgrep, mawk, parallel and gnuplot-nox besides
# the build's packages.
bench:
	bash bench/matrix.sh

# The program to $(PREFIX)/bin, its manual page to $(PREFIX)/share/man/man1,
# the README and the bundled example to $(PREFIX)/share/doc/pareline.
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# The Debian package, $(BUILD)/pareline_<version>-<revision>_<arch>.deb, made
# by CPack from the same install rules.
package: build
	cmake --build $(BUILD) --target package

# Every build folder the targets below make, the benchmarks' included.
clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(LINT_BUILD) $(FUZZ_BUILD) build-bench

# Fuzzing: `make fuzz` runs every target for FUZZ_SECONDS (default 600);
# `make test` includes a short run of each.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 600
FUZZ_TARGETS = parse_number dos_names line_reader configuration line_rules pieces

.PHONY: build-fuzz fuzz fuzz-short fuzz-long

build-fuzz:
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DPARELINE_FUZZ=ON -DPARELINE_TESTS=OFF -DPARELINE_WERROR=$(WERROR)
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

fuzz: build-fuzz
	@for t in $(FUZZ_TARGETS); do \
	  mkdir -p $(FUZZ_BUILD)/corpus/$$t $(FUZZ_BUILD)/artifacts; \
	  echo "fuzzing $$t for $(FUZZ_SECONDS) s"; \
	  $(FUZZ_BUILD)/fuzz/$${t}_fuzz -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
	    -artifact_prefix=$(abspath $(FUZZ_BUILD))/artifacts/$$t- \
	    $(abspath $(FUZZ_BUILD))/corpus/$$t $(abspath tests/fuzz/corpus/$$t) 2>&1 | grep -E 'stat::number_of_executed_units|ERROR|Done' ; \
	  test $${PIPESTATUS[0]} -eq 0 || exit 1; \
	done

fuzz-short:
	$(MAKE) fuzz FUZZ_SECONDS=5

# Long runs (FUZZING.md): every target to FUZZ_RUNS executions, three at a time.
FUZZ_RUNS ?= 1000000

fuzz-long: build-fuzz
	bash tests/fuzz/run_long.sh $(FUZZ_BUILD) $(FUZZ_RUNS) 3

# Style and static checks (.clang-format, .clang-tidy): `make format`
# rewrites the tracked C++ files in the project's style, `make format-check`
# fails on any file it would change, `make lint` runs clang-tidy over every
# source, JOBS at a time, and fails on any warning. The code page table
# support/base/cp437.cpp keeps its one-entry-a-line layout.
LINT_BUILD ?= build-lint
FORMAT_FILES = $(filter-out support/base/cp437.cpp,$(shell git ls-files '*.cpp' '*.h'))
# The program's sources get the analyzer's full depth; the tests' bodies,
# expanded GoogleTest macros, would cost it a minute a file, so it stays
# within each function there. host_io and host_faults are checked a second
# time as the fault-injection build compiles them.
LINT_SOURCES = $(shell git ls-files '*.cpp')
LINT_TESTS = $(filter %_test.cpp tests/% bench/% man/%,$(LINT_SOURCES))
LINT_PROGRAM = $(filter-out $(LINT_TESTS),$(LINT_SOURCES))
LINT_SHALLOW = --extra-arg=-Xclang --extra-arg=-analyzer-config --extra-arg=-Xclang --extra-arg=mode=shallow
LINT_FAULTS = --extra-arg=-DPARELINE_FAULT_INJECTION support/host/host_io.cpp support/host/host_faults.cpp

.PHONY: format format-check lint

format:
	clang-format -i $(FORMAT_FILES)

format-check:
	@clang-format --dry-run -Werror $(FORMAT_FILES)

lint:
	cmake -S . -B $(LINT_BUILD) -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug >/dev/null
	@set -o pipefail; \
	{ printf '%s\n' $(LINT_PROGRAM) '$(LINT_FAULTS)'; printf -- '$(LINT_SHALLOW) %s\n' $(LINT_TESTS); } | \
	  xargs -P $(JOBS) -L 1 clang-tidy -p $(LINT_BUILD) --quiet 2>&1 | \
	  { grep -v -E 'warnings? generated\.$$' || true; }
