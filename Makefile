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

.PHONY: all deps configure build demo check check-gnome check-vm check-sanitized fuzz fuzz-wall fuzz-decoder bench bench-windows soak on-both-sdl screenshots install uninstall deb windows windows-twice windows-check web web-check clean

all: build

deps:
	@sh scripts/deps $(DEPS_FOR)

configure: deps
	cmake -S . -B "$(BUILD)" -DSTRIPVIEW_WERROR=$(STRIPVIEW_WERROR) -DSTRIPVIEW_TESTS=$(STRIPVIEW_TESTS) \
		-DCMAKE_INSTALL_PREFIX="$(PREFIX)" $(CROSS_FLAGS)

build: configure
	cmake --build "$(BUILD)" -j $(BUILD_JOBS)

# The example's image path is relative to its own folder. The program
# itself writes nothing while it plays: the keys are told here. BUILD may be
# relative or absolute and may hold blanks, hence the shell's own absolute path.
demo: configure
	cmake --build "$(BUILD)" -j $(BUILD_JOBS) --target stripview
	@echo "Keys: Space pause, Left/Right step, 1/2/3 black/white/checkerboard, Escape quit (the close button is ignored)"
	b="$$(cd "$(BUILD)" && pwd)" && cd examples && "$$b/stripview" slime.cfg

