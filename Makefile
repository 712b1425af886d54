# The front door. `make run ARGS="analyze ."` and `make test` are all a fresh machine needs.
BUILD_DIR ?= build/release
ASAN_DIR  ?= build/asan
BENCH_DIR ?= build/bench
FUZZ_DIR  ?= build/fuzz
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?=
PREFIX    ?= /usr/local
JOBS      ?= $(shell nproc)
ARGS      ?=

.PHONY: all deps deps-test deps-bench deps-fuzz deps-package build run test test-release test-asan \
	build-tests-release build-tests-asan ctest-release ctest-asan bench fuzz package install format clean

all: build

# Each command installs what it needs and no more: building and running need the compiler, the
# libraries and git; the tests, benchmarks, fuzzing and packaging each add their own set
# (scripts/install-deps, README "Install").
deps:
	@scripts/install-deps build >&2
deps-test deps-bench deps-fuzz deps-package: deps-%:
	@scripts/install-deps build $* >&2

# make's own "Entering directory" lines would land on standard output, between `make run`'s output.
MAKEFLAGS += --no-print-directory

# Compilations are cached when ccache is installed (in its own folder, ~/.cache/ccache by default, so
# that a fresh clone reuses what an earlier one compiled). Asked when a tree is configured, after
# deps may have installed it.
LAUNCHER  = $$(command -v ccache >/dev/null && echo -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
# Paths inside the clone are hashed relative to it (debug information included), so that a clone
# in another folder finds the same sources in the cache.
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1

# A tree is configured once, when it has no cache yet; after that the build itself re-runs CMake
# whenever a CMakeLists.txt changes.
# (Said on standard error, as `make run` needs.)
$(BUILD_DIR)/CMakeCache.txt: | deps
	@set -x; cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release -DKESTROVA_TESTS=ON $(LAUNCHER) >&2

$(ASAN_DIR)/CMakeCache.txt: | deps
	@set -x; cmake -S . -B $(ASAN_DIR) -DCMAKE_BUILD_TYPE=Debug -DKESTROVA_SANITIZE=ON -DKESTROVA_TESTS=ON $(LAUNCHER) >&2

# The program (with its shell completions and manual page) only; the tests are built by `make test`.
# Everything the build says goes to standard error, which leaves standard output to `make run`'s
# program.
build: $(BUILD_DIR)/CMakeCache.txt
	@set -x; cmake --build $(BUILD_DIR) -j $(JOBS) --target kestrova kestrova_completions kestrova_manpage >&2

run: build
	@$(BUILD_DIR)/kestrova $(ARGS)

# Both trees are built side by side (each waits on its linker and CMake at different times), then
# each suite runs on its own so that neither's timing tests share the machine with a compiler.
test: deps-test
	$(MAKE) -j2 build-tests-release build-tests-asan
	$(MAKE) ctest-release
	$(MAKE) ctest-asan

test-release: deps-test
	$(MAKE) build-tests-release
	$(MAKE) ctest-release

test-asan: deps-test
	$(MAKE) build-tests-asan
	$(MAKE) ctest-asan

build-tests-release: $(BUILD_DIR)/CMakeCache.txt
	cmake --build $(BUILD_DIR) -j $(JOBS)

build-tests-asan: $(ASAN_DIR)/CMakeCache.txt
	cmake --build $(ASAN_DIR) -j $(JOBS)

ctest-release:
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

ctest-asan:
	cd $(ASAN_DIR) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

bench: deps-bench
	cmake -S . -B $(BENCH_DIR) -DCMAKE_BUILD_TYPE=Release -DKESTROVA_TESTS=OFF -DKESTROVA_BENCH=ON
	cmake --build $(BENCH_DIR) -j $(JOBS)
	bench/run.sh $(BENCH_DIR)

# Each fuzz target under AFL++ for FUZZ_SECONDS, one after the other (fuzz/README.md). The targets are
# compiled by g++ with the sanitizers and coverage hooks, and linked with AFL++'s runtime.
fuzz: deps-fuzz
	cmake -S . -B $(FUZZ_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=g++ -DKESTROVA_TESTS=OFF \
		-DKESTROVA_FUZZ=ON $(LAUNCHER)
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target fuzz_targets
	fuzz/run.sh $(FUZZ_DIR) $(FUZZ_SECONDS) $(FUZZ_TARGETS)

install: build
	cmake --install $(BUILD_DIR) --prefix $(PREFIX)

# The Debian package of the program, in $(BUILD_DIR)/package (README, "Install").
package: deps-package build
	cmake --build $(BUILD_DIR) --target kestrova_deb

# Formats every C++ source as .ci/run checks it.
format:
	git ls-files -z 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 'bench/*.h' 'fuzz/*.cpp' 'fuzz/*.h' | xargs -0 clang-format -i

clean:
	rm -rf build
