# make test: install what is missing, configure, build, run every test in parallel.
# make run:  install what is missing, build, start the application.
# make install: build the two programs and install them under PREFIX (default /usr/local).
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local
# Extra CMake settings for the configure step, such as -DOVELMERE_FUZZ=ON (.ci/run sets it).
CMAKE_ARGS ?=
# Cache compiler output by paths relative to the checkout, so a fresh clone elsewhere
# reuses what an earlier build compiled.
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1
# Precompiled headers are cached only when ccache may ignore their macros and timestamps.
export CCACHE_SLOPPINESS := pch_defines,time_macros,include_file_mtime,include_file_ctime

.PHONY: setup configure build test run run-display-check install clean

setup:
	bash scripts/setup

configure: setup
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_ARGS)

build: configure
	cmake --build $(BUILD_DIR) --parallel $(JOBS)

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure --parallel $(JOBS)

run: run-display-check build
	@if [ ! -x $(BUILD_DIR)/bin/Ovelmere ]; then \
		echo "The application is not built yet: $(BUILD_DIR)/bin/Ovelmere does not exist."; exit 1; fi
	$(BUILD_DIR)/bin/Ovelmere

# The application needs a display; say so before building.
run-display-check:
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ] && [ -z "$$QT_QPA_PLATFORM" ]; then \
		echo "No display found (DISPLAY and WAYLAND_DISPLAY are unset): run it under a virtual display with 'xvfb-run make run' (Debian package xvfb)."; exit 1; fi

# Only what is installed is built: the application and its metadata worker.
install: configure
	cmake --build $(BUILD_DIR) --parallel $(JOBS) --target Ovelmere OvelmereTagwell
	cmake --install $(BUILD_DIR) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD_DIR)
