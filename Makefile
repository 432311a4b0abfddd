# Front for CMake: `make test` builds everything and runs every test, `make run` reads the
# simulator's sample card with the real program.
BUILD ?= build
JOBS ?= $(shell nproc)
PACKAGES := cmake make g++ pkg-config libgtest-dev libcap-dev libseccomp-dev libunicorn-dev \
            libbenchmark-dev dosbox python3 qemu-system-x86 busybox-static cpio

.PHONY: all build test run deps install clean

all: build

build: deps
	cmake -S . -B $(BUILD)
	cmake --build $(BUILD) -j$(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS)

run: build
	$(BUILD)/eurochip-sim $(BUILD)/eurochip

install: build
	cmake --install $(BUILD)

# Installs what a fresh Debian machine lacks when run as root; otherwise says what to run.
deps:
	@missing=""; for p in $(PACKAGES); do \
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
	rm -rf $(BUILD)
