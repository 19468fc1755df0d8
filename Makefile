# QUESTIONEER: the two everyday commands are `make run` and `make test`.
BUILD_DIR ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo
PREFIX ?= /usr/local
# The builds that CMake runs under this make do not announce each directory.
MAKEFLAGS += --no-print-directory

.PHONY: all deps configure configure-programs build program run test soak bench fuzz clean \
  install install-debug uninstall package

all: build

# Every set of packages: building and playing, testing, linting, fuzzing.
deps:
	./scripts/install-deps

# The build with its tests and benchmarks, on the packages of the test set.
# The options come before CMAKE_FLAGS, so that CMAKE_FLAGS can still turn
# one off.
configure:
	./scripts/install-deps test
	cmake -S . -B $(BUILD_DIR) -DQUESTIONEER_TESTS=ON -DQUESTIONEER_BENCH=ON $(CMAKE_FLAGS) \
	  -DCMAKE_INSTALL_PREFIX=$(PREFIX)

# The programs alone, on the packages of the run set: a build directory
# configured here for the first time leaves out the tests and benchmarks,
# whose libraries need not be installed; one configured with them keeps them.
configure-programs:
	./scripts/install-deps run
	cmake -S . -B $(BUILD_DIR) \
	  $(if $(wildcard $(BUILD_DIR)/CMakeCache.txt),,-DQUESTIONEER_TESTS=OFF -DQUESTIONEER_BENCH=OFF) \
	  $(CMAKE_FLAGS) -DCMAKE_INSTALL_PREFIX=$(PREFIX)

# Everything: the program, the tests and the benchmarks.
build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

# Only what the program needs.
program: configure-programs
	cmake --build $(BUILD_DIR) -j $(JOBS) --target questioneer

# The game plays in a directory of its own under the build directory, on a
# copy of the sample bank made at the first run: added questions and saved
# colours (COLOR.DAT) stay there until `make clean`, and examples/ stays as
# it is in git.
RUN_DIR ?= $(BUILD_DIR)/play
run: program
	mkdir -p $(RUN_DIR)
	[ -e $(RUN_DIR)/SAMPLE.DAT ] || cp examples/SAMPLE.DAT $(RUN_DIR)/
	cd $(RUN_DIR) && $(abspath $(BUILD_DIR))/questioneer

# On a terminal ctest keeps its progress on one line and prints only the
# tests that fail, with their output; CTEST_FLAGS adds to it (for instance
# CTEST_FLAGS='-R Bank' or CTEST_FLAGS=-V).
CTEST_FLAGS ?=
test: build
	./scripts/run-tests $(BUILD_DIR) -j $(JOBS) $(CTEST_FLAGS)

# The kill test at full length: SOAK_KILLS kills of saves on each file
# system (a disk one under the build directory, tmpfs at /dev/shm); `make
# test` runs it with 300.
SOAK_KILLS ?= 1500
soak: build
	QUESTIONEER_KILLS=$(SOAK_KILLS) $(BUILD_DIR)/tests/bank_tests --gtest_filter='KillDuringSave.*'

bench: build
	./bench/run $(BUILD_DIR)

# The libFuzzer targets (clang, ASan, UBSan) in their own build directory,
# each run for FUZZ_SECONDS (or FUZZ_RUNS executions); `make fuzz FUZZ=bank`
# runs one.
FUZZ_BUILD_DIR ?= build-fuzz
FUZZ_SECONDS ?= 60
# clang++, or the newest clang++-N where only versioned ones are installed
# (clang-tidy brings clang++-14 without clang++).
FUZZ_CXX ?= $(shell command -v clang++ || ls /usr/bin/clang++-[0-9]* 2>/dev/null | sort -V | tail -n 1)
fuzz:
	./scripts/install-deps fuzz
	@[ -n "$(FUZZ_CXX)" ] || { echo "make fuzz: no clang++ found (FUZZ_CXX=... names one)" >&2; exit 1; }
	cmake -S . -B $(FUZZ_BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_CXX_COMPILER=$(FUZZ_CXX) -DQUESTIONEER_FUZZ=ON \
	  -DQUESTIONEER_TESTS=OFF -DQUESTIONEER_BENCH=OFF
	cmake --build $(FUZZ_BUILD_DIR) -j $(JOBS)
	FUZZ_SECONDS=$(FUZZ_SECONDS) ./fuzz/run $(FUZZ_BUILD_DIR) $(FUZZ)

clean:
	rm -rf $(BUILD_DIR) $(FUZZ_BUILD_DIR)

# Installing: `make install [PREFIX=/usr/local] [DESTDIR=...]` (the program in
# PREFIX/games, stripped as the package has it; `make install-debug` keeps
# the debugging symbols, which the programs in the build directory always
# have), `make uninstall [DESTDIR=...]` (removes what build/install_manifest.txt
# lists and the directories the install made, or nothing when it cannot
# remove them all), `make package` (a .deb in build/).
install: configure-programs
	cmake --build $(BUILD_DIR) -j $(JOBS) --target questioneer questioneer-bank questioneer_docs
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD_DIR) --strip

install-debug: configure-programs
	cmake --build $(BUILD_DIR) -j $(JOBS) --target questioneer questioneer-bank questioneer_docs
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD_DIR)

uninstall:
	DESTDIR="$(DESTDIR)" cmake --build $(BUILD_DIR) --target uninstall

package: configure-programs
	cmake --build $(BUILD_DIR) -j $(JOBS) --target questioneer questioneer-bank questioneer_docs
	cd $(BUILD_DIR) && cpack
