# Front door: `make run` and `make test` set up everything they need on a fresh Debian machine.
# The builds are the presets of CMakePresets.json: build/ (default), build-asan/ (sanitize),
# build-release/ (release).
JOBS ?= $(shell nproc)

.PHONY: all setup deps ui-deps build run test bench clean

all: build

setup: deps ui-deps

deps:
	@scripts/install-deps.sh

# npm ci only when the lock file changed since the last install.
ui-deps: ui/node_modules/.installed
ui/node_modules/.installed: ui/package-lock.json
	cd ui && npm ci --no-audit --no-fund
	touch $@

# Configuring again each time is quick, and keeps an older build/ on the preset's settings.
build: setup
	cmake --preset default >/dev/null
	cmake --build --preset default -j $(JOBS)

run: build
	scripts/place-stand-in.sh build/bin
	build/bin/vornmcp_desktop

test: build
	scripts/run-tests.sh

bench: build
	scripts/run-bench.sh

clean:
	rm -rf build build-asan build-release ui/dist
