# make test   install what is missing, build, run every test, then a summary
# make demo   install what is missing, build the library and module, run the demo
#             (the output of those steps goes to $(BUILD_DIR)/demo-build.log)
# make build  install what is missing, build without running anything
# make bench  benchmarks; make bench-memory  the module's memory over 1,000,000
#             parses; make fuzz-smoke  each fuzz target for a minute
# make sweep  every built-in a grammar's script reaches, called with huge
#             inputs (under an hour; SWEEP_ARGS=--quick for a fast pass, and
#             see bench/builtin_sweep.js for the other options); the report
#             goes to $(BUILD_DIR)/builtin-sweep.md
JOBS ?= $(shell nproc)
BUILD_DIR ?= build
ASAN_DIR ?= build-asan
FUZZ_DIR ?= build-fuzz
FUZZ_SECONDS ?= 60

.PHONY: setup build build-module build-asan build-fuzz fuzz-smoke bench bench-memory sweep test test-cpp test-asan test-js demo clean

setup:
	@scripts/setup.sh

build: setup
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD_DIR) -j $(JOBS)

# Only what the demo needs: the engine library and the Node.js module.
build-module: setup
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD_DIR) -j $(JOBS) --target jswexanlu

build-asan: setup
	cmake -S . -B $(ASAN_DIR) -DCMAKE_BUILD_TYPE=Debug -DWEXANLU_SANITIZE=ON \
	  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1"
	cmake --build $(ASAN_DIR) -j $(JOBS)

build-fuzz: setup
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_DIR) -DCMAKE_BUILD_TYPE=Release -DWEXANLU_FUZZ=ON
	cmake --build $(FUZZ_DIR) -j $(JOBS)

# Each fuzz target for FUZZ_SECONDS under ASan and UBSan.
fuzz-smoke: build-fuzz
	@scripts/fuzz_smoke.sh $(FUZZ_DIR) $(FUZZ_SECONDS)

test-cpp: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

test-asan: build-asan
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(ASAN_DIR) --output-on-failure -j $(JOBS)

test-js: build
	@scripts/run_js_tests.sh

# Every stage in turn, then one summary of all of them.
test: setup
	@scripts/run_all_tests.sh "$(MAKE)"

# Benchmarks (never part of make test).
bench: build
	@scripts/bench.sh $(BUILD_DIR)

# The module's memory over 1,000,000 matching parses (about 20 minutes).
bench-memory: build
	@scripts/bench.sh $(BUILD_DIR) memory

# Every built-in of a grammar's script with huge inputs (never part of make
# test); e.g. make sweep SWEEP_ARGS="--quick --filter ^String".
SWEEP_ARGS ?=
sweep: build
	node bench/builtin_sweep.js --module $(BUILD_DIR) --out $(BUILD_DIR)/builtin-sweep.md $(SWEEP_ARGS)

# Installs and builds as build-module does, with their output in a log, then
# runs the demo; see scripts/demo.sh.
demo:
	@scripts/demo.sh $(BUILD_DIR) $(JOBS)

clean:
	rm -rf $(BUILD_DIR) $(ASAN_DIR) $(FUZZ_DIR)
