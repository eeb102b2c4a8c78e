# Kite Vuvovod Zozovovaz: `make run` starts the desktop program against the Linux sandbox;
# `make test` builds both builds and runs every suite.
.PHONY: all deps ui linux windows run test test-linux test-windows test-ui package clean

all: linux windows

deps:
	@tools/deps.sh

ui: deps
	@cd ui && npm run --silent build

linux: ui
	@cmake --preset linux >/dev/null
	@cmake --build --preset linux

windows: ui
	@cmake --preset windows >/dev/null
	@cmake --build --preset windows

run: linux
	@tools/run.sh

test: linux windows
	@$(MAKE) --no-print-directory test-linux test-windows test-ui

test-linux:
	@ctest --preset linux

test-windows:
	@if [ "$$(uname -m)" = x86_64 ]; then ctest --preset windows; \
	else echo "Skipped the Windows suite: Wine runs it only on an x86-64 host."; fi

test-ui:
	@cd ui && npm test --silent && npm run --silent e2e

package: windows
	@tools/package.sh

clean:
	rm -rf build ui/dist
