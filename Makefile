# Front door: `make run` and `make test` set up everything they need on a fresh Debian machine.
BUILD      ?= build
BUILD_ASAN ?= build-asan
BUILD_PACKAGE ?= build-package
CMAKE_FLAGS ?=
JOBS       ?= $(shell nproc)

.PHONY: all setup deps ui-deps build run test test-unit test-asan test-page test-browser test-window bench package clean

all: build

setup: deps ui-deps

deps:
	@scripts/install-deps.sh

# npm ci only when the lock file changed since the last install.
ui-deps: ui/node_modules/.installed
ui/node_modules/.installed: ui/package-lock.json
	cd ui && npm ci --no-audit --no-fund
	touch $@

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

build: setup $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

run: build
	scripts/place-stand-in.sh $(BUILD)/bin
	$(BUILD)/bin/vornmcp_desktop

test: build
	scripts/run-tests.sh $(BUILD) $(BUILD_ASAN)

bench: build
	scripts/run-bench.sh $(BUILD)

# The .deb, in a build folder of its own with Debian's build flags; CMAKE_FLAGS set what it carries
# (-DVORNMCP_RELEASE_PUBKEY=..., -DVORNMCP_DOWNLOAD_HOST=..., -DVORNMCP_TOOL_BINARY=/path/to/vornmcp).
package: setup
	packaging/make-deb.sh $(BUILD_PACKAGE) $(JOBS) $(CMAKE_FLAGS)

clean:
	rm -rf $(BUILD) $(BUILD_ASAN) $(BUILD_PACKAGE) ui/dist
