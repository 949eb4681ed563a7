# Front door for the CMake build.  `make` builds everything into build/.
BUILD ?= build
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc)

.PHONY: all configure run test bench clean

all: configure
	cmake --build $(BUILD) -j $(JOBS)

configure:
	@test -f $(BUILD)/CMakeCache.txt || cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

# A local session on the sample board, in a scratch directory so the repository stays clean.
run: all
	@scripts/run-local.sh $(BUILD)

test: all
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

bench: all
	@scripts/run-bench.sh $(BUILD)

clean:
	rm -rf $(BUILD)
