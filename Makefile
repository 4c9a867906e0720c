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

# The Linux desktop program: window scenarios offscreen, then one screenshot
# per window under Xvfb into build/screenshots/.
QT_BUILD := build/qt
QT_CONFIGURE := cmake -S . -B $(QT_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	-DTAVROLIN_QT=ON -DTAVROLIN_WERROR=ON -DTAVROLIN_BENCH=OFF

test-qt:
	scripts/bootstrap core qt
	$(QT_CONFIGURE) >/dev/null
	cmake --build $(QT_BUILD) -j $(JOBS) --target qt_window_tests tavrolin-gui
	ctest --test-dir $(QT_BUILD) --output-on-failure -j $(JOBS) --timeout 300 -R '^qt_'

gui:
	scripts/bootstrap core qt
	$(QT_CONFIGURE) >/dev/null
	cmake --build $(QT_BUILD) -j $(JOBS) --target tavrolin-gui
	$(QT_BUILD)/app/qt/tavrolin-gui

bench: bootstrap
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS)
	bench/compare

clean:
	rm -rf build dist
