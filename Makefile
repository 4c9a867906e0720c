# The README's two set-up commands are `make demo` and `make test`.
.PHONY: all demo test test-linux test-fuzz test-windows test-qt bench windows dist gui bootstrap clean

JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CI_BUILD := build/ci
FUZZ_SECONDS ?= 60

all: bootstrap
	cmake --preset ci >/dev/null
	cmake --build --preset ci -j $(JOBS)

bootstrap:
	scripts/bootstrap

demo: bootstrap
	scripts/demo

test: bootstrap test-linux test-fuzz test-windows test-qt

test-linux:
	cmake --preset ci
	cmake --build --preset ci -j $(JOBS)
	ctest --test-dir $(CI_BUILD) --output-on-failure -j $(JOBS)

test-fuzz:
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS) --target fuzz_extract
	scripts/run-fuzz $(FUZZ_SECONDS)

test-windows:
	@echo "test-windows: nothing yet"

test-qt:
	@echo "test-qt: nothing yet"

bench: bootstrap
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS)
	bench/compare

clean:
	rm -rf build dist
