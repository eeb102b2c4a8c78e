# Kite Vuvovod Zozovovaz: `make run` starts the desktop program against the Linux sandbox;
# `make test` builds both builds and runs every suite.
.PHONY: all deps ui linux windows run test test-linux test-windows test-ui test-fuzz fuzz package clean bench

all: linux windows

deps:
	@tools/deps.sh

ui: deps
	@cd ui && npm run --silent build && npm run --silent build:bench

linux: ui
	@cmake --preset linux >/dev/null
	@cmake --build --preset linux

windows: ui
	@cmake --preset windows >/dev/null
	@cmake --build --preset windows

# Without a display there is nothing to show a window on: say so, and how to get one.
run:
	@if [ -z "$${DISPLAY:-}" ] && [ -z "$${WAYLAND_DISPLAY:-}" ]; then \
	  echo "No display: run 'xvfb-run -a make run' to start Kite Vuvovod Zozovovaz under Xvfb."; \
	else $(MAKE) --no-print-directory linux && tools/run.sh; fi

test: linux windows
	@$(MAKE) --no-print-directory test-linux test-windows test-ui test-fuzz

test-linux:
	@ctest --preset linux

test-windows:
	@if [ "$$(uname -m)" = x86_64 ]; then ctest --preset windows; \
	else echo "Skipped the Windows suite: Wine runs it only on an x86-64 host."; fi

test-ui:
	@cd ui && npm test --silent && npm run --silent e2e

# A few seconds of each fuzz target on its corpus, as part of the tests.
test-fuzz: deps
	@tools/fuzz.sh 5

# Every fuzz target for FUZZ_SECONDS each (ten minutes by default).
FUZZ_SECONDS ?= 600
fuzz: deps
	@tools/fuzz.sh $(FUZZ_SECONDS)

package: windows
	@tools/package.sh

clean:
	rm -rf build ui/dist

# Benchmarks against floors measured in the same run; writes bench/RESULTS.md. Never part of `make test`.
bench: linux windows
	@tools/bench.sh
