# Front for CMake: `make test` builds everything and runs every test in the developers'
# configuration (build/), `make run` reads the simulator's sample card with the real program,
# `make package` builds the Debian package from a release build (build-release/).
BUILD ?= build
RELEASE ?= build-release
JOBS ?= $(shell nproc)
PACKAGES := cmake make g++ pkg-config libgtest-dev libcap-dev libseccomp-dev libunicorn-dev \
            libbenchmark-dev dosbox python3 qemu-system-x86 busybox-static cpio libcap2-bin
# What building and checking the Debian package needs besides.
PACKAGE_TOOLS := dpkg-dev file lintian
# CI's clang build and its fuzzer (libFuzzer and the sanitizers' runtime).
CI_TOOLS := clang libclang-rt-dev

.PHONY: all build configure test run release install package deps deps-package deps-ci need clean

all: build

# Configured each time, so that a tree made before keeps to the preset.
configure: deps
	cmake --preset dev -B $(BUILD)

build: configure
	cmake --build $(BUILD) -j$(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS)

# Only the two programs the read-out needs.
run: configure
	cmake --build $(BUILD) -j$(JOBS) --target eurochip eurochip-sim
	$(BUILD)/eurochip-sim $(BUILD)/eurochip

release: deps deps-package
	cmake --preset default -B $(RELEASE)
	cmake --build $(RELEASE) -j$(JOBS)

install: release
	cmake --install $(RELEASE)

package: release
	cd $(RELEASE) && cpack -G DEB

# Installs what a fresh Debian machine lacks when run as root; otherwise says what to run.
deps:
	@$(MAKE) --no-print-directory need LIST="$(PACKAGES)"
deps-package:
	@$(MAKE) --no-print-directory need LIST="$(PACKAGE_TOOLS)"
deps-ci:
	@$(MAKE) --no-print-directory need LIST="$(CI_TOOLS)"

need:
	@missing=""; for p in $(LIST); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'install ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    echo "installing:$$missing"; \
	    apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q $$missing; \
	  else \
	    echo "missing packages; run:  sudo apt-get install$$missing"; exit 1; \
	  fi; \
	fi

clean:
	rm -rf $(BUILD) $(RELEASE) build-gcc build-clang
