# Wraps CMake: `make` builds, `make demo` plays the example, `make check` runs every test.
BUILD ?= build
PREFIX ?= /usr/local
STRIPVIEW_WERROR := $(if $(CI),ON,OFF)
# AUTO builds the tests where GoogleTest is installed; make check requires them.
STRIPVIEW_TESTS ?= AUTO
CTEST_FLAGS ?= --output-on-failure -j $(shell nproc)
# How many compilers run at a time: as many as there are cores, or fewer
# where other work shares the machine (CI gives each stage its share).
BUILD_JOBS ?= $(shell nproc)

.PHONY: all deps configure build demo check check-gnome check-sanitized fuzz fuzz-wall fuzz-decoder bench soak on-both-sdl screenshots install uninstall deb windows windows-check clean

all: build

deps:
	@sh scripts/deps $(DEPS_FOR)

configure: deps
	cmake -S . -B "$(BUILD)" -DSTRIPVIEW_WERROR=$(STRIPVIEW_WERROR) -DSTRIPVIEW_TESTS=$(STRIPVIEW_TESTS) \
		-DCMAKE_INSTALL_PREFIX="$(PREFIX)" $(CROSS_FLAGS)

build: configure
	cmake --build "$(BUILD)" -j $(BUILD_JOBS)

# The example's image path is relative to its own folder. BUILD may be
# relative or absolute and may hold blanks, hence the shell's own absolute path.
demo: configure
	cmake --build "$(BUILD)" -j $(BUILD_JOBS) --target stripview
	b="$$(cd "$(BUILD)" && pwd)" && cd examples && "$$b/stripview" slime.cfg

# Every test twice: in the plain build, then built with ASan and UBSan (but
# the few that only wait on the decode limits); then the fuzzer. SDL_ONLY=yes leaves out what does not depend on the SDL
# implementation (format, tidy, man page, package, fuzzer), as CI's stage on
# the other SDL 1.2 does. EMULATED=yes, for a machine emulated by qemu's user
# mode, leaves out what does not depend on the architecture (format, tidy,
# man page, the window managers' own behaviour) and what cannot run there
# (the sanitizer build and the fuzzer: LeakSanitizer needs ptrace, which
# qemu's user mode lacks), valgrind (memcheck on an emulated CPU), the
# package build and the slow hostile-input tests, which repeat on another
# CPU what the native runs cover. EMULATED=quick, for a machine with too few
# cores to emulate the whole in its time, also leaves out the window tests.
# SKIP_TESTS names more tests to leave out (in both builds), for a run that
# another covers.
# CROSS=arm64 builds with Debian's cross compiler against the arm64
# libraries installed beside this machine's own (multiarch), and runs the
# tests EMULATED (default yes) leaves, through qemu's user mode.
SDL_ONLY ?=
EMULATED ?=
SKIP_TESTS ?=
CROSS ?=
ifeq ($(CROSS),arm64)
EMULATED := $(or $(EMULATED),yes)
export PKG_CONFIG_LIBDIR = /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig
CROSS_FLAGS = -DCMAKE_TOOLCHAIN_FILE="$(CURDIR)/scripts/cross-toolchain.cmake" -DSTRIPVIEW_CROSS=aarch64-linux-gnu
else ifneq ($(CROSS),)
$(error CROSS is arm64 or nothing, not $(CROSS))
endif
EMULATED_EXCLUDE = valgrind package $(if $(filter quick,$(EMULATED)),e2e[.].*,e2e[.]WindowManager[.].*)
EXCLUDED = $(strip $(if $(SDL_ONLY),format tidy manpage package,$(if $(EMULATED),format tidy manpage \
	$(EMULATED_EXCLUDE))) $(SKIP_TESTS))
space := $(subst ,, )
CTEST_EXCLUDE = $(if $(EXCLUDED),-E '^($(subst $(space),|,$(EXCLUDED)))$$') $(if $(EMULATED),-LE slow)
check: DEPS_FOR = check
check: STRIPVIEW_TESTS = ON
check: build
	cd "$(BUILD)" && ctest $(CTEST_FLAGS) $(CTEST_EXCLUDE) || \
		{ echo "make check FAILED: the tests of $(BUILD) named above"; exit 1; }
	$(if $(EMULATED),,$(MAKE) --no-print-directory check-sanitized || \
		{ echo "make check FAILED: the sanitizer build's tests named above"; exit 1; })
	$(if $(SDL_ONLY)$(EMULATED),,$(MAKE) --no-print-directory fuzz || \
		{ echo "make check FAILED: the fuzzer's finding above"; exit 1; })
	@echo "make check passed: $$(cd "$(BUILD)" && ctest -N $(CTEST_EXCLUDE) | sed -n 's/^Total Tests: //p') tests" \
		"$(if $(EMULATED),,in this build and $$(cd "$(BUILD)-sanitize" && ctest -N -LE waits | sed -n 's/^Total Tests: //p') in the ASan and UBSan build)$(if $(SDL_ONLY)$(EMULATED),,, and the fuzzer for $(FUZZ_SECONDS) s)"

