# Front door for the CMake build.  `make` builds the programs into build/ (the door is
# build/skrib); `make test` also builds the tests and runs them.
#   ARCH=arm64 or ARCH=armhf: cross-build with Debian's cross compiler into build-ARCH/;
#   the tests run under qemu-user (scripts/install-deps.sh ARCH sets all of it up).
#   ARCH=win64: cross-build for 64-bit Windows with mingw-w64 into build-win64/; the tests
#   run under wine (scripts/install-deps.sh win64 installs both).
ARCH ?=
ifeq ($(ARCH),)
BUILD ?= build
else ifneq ($(filter $(ARCH),arm64 armhf),)
BUILD ?= build-$(ARCH)
CROSS_FLAGS = -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/toolchain-$(ARCH).cmake
CROSS_CXX = $(if $(filter arm64,$(ARCH)),aarch64-linux-gnu-g++,arm-linux-gnueabihf-g++)
else ifeq ($(ARCH),win64)
BUILD ?= build-win64
CROSS_FLAGS = -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/toolchain-win64.cmake
else
$(error ARCH must be arm64, armhf or win64 (or empty for this machine))
endif
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc)

.PHONY: all configure run run-remote test bench deb fuzz install uninstall clean

all: configure
	cmake --build $(BUILD) -j $(JOBS)

configure:
ifneq ($(CROSS_CXX),)
	@command -v $(CROSS_CXX) >/dev/null || { echo "make: $(CROSS_CXX) not found; run scripts/install-deps.sh $(ARCH) (as root) first" >&2; exit 2; }
endif
	@test -f $(BUILD)/CMakeCache.txt || cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CROSS_FLAGS) $(CMAKE_FLAGS)

# A local session on the sample board, in a scratch directory so the repository stays clean.
run: all
	@scripts/run-local.sh $(BUILD)

# The sample board for a remote caller: telnet 127.0.0.1 2323 (SKRIB_REMOTE_PORT to change).
run-remote: all
	@examples/remote/run.sh $(BUILD)

# The programs and every test program, then the tests. An ARM build's tests run through
# qemu-user, and the door they start through binfmt_misc.
test: configure
	cmake --build $(BUILD) -j $(JOBS) --target all tests
ifneq ($(filter $(ARCH),arm64 armhf),)
	@scripts/binfmt-qemu.sh $(ARCH)
endif
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

bench: configure
	cmake --build $(BUILD) -j $(JOBS) --target all benches
	@scripts/run-bench.sh $(BUILD)

# A Debian package of the build's architecture: $(BUILD)/skrib_VERSION_ARCH.deb.
deb: all
	cmake --build $(BUILD) --target deb

# Every parser of outside input under libFuzzer with ASan+UBSan (clang), each target for
# FUZZ_SECONDS on a working corpus seeded from tests/fuzz/corpus/; a crash fails.
# FUZZ_JOBS targets run at a time (0: all at once).
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_JOBS ?= 0
fuzz:
	@test -f $(FUZZ_BUILD)/CMakeCache.txt || CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSKRIB_SANITIZE=ON -DSKRIB_FUZZ=ON
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets
	@tests/fuzz/run_fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_JOBS)

# The programs, manual pages, docs and the sample board under PREFIX (a Debian user wants
# PREFIX=/usr for a package, the default /usr/local by hand); DESTDIR stages them.
# `make uninstall` removes what the last install from this build put there.
PREFIX ?= /usr/local
install: all
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# ARCH=win64: the zip for Windows sysops in $(BUILD)/dist/ (scripts/dist-win64.sh).
.PHONY: dist
dist: all
ifeq ($(ARCH),win64)
	@scripts/dist-win64.sh $(BUILD)
else
	@echo "make dist: ARCH=win64 only (Linux: make install, with PREFIX and DESTDIR)" >&2; exit 2
endif

uninstall:
	cmake --build $(BUILD) --target uninstall

clean:
	rm -rf $(BUILD)
