# Entry points a newcomer needs; see README.md.
BUILD ?= build
JOBS ?= 2

.PHONY: deps configure configure-bench configure-san build test demo room bench soak sanitize fuzz fuzz-smoke format clean

deps:
	bash scripts/install-deps.sh

# Ninja for a new build folder when it is installed (an existing folder keeps its
# generator: CMake refuses to switch).
generator = $(if $(wildcard $(1)/CMakeCache.txt),,$(if $(shell command -v ninja),-G Ninja))

# Line tables only (-g1): backtraces keep files and lines, and the optimised build takes
# a third less time than with full debug information.
configure: deps
	cmake -S . -B $(BUILD) $(call generator,$(BUILD)) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
	  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"

build: configure
	cmake --build $(BUILD) -j$(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j$(JOBS)

# The demo runs only these three programs: build them and nothing else.
DEMO_TARGETS = vorn-agent vorn-broker vorn-room

demo: configure
	cmake --build $(BUILD) -j$(JOBS) --target $(DEMO_TARGETS)
	bash scripts/demo.sh $(BUILD)

# The room in a browser: a broker, the page (vorn-room web) and vorn-agent; Ctrl-C stops them.
room: configure
	cmake --build $(BUILD) -j$(JOBS) --target $(DEMO_TARGETS)
	bash scripts/room.sh $(BUILD)

configure-bench: deps
	cmake -S . -B build-bench $(call generator,build-bench) -DCMAKE_BUILD_TYPE=Release \
	  -DVORN_BUILD_BENCH=ON

bench: configure-bench
	cmake --build build-bench -j$(JOBS)
	bash scripts/bench.sh build-bench

# A long watch session (DURATION seconds): the agent's RSS each minute and the
# instructions written, handled and handled twice. SOAK_ARGS=--keep-rows leaves the rows
# the agent adds, so that the table grows.
DURATION ?= 1800
SOAK_ARGS ?=
soak: configure-bench
	cmake --build build-bench -j$(JOBS) --target soak_bench
	build-bench/bench/soak_bench --duration=$(DURATION) --sample-every=60 --warm-up=120 $(SOAK_ARGS)

# One clang build serves the sanitizers and the fuzz targets: everything carries
# AddressSanitizer and UndefinedBehaviorSanitizer (any report fails), the libraries the
# fuzz targets reach also libFuzzer's coverage. Unoptimised, it builds in half the time
# of -O1; for long fuzzing runs, `make fuzz SAN_OPT=-O1`.
SAN_BUILD ?= build-san
SAN_OPT ?= -O0

configure-san: deps
	CC=clang CXX=clang++ cmake -S . -B $(SAN_BUILD) $(call generator,$(SAN_BUILD)) \
	  -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_C_FLAGS_DEBUG="$(SAN_OPT) -gline-tables-only" \
	  -DCMAKE_CXX_FLAGS_DEBUG="$(SAN_OPT) -gline-tables-only" \
	  -DVORN_SANITIZE=ON -DVORN_BUILD_FUZZ=ON

# Unit and e2e tests with the sanitizers.
sanitize: configure-san
	cmake --build $(SAN_BUILD) -j$(JOBS)
	cd $(SAN_BUILD) && ASAN_OPTIONS=halt_on_error=1:detect_leaks=1 \
	  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 ctest --output-on-failure -j$(JOBS)

fuzz: configure-san
	cmake --build $(SAN_BUILD) -j$(JOBS) --target vorn_fuzzers

# Each fuzz target for 20 seconds over its kept corpus; a crash fails.
fuzz-smoke: fuzz
	bash scripts/fuzz.sh $(SAN_BUILD) 20

format:
	git ls-files '*.h' '*.cc' | xargs clang-format -i

clean:
	rm -rf $(BUILD) build-bench $(SAN_BUILD)