# The window test under GNOME's compositor, mutter, with what it needs
# installed first (Debian 13 or later); make check runs it too where that is
# installed, and skips it elsewhere. Here a skip fails, and so does a build
# without it (no X11 libraries or Xvfb: no window tests at all).
check-gnome: DEPS_FOR = check-gnome
check-gnome: STRIPVIEW_TESTS = ON
check-gnome: build
	cd "$(BUILD)" && { ctest $(CTEST_FLAGS) -R '^e2e[.]Gnome[.]' --no-tests=error >gnome.log 2>&1; status=$$?; \
		cat gnome.log; [ $$status -eq 0 ] && ! grep -q Skipped gnome.log; } || \
		{ echo "make check-gnome FAILED: the test above failed or was skipped"; exit 1; }

check-sanitized:
	cmake -S . -B "$(BUILD)-sanitize" -DSTRIPVIEW_SANITIZE=ON -DSTRIPVIEW_WERROR=$(STRIPVIEW_WERROR) \
		-DSTRIPVIEW_TESTS=ON
	cmake --build "$(BUILD)-sanitize" -j $(BUILD_JOBS)
	cd "$(BUILD)-sanitize" && ctest $(CTEST_FLAGS) -LE waits \
		$(if $(SKIP_TESTS),-E '^($(subst $(space),|,$(SKIP_TESTS)))$$')

# The configuration reader under libFuzzer for FUZZ_SECONDS; any finding fails.
# Its seeds are tests/fuzz/corpus and the longest field a file may hold with
# its count, made here: a line of 4097 bytes in the source is one lintian flags.
FUZZ_SECONDS ?= 60
fuzz: DEPS_FOR = check
fuzz: deps
	cmake -S tests/fuzz -B "$(BUILD)-fuzz" -DCMAKE_CXX_COMPILER=clang++
	cmake --build "$(BUILD)-fuzz"
	rm -rf "$(BUILD)-fuzz/corpus" && mkdir -p "$(BUILD)-fuzz/corpus"
	{ head -c 4095 /dev/zero | tr '\0' a; printf ' 3'; } > "$(BUILD)-fuzz/corpus/longest"
	"$(BUILD)-fuzz/config_fuzz" -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
		"$(BUILD)-fuzz/corpus" tests/fuzz/corpus

# Mutants of the image fixtures through the program and its walled decode
# for FUZZ_WALL_SECONDS; each must play or be refused with one line, and
# any fault (a crash, a process left, a file written, past the limits) fails.
FUZZ_WALL_SECONDS ?= 120
fuzz-wall: DEPS_FOR = check
fuzz-wall: STRIPVIEW_TESTS = ON
fuzz-wall: configure
	cmake --build "$(BUILD)" -j $(BUILD_JOBS) --target stripview wall_fuzz flip_probe
	cd "$(BUILD)" && STRIPVIEW_FUZZ_WALL_SECONDS=$(FUZZ_WALL_SECONDS) ./tests/wall_fuzz

# Figures beside the floor (bench/floor.cpp) and ImageMagick's animate, on
# both SDL 1.2 implementations; the tables go to $(BUILD)/bench.md, the
# picture of the first frame to $(BUILD)/first-frame.png; then the largest
# strips, walled against the floor (bench/largest.py). See
# bench/RESULTS.md. `make soak` plays for SOAK_SECONDS (600) on each and
# writes $(BUILD)/soak.md. Figures, not tests.
bench: DEPS_FOR = bench
bench: build
	rm -f "$(BUILD)/bench.md" "$(BUILD)"/bench.md.sdl-*.json
	@$(MAKE) --no-print-directory on-both-sdl RUN='python3 bench/run.py' OUT="$(BUILD)/bench.md"
	python3 bench/plot.py "$(BUILD)/first-frame.png" "$(BUILD)"/bench.md.sdl-*.json
	gcc -O2 -shared -fPIC -o "$(BUILD)/traceshim.so" bench/traceshim.c -ldl
	g++ -O2 -std=c++17 -o "$(BUILD)/floor" bench/floor.cpp $$(pkg-config --cflags --libs sdl SDL_image)
	python3 bench/largest.py "$(BUILD)/stripview" "$(BUILD)/traceshim.so" "$(BUILD)/floor" \
		"$(BUILD)/bench.md"

