# The two set-up commands. Both install missing Debian packages first.
#   make run   build the program with its run folder only, and start it
#   make test  build everything (tests, benchmarks) and run every test
# For developers: make test-asan / make test-tsan build and run every test
# under the sanitizers, in build-asan / build-tsan.
BUILD_DIR ?= build
BUILD_TYPE ?=
JOBS ?= $(shell nproc)
XVFB_SCREEN = -screen 0 1920x1200x24 -nolisten tcp

.PHONY: all deps configure build program run test test-asan test-tsan clean

all: build

deps:
	@bash scripts/install-deps.sh

configure: deps
	@if [ ! -f $(BUILD_DIR)/build.ninja ]; then \
		cmake -S . -B $(BUILD_DIR) -G Ninja $(if $(BUILD_TYPE),-DCMAKE_BUILD_TYPE=$(BUILD_TYPE)); fi

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

# The program and what it runs with (its run folder's data, effect packs,
# atlas, maps, default clips), without the tests and benchmarks, which are
# more than half of the build.
program: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target qelvaroth

# The run folder holds the program with its data beside it and is its working
# folder, so "config/config.xml" lands there.
run: program
	@cd $(BUILD_DIR)/run && if [ -n "$$DISPLAY" ]; then \
		exec ./qelvaroth; \
	else \
		echo "No DISPLAY: starting the program under Xvfb (stop it with Ctrl+C)."; \
		exec ../../scripts/run-headless.sh ./qelvaroth; \
	fi

# Program tests bring up a display each; the other GL tests share this one.
test: build
	@if [ -n "$$DISPLAY" ]; then \
		cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS); \
	else \
		xvfb-run -a -s "$(XVFB_SCREEN)" sh -c 'cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)'; \
	fi

test-asan:
	@$(MAKE) --no-print-directory test BUILD_DIR=build-asan BUILD_TYPE=Asan

test-tsan:
	@$(MAKE) --no-print-directory test BUILD_DIR=build-tsan BUILD_TYPE=Tsan

clean:
	rm -rf $(BUILD_DIR)
