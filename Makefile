# QUESTIONEER: the two everyday commands are `make run` and `make test`.
BUILD_DIR ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo
PREFIX ?= /usr/local

.PHONY: all deps configure build program run test bench clean install uninstall package

all: build

deps:
	./scripts/install-deps

configure: deps
	cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS) -DCMAKE_INSTALL_PREFIX=$(PREFIX)

# Everything: the program, the tests and the benchmarks.
build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

# Only what the program needs.
program: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target questioneer

run: program
	cd examples && ../$(BUILD_DIR)/questioneer

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

bench: build
	./bench/run $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR)

# Installing: `make install [PREFIX=/usr/local] [DESTDIR=...]`, `make uninstall
# [DESTDIR=...]` (removes what build/install_manifest.txt lists), `make package`
# (a .deb in build/).
install: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target questioneer questioneer_manual
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD_DIR)

uninstall:
	DESTDIR="$(DESTDIR)" cmake --build $(BUILD_DIR) --target uninstall

package: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target questioneer questioneer_manual
	cd $(BUILD_DIR) && cpack