soak: DEPS_FOR = bench
soak: build
	rm -f "$(BUILD)/soak.md"
	@$(MAKE) --no-print-directory on-both-sdl RUN='python3 bench/soak.py' OUT="$(BUILD)/soak.md"

# RUN STRIPVIEW OUT on the installed SDL 1.2, then on the other one, built in
# $(BUILD)-other-sdl, where the archive has one.
OTHER_BUILD = $(BUILD)-other-sdl
on-both-sdl:
	@start=$$(date +%s); $(RUN) "$(BUILD)/stripview" "$(OUT)"; \
		echo "installed SDL 1.2: $$(($$(date +%s) - start)) s"
	@start=$$(date +%s); other="$(OTHER_BUILD)" out="$(OUT)" \
		scripts/with-other-sdl "$(OTHER_BUILD)/sdl" sh -c \
		'$(MAKE) --no-print-directory build BUILD="$$other" && $(RUN) "$$other/stripview" "$$out"' && \
		echo "other SDL 1.2: $$(($$(date +%s) - start)) s"

# The README's pictures, from the real window under a private Xvfb.
screenshots: DEPS_FOR = screenshots
screenshots: build
	sh scripts/with-xvfb 320x240 sh scripts/screenshots "$(BUILD)/stripview" docs

# PREFIX (default /usr/local) and DESTDIR as usual.
# The manifest is kept apart from CMake's own, which the next install rewrites.
install: build
	DESTDIR="$(DESTDIR)" cmake --install "$(BUILD)" --prefix "$(PREFIX)"
	sed 's|^|$(DESTDIR)|' "$(BUILD)/install_manifest.txt" > "$(BUILD)/installed-files.txt"

# Removes what the last install put down, as its manifest lists it; give it
# the PREFIX and DESTDIR that install had.
uninstall:
	@test -f "$(BUILD)/installed-files.txt" || { echo "nothing installed from $(BUILD)"; exit 1; }
	xargs -r -d '\n' rm -f < "$(BUILD)/installed-files.txt"
	-doc="$(DESTDIR)$(PREFIX)/share/doc/stripview" && rmdir "$$doc/examples" "$$doc/docs" "$$doc"
	rm "$(BUILD)/installed-files.txt"

# The Debian source and binary packages, built from debian/ by
# dpkg-buildpackage as the user who runs it, in $(BUILD)/package.
deb: DEPS_FOR = deb
deb: deps
	sh scripts/deb "$(BUILD)/package"

# The Windows zip, cross-built with mingw-w64 in $(BUILD)-windows from the
# library sources in SOURCES (default ../shared/sources), checked first.
SOURCES ?= $(CURDIR)/../shared/sources
windows: DEPS_FOR = windows
windows: deps
	sh scripts/windows "$(BUILD)-windows" "$(SOURCES)"

# The zip's decoder (SDL_image with packaging/windows/patches, over
# sdl12-compat and SDL 2, from the same sources) built for Linux with ASan
# and UBSan in $(BUILD)-fuzz-decoder: the kept reproducers, then libFuzzer
# over IMG_Load_RW for FUZZ_DECODER_SECONDS (tests/fuzz/decoder_fuzz.sh),
# then its pixels against ImageMagick's (tests/fuzz/decoder_pixels_test.sh).
FUZZ_DECODER_SECONDS ?= 60
fuzz-decoder: DEPS_FOR = fuzz-decoder
fuzz-decoder: deps
	sh scripts/fuzz-decoder "$(BUILD)-fuzz-decoder" "$(SOURCES)"
	sh tests/fuzz/decoder_fuzz.sh "$(BUILD)-fuzz-decoder" $(FUZZ_DECODER_SECONDS)
	sh tests/fuzz/decoder_pixels_test.sh "$(BUILD)-fuzz-decoder"

# The zip unpacked into a fresh folder and tested under Wine.
windows-check: DEPS_FOR = windows-check
windows-check: windows
	sh tests/windows_test.sh "$$(ls "$(BUILD)-windows"/stripview-*-windows-x86_64.zip)" \
		"$(BUILD)-windows/check" "$(BUILD)-windows/build/stripview"

clean:
	rm -rf "$(BUILD)"
