# SPDX-License-Identifier: GPL-2.0-or-later
# Front for CMake: `make test` runs every test in the developers' configuration (build/), `make
# run` reads the sample card with the release build (build-release/), `make package` builds the
# Debian packages (build-deb/), `make test-arm64` the reader's unit tests for arm64 (build-arm64/).
BUILD ?= build
ARM64 ?= build-arm64
RELEASE ?= build-release
DEB ?= build-deb
JOBS ?= $(shell nproc)
# What building and running the programs needs (the reader, the simulator, its DOS backend) ...
RUN_PACKAGES := cmake make g++ pkg-config libseccomp-dev libunicorn-dev nlohmann-json3-dev gettext
# ... and what every test needs besides: the QEMU test boots Debian's i386 kernel too (fetched
# from apt's i386 lists) with an i386 build of the reader.
PACKAGES := $(RUN_PACKAGES) libgtest-dev libbenchmark-dev libcap-dev dosbox python3 qemu-system-x86 \
            busybox-static cpio mandoc bash-completion sigrok-cli \
            libcap2-bin libc-l10n python3-jsonschema zsh fish po4a crossbuild-essential-i386 libelf1 libssl3
# (libelf1 and libssl3: what the kernel's build tools, unpacked by the QEMU test to build its
# module, need at run time.)
ARCHES := i386
# The reader cross-built for arm64, its unit tests run under qemu-user.
ARM64_TOOLS := crossbuild-essential-arm64 qemu-user libgtest-dev:arm64 libcap-dev:arm64 nlohmann-json3-dev \
               cmake make pkg-config gettext
# What building and checking the Debian packages needs besides the programs' own.
PACKAGE_TOOLS := dpkg-dev debhelper dh-exec bash-completion lintian po4a
# What running the packages' autopkgtest in a clean chroot needs.
AUTOPKGTEST_TOOLS := autopkgtest mmdebstrap
# Drawing doc/simulator.md's picture of the port.
WAVEFORM_TOOLS := python3-matplotlib
# Drawing the adapters' schematics: netlistsvg itself comes from npm, into a temporary folder.
SCHEMATIC_TOOLS := nodejs npm
# CI's clang build and its fuzzer (libFuzzer and the sanitizers' runtime).
CI_TOOLS := clang libclang-rt-dev

.PHONY: all build configure test test-arm64 deps-arm64 run waveform schematic schematic-check release install package autopkgtest deps deps-run deps-package deps-ci deps-waveform deps-schematic need clean

all: build

# Configured each time, so that a tree made before keeps to the preset.
configure: deps
	cmake --preset dev -B $(BUILD)

build: configure
	cmake --build $(BUILD) -j$(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS)

# The reader cross-built for arm64, its unit tests run under qemu-user.
test-arm64: deps-arm64
	cmake --preset arm64 -B $(ARM64)
	cmake --build $(ARM64) -j$(JOBS)
	ctest --test-dir $(ARM64) --output-on-failure -j$(JOBS)

# Only what the read-out needs: the two programs (and the simulator's DOS backend), built as
# users build them; test suites whose tools are missing are left out.
run: deps-run
	cmake --preset default -B $(RELEASE)
	cmake --build $(RELEASE) -j$(JOBS) --target eurochip eurochip-sim catalogues
	$(RELEASE)/eurochip-sim $(RELEASE)/eurochip

# doc/simulator.md's picture: the sample card's read-out under the simulator, drawn from its waveform.
waveform: configure deps-waveform
	cmake --build $(BUILD) -j$(JOBS) --target eurochip eurochip-sim
	$(BUILD)/eurochip-sim --vcd $(BUILD)/readout.vcd $(BUILD)/eurochip > /dev/null
	/usr/bin/python3 tools/waveform.py $(BUILD)/readout.vcd doc/waveform.png 8

# The adapters' schematics, doc/adapter.svg and doc/adapter-gpio.svg, drawn again from
# doc/adapter/ (or checked: CI).
schematic: deps-schematic
	tools/schematic.sh
schematic-check: deps-schematic
	tools/schematic.sh --check

release: deps-run
	cmake --preset default -B $(RELEASE)
	cmake --build $(RELEASE) -j$(JOBS)

install: release
	cmake --install $(RELEASE)

# dpkg-buildpackage -us -uc -b on a copy of the tree: the .debs land in $(DEB)/.
package: deps-run deps-package
	packaging/build-deb $(DEB) $(JOBS)

# The packages' autopkgtest, on the packages installed by apt in a clean chroot (as root).
autopkgtest: package
	@$(MAKE) --no-print-directory need LIST="$(AUTOPKGTEST_TOOLS)"
	packaging/autopkgtest-chroot $(DEB)

# Installs what a fresh Debian machine lacks when run as root; otherwise says what to run.
deps:
	@$(MAKE) --no-print-directory need LIST="$(PACKAGES)" NEED_ARCHES="$(ARCHES)"
deps-run:
	@$(MAKE) --no-print-directory need LIST="$(RUN_PACKAGES)"
deps-package:
	@$(MAKE) --no-print-directory need LIST="$(PACKAGE_TOOLS)"
deps-waveform:
	@$(MAKE) --no-print-directory need LIST="$(WAVEFORM_TOOLS)"
deps-ci:
	@$(MAKE) --no-print-directory need LIST="$(CI_TOOLS)"
deps-arm64:
	@$(MAKE) --no-print-directory need LIST="$(ARM64_TOOLS)" NEED_ARCHES=arm64
# A node and npm from elsewhere (NodeSource's, say) will do as well as Debian's.
deps-schematic:
	@command -v npm >/dev/null && command -v node >/dev/null || \
	  $(MAKE) --no-print-directory need LIST="$(SCHEMATIC_TOOLS)"

# Without dpkg there is no telling what is installed: what the target needs is said, and the
# build goes on (CMake then says what it cannot find).
# Packages of another architecture (NAME:ARCH) and apt's lists of NEED_ARCHES come once dpkg
# knows the architecture. apt waits for a lock that another apt holds.
APT := apt-get -o DPkg::Lock::Timeout=900
need:
	@if ! command -v dpkg-query >/dev/null; then \
	  echo "no dpkg here: cannot check for Debian packages; this needs (or your system's equivalents):"; \
	  echo "  $(LIST)"; \
	  exit 0; \
	fi; \
	missing=""; for p in $(LIST); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'install ok installed' || missing="$$missing $$p"; \
	done; \
	arches=""; for a in $(NEED_ARCHES) $$(printf '%s\n' $$missing | sed -n 's/.*://p'); do \
	  [ "$$a" = "$$(dpkg --print-architecture)" ] || dpkg --print-foreign-architectures | grep -qx "$$a" || \
	    case " $$arches " in *" $$a "*) ;; *) arches="$$arches $$a";; esac; \
	done; \
	if [ -n "$$missing$$arches" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    for a in $$arches; do echo "adding the architecture $$a"; dpkg --add-architecture $$a; done; \
	    echo "installing:$$missing"; \
	    $(APT) update -q && DEBIAN_FRONTEND=noninteractive $(APT) install -y -q $$missing; \
	  else \
	    for a in $$arches; do echo "missing architecture; run:  sudo dpkg --add-architecture $$a"; done; \
	    [ -z "$$missing" ] || echo "missing packages; run:  sudo apt-get install$$missing"; \
	    [ -z "$$arches" ] || echo "then:  sudo apt-get update"; exit 1; \
	  fi; \
	fi

clean:
	rm -rf $(BUILD) $(RELEASE) $(DEB) $(ARM64) build-gcc build-clang
