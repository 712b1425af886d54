# The front door. `make run ARGS="analyze ."` and `make test` are all a fresh machine needs.
BUILD_DIR ?= build/release
ASAN_DIR  ?= build/asan
BENCH_DIR ?= build/bench
FUZZ_DIR  ?= build/fuzz
FUZZ_SECONDS ?= 60
PREFIX    ?= /usr/local
JOBS      ?= $(shell nproc)
ARGS      ?=

.PHONY: all deps build run test test-release test-asan bench fuzz install format clean

all: build

deps:
	@scripts/install-deps

# The program (and its shell completions) only; the tests are built by `make test`.
build: deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release -DKESTROVA_TESTS=ON
	cmake --build $(BUILD_DIR) -j $(JOBS) --target kestrova kestrova_completions

run: build
	@$(BUILD_DIR)/kestrova $(ARGS)

test: test-release test-asan

test-release: build
	cmake --build $(BUILD_DIR) -j $(JOBS)
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

test-asan: deps
	cmake -S . -B $(ASAN_DIR) -DCMAKE_BUILD_TYPE=Debug -DKESTROVA_SANITIZE=ON -DKESTROVA_TESTS=ON
	cmake --build $(ASAN_DIR) -j $(JOBS)
	cd $(ASAN_DIR) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

bench: deps
	cmake -S . -B $(BENCH_DIR) -DCMAKE_BUILD_TYPE=Release -DKESTROVA_TESTS=OFF -DKESTROVA_BENCH=ON
	cmake --build $(BENCH_DIR) -j $(JOBS)
	bench/run.sh $(BENCH_DIR)

# Each fuzz target under AFL++ (instrumented with afl-g++, AddressSanitizer on) for FUZZ_SECONDS.
fuzz: deps
	AFL_USE_ASAN=1 cmake -S . -B $(FUZZ_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=afl-g++ \
		-DKESTROVA_TESTS=OFF -DKESTROVA_FUZZ=ON
	AFL_USE_ASAN=1 AFL_QUIET=1 cmake --build $(FUZZ_DIR) -j $(JOBS)
	fuzz/run.sh $(FUZZ_DIR) $(FUZZ_SECONDS)

install: build
	cmake --install $(BUILD_DIR) --prefix $(PREFIX)

# Formats every C++ source as .ci/run checks it.
format:
	git ls-files -z 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 'bench/*.h' 'fuzz/*.cpp' 'fuzz/*.h' | xargs -0 clang-format -i

clean:
	rm -rf build
