# The two commands of the README: `make run` and `make test`.
# Both install what is missing first (scripts/setup.sh), then build.

BUILD ?= build
JOBS  ?= $(shell nproc)

.PHONY: run test setup build clean

setup:
	@bash scripts/setup.sh

build: setup
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

test: setup
	@bash scripts/test.sh

run: build
	@bash scripts/run.sh $(BUILD) $(ARGS)

clean:
	rm -rf build build-asan build-tsan build-fuzz
