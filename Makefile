# Wraps CMake: `make` builds, `make demo` plays the example, `make check` runs every test.
BUILD ?= build
STRIPVIEW_WERROR := $(if $(CI),ON,OFF)
CTEST_FLAGS ?= --output-on-failure

.PHONY: all deps configure build demo check screenshots clean

all: build

deps:
	@sh scripts/deps $(DEPS_FOR)

configure: deps
	cmake -S . -B $(BUILD) -DSTRIPVIEW_WERROR=$(STRIPVIEW_WERROR)

build: configure
	cmake --build $(BUILD) -j $(shell nproc)

# The example's image path is relative to its own folder.
demo: configure
	cmake --build $(BUILD) -j $(shell nproc) --target stripview
	cd examples && ../$(BUILD)/stripview slime.cfg

check: DEPS_FOR = check
check: build
	cd $(BUILD) && ctest $(CTEST_FLAGS)

# The README's pictures, from the real window under a private Xvfb.
screenshots: DEPS_FOR = screenshots
screenshots: build
	sh scripts/screenshots $(BUILD)/stripview docs

clean:
	rm -rf $(BUILD)
