# The README's two set-up commands are `make demo` and `make test`.
.PHONY: all demo test test-format test-linux test-asan test-tsan test-fuzz test-windows test-qt test-package \
	lint bench windows dist gui bootstrap clean install deb package-build

JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CI_BUILD := build/ci
WINDOWS_BUILD := build/windows
VERSION := $(shell sed -n 's/^project.Tavrolin VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
FUZZ_SECONDS ?= 60
WALK_FUZZ_SECONDS ?= 30

all: bootstrap
	cmake --preset ci >/dev/null
	cmake --build --preset ci -j $(JOBS)

bootstrap:
	scripts/bootstrap

# The demo needs only the compiler, CMake and the libraries; make test brings the rest.
demo:
	scripts/bootstrap demo
	scripts/demo

test: bootstrap test-format test-linux test-asan test-tsan test-fuzz test-windows test-qt test-package

# The house format (.clang-format) and clang-tidy (.clang-tidy) fail on any finding
# and say how to fix it. Each build below tidies the sources only it compiles.
test-format:
	scripts/check-format

test-linux:
	cmake --preset ci
	cmake --build --preset ci -j $(JOBS)
	ctest --test-dir $(CI_BUILD) --output-on-failure -j $(JOBS)
	JOBS=$(JOBS) scripts/tidy $(CI_BUILD)

# Both guards on the Linux build alone, before a merge.
lint:
	scripts/check-format
	cmake --preset ci >/dev/null
	cmake --build --preset ci -j $(JOBS)
	JOBS=$(JOBS) scripts/tidy $(CI_BUILD)

# The whole suite again with AddressSanitizer and UndefinedBehaviorSanitizer.
test-asan:
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	ctest --test-dir build/asan --output-on-failure -j $(JOBS)

# The tests of the engine, its file layer and the runs that drive it, with
# ThreadSanitizer watching the threads that search and write ahead.
TSAN_TESTS := engine files media runs
test-tsan:
	cmake --preset tsan
	cmake --build --preset tsan -j $(JOBS) --target $(TSAN_TESTS:%=%_tests)
	for suite in $(TSAN_TESTS); do \
	  (cd build/tsan/tests/$$suite && \
	   TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$(CURDIR)/tests/tsan.supp" \
	   ./$${suite}_tests --gtest_brief=1) || exit 1; \
	done

test-fuzz:
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS) --target fuzz_extract fuzz_walk
	scripts/run-fuzz $(FUZZ_SECONDS)
	scripts/run-fuzz $(WALK_FUZZ_SECONDS) fuzz_walk
	JOBS=$(JOBS) scripts/tidy build/fuzz '^tests/fuzz/'

test-windows: windows
	JOBS=$(JOBS) scripts/tidy $(WINDOWS_BUILD)
	scripts/wine-test $(WINDOWS_BUILD)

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
	JOBS=$(JOBS) scripts/tidy $(QT_BUILD) '^(platform|app|tests)/qt/'

# make install [PREFIX=/usr/local] [DESTDIR=...]: the command line and the
# desktop program, installed as any other tool is; make deb: the same files as
# the Debian packages tavrolin and tavrolin-gui in build/deb/.
PACKAGE_BUILD := build/package
PREFIX ?= /usr/local
# Debian's hardening flags, as a package of the distribution gets them.
BUILDFLAGS = DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get
package-build:
	scripts/bootstrap core qt package
	cmake -S . -B $(PACKAGE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVROLIN_QT=ON \
	      -DTAVROLIN_TESTS=OFF -DTAVROLIN_BENCH=OFF -DTAVROLIN_WERROR=ON \
	      -DCMAKE_CXX_FLAGS="$$($(BUILDFLAGS) CPPFLAGS) $$($(BUILDFLAGS) CXXFLAGS)" \
	      -DCMAKE_EXE_LINKER_FLAGS="$$($(BUILDFLAGS) LDFLAGS)" >/dev/null
	cmake --build $(PACKAGE_BUILD) -j $(JOBS)

install: package-build
	DESTDIR="$(DESTDIR)" cmake --install $(PACKAGE_BUILD) --prefix $(PREFIX)

deb: package-build
	rm -rf build/deb
	cd $(PACKAGE_BUILD) && cpack -G DEB >/dev/null
	@ls build/deb/*.deb

test-package: deb
	tests/packaging/check-packages $(PACKAGE_BUILD) build/deb

gui:
	scripts/bootstrap core qt
	$(QT_CONFIGURE) >/dev/null
	cmake --build $(QT_BUILD) -j $(JOBS) --target tavrolin-gui
	$(QT_BUILD)/app/qt/tavrolin-gui

bench: bootstrap
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS)
	bench/compare
	build/release/bench/tavrolin-settings-bench
	build/release/bench/tavrolin-hint-bench
	bench/results-page
	bench/damaged-media

clean:
	rm -rf build dist

# The native Windows program, cross-built with mingw-w64 (and its tests, for test-windows).
windows:
	scripts/bootstrap core windows
	cmake -S . -B $(WINDOWS_BUILD) -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
	      -DCMAKE_BUILD_TYPE=Release -DTAVROLIN_WERROR=ON >/dev/null
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)

# dist/Tavrolin-<version>-win64.zip: one folder with the program, the command line,
# the help pages and a read-me.
DIST_NAME := Tavrolin-$(VERSION)-win64
dist: windows
	rm -rf $(WINDOWS_BUILD)/dist && mkdir -p $(WINDOWS_BUILD)/dist/$(DIST_NAME) dist
	cp $(WINDOWS_BUILD)/app/win32/Tavrolin.exe $(WINDOWS_BUILD)/app/cli/tavrolin-cli.exe \
	   $(WINDOWS_BUILD)/generated/Tavrolin.html $(WINDOWS_BUILD)/generated/Tavrolin.en.html \
	   $(WINDOWS_BUILD)/dist/$(DIST_NAME)/
	{ printf '\357\273\277'; sed 's/@VERSION@/$(VERSION)/g; s/$$/\r/' app/win32/README.txt.in; } \
	  >$(WINDOWS_BUILD)/dist/$(DIST_NAME)/README.txt
	touch -d 2026-01-01T00:00:00Z $(WINDOWS_BUILD)/dist/$(DIST_NAME) $(WINDOWS_BUILD)/dist/$(DIST_NAME)/*
	rm -f dist/$(DIST_NAME).zip
	cd $(WINDOWS_BUILD)/dist && zip -q -X -r $(CURDIR)/dist/$(DIST_NAME).zip $(DIST_NAME)
	@echo "dist/$(DIST_NAME).zip"