# Every test twice: in the plain build, then built with ASan and UBSan (but
# the few that only wait on the decode limits); then the fuzzer. SDL_ONLY=yes leaves out what does not depend on the SDL
# implementation (format, tidy, man page, package, fuzzer), as CI's stage on
# the other SDL 1.2 does. EMULATED=yes, for a machine emulated by qemu's user
# mode, leaves out what does not depend on the architecture (format, tidy,
# man page, the window managers' own behaviour) and what cannot run there
# (the sanitizer build and the fuzzer: LeakSanitizer needs ptrace, which
# qemu's user mode lacks), valgrind (memcheck on an emulated CPU), the
# package build, the install test and the slow hostile-input tests, which
# repeat on another CPU what the native runs cover. EMULATED=quick, for a machine with too few
# cores to emulate the whole in its time, also leaves out the window tests.
# SKIP_TESTS names more tests to leave out (in both builds), for a run that
# another covers.
# CROSS=arm64 (or armhf, or s390x: big-endian) builds with Debian's cross
# compiler against that architecture's libraries installed beside this
# machine's own (multiarch), and runs the tests EMULATED (default yes)
# leaves, through qemu's user mode.
SDL_ONLY ?=
EMULATED ?=
SKIP_TESTS ?=
CROSS ?=
CROSS_TRIPLETS = arm64:aarch64-linux-gnu armhf:arm-linux-gnueabihf s390x:s390x-linux-gnu
CROSS_TRIPLET = $(patsubst $(CROSS):%,%,$(filter $(CROSS):%,$(CROSS_TRIPLETS)))
ifneq ($(CROSS),)
ifeq ($(CROSS_TRIPLET),)
$(error CROSS is arm64, armhf, s390x or nothing, not $(CROSS))
endif
EMULATED := $(or $(EMULATED),yes)
export PKG_CONFIG_LIBDIR = /usr/lib/$(CROSS_TRIPLET)/pkgconfig:/usr/share/pkgconfig
CROSS_FLAGS = -DCMAKE_TOOLCHAIN_FILE="$(CURDIR)/scripts/cross-toolchain.cmake" -DSTRIPVIEW_CROSS=$(CROSS_TRIPLET)
endif
EMULATED_EXCLUDE = valgrind package install $(if $(filter quick,$(EMULATED)),e2e[.].*,e2e[.]WindowManager[.].*)
EXCLUDED = $(strip $(if $(SDL_ONLY),format tidy manpage vm-verdict package,$(if $(EMULATED),format tidy manpage vm-verdict \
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

# The walled decode's tests under a real kernel of another architecture
# (ARCH, arm64 only): Debian 12's kernel booted in qemu-system, as root; see
# scripts/check-vm. Its work is in $(BUILD)-vm/$(ARCH).
ARCH ?= arm64
check-vm:
	VM_DIR="$(BUILD)-vm/$(ARCH)" BUILD_JOBS=$(BUILD_JOBS) sh scripts/check-vm $(ARCH)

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

# The first frame under Wine, the zip's program beside the native one and
# the floor built for Windows (which decodes in its own process), one
# Wine server kept warm; the table goes to $(BUILD)/bench-windows.md. To
# compare two zips, name both to bench/wine_first_frame.py. Figures, not tests.
bench-windows: DEPS_FOR = windows-check
bench-windows: build windows
	x86_64-w64-mingw32-g++ -O2 -I"$(BUILD)-windows/prefix/include/SDL" bench/floor_windows.cpp \
		-o "$(BUILD)-windows/floor.exe" -L"$(BUILD)-windows/prefix/lib" -lSDL_image -lSDL \
		-static-libgcc -static-libstdc++
	python3 bench/wine_first_frame.py --strip=1024:4 native="$(BUILD)/stripview" \
		zip="$$(ls "$(BUILD)-windows"/stripview-*-windows-x86_64.zip)" floor="$(BUILD)-windows/floor.exe" \
		>"$(BUILD)/bench-windows.md" && cat "$(BUILD)/bench-windows.md"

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

# PREFIX (default /usr/local) and DESTDIR as usual. Both take what make
# built, build nothing and write nothing in the build folder, which stays
# yours when they run through sudo (see scripts/install.cmake): a trial
# install into a folder of their own first finds a build folder not built,
# or not all of it. uninstall removes what install puts down: give it the
# PREFIX and DESTDIR install had.
install uninstall:
	@out="$$(mktemp -d)" && { \
		if ! cmake -DBUILD="$(BUILD)" -DPREFIX="$(PREFIX)" -DOUT="$$out" -DMODE=stage \
			-P scripts/install.cmake >"$$out/stage.log" 2>&1; then \
			echo "make $@: $(BUILD) is not built, or not all of it: run make first, as yourself"; status=1; \
		else DESTDIR="$(DESTDIR)" cmake -DBUILD="$(BUILD)" -DPREFIX="$(PREFIX)" -DOUT="$$out" -DMODE=$@ \
			-P scripts/install.cmake; status=$$?; fi; \
		rm -rf "$$out"; exit $$status; }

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

# The zip built again from a copy of this tree in a folder whose name has a
# blank (as a home folder such as /home/First Last gives it), then compared
# with this one byte for byte: the same sources make the same zip anywhere.
windows-twice: DEPS_FOR = windows
windows-twice: windows
	rm -rf "$(BUILD)-windows-twice" && mkdir -p "$(BUILD)-windows-twice/other folder/stripview"
	git ls-files -z | xargs -0 cp --parents -t "$(BUILD)-windows-twice/other folder/stripview"
	sh "$(BUILD)-windows-twice/other folder/stripview/scripts/windows" \
		"$(BUILD)-windows-twice/other folder/stripview/build-windows" "$(SOURCES)"
	cmp "$(BUILD)-windows"/stripview-*-windows-x86_64.zip \
		"$(BUILD)-windows-twice/other folder/stripview/build-windows"/stripview-*-windows-x86_64.zip
	@echo "make windows-twice: the same zip from $(BUILD)-windows-twice/other folder"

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

# The page, stripview in a browser tab: built with Debian's Emscripten in
# $(BUILD)-web, from the same library sources as the Windows zip; a folder
# and its zip, opened as index.html from disk or from any static host.
web: DEPS_FOR = web
web: deps
	sh scripts/web "$(BUILD)-web" "$(SOURCES)"

# The page from disk in headless Chromium, its profile and the tests' files
# in $(BUILD)-web/tmp.
web-check: DEPS_FOR = web-check
web-check: web
	rm -rf "$(BUILD)-web/tmp" && mkdir -p "$(BUILD)-web/tmp"
	TMPDIR="$$(cd "$(BUILD)-web/tmp" && pwd)" node tests/web/page_test.js \
		"$$(ls -d "$(BUILD)-web"/stripview-*-web)" "$(BUILD)-web/test-page"

clean:
	rm -rf "$(BUILD)"
