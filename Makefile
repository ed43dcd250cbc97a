# Kestrova: the two commands a new user needs are `make run` and `make test`.

BUILD_DIR  ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all deps deps-program configure configure-program program build run test bench screenshots format \
	format-check sanitize clean

all: build

# What building and running the program need (scripts/program-packages.txt); `deps` adds what the
# tests, benchmarks, screenshots and the style check need (scripts/packages.txt).
deps-program:
	@./scripts/install-deps.sh program-packages.txt

deps:
	@./scripts/install-deps.sh program-packages.txt packages.txt

CONFIGURE = cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)

# One build folder serves every target. A new one that `make run` makes leaves the tests and
# benchmarks out, as their packages may be missing; `make test` and the others turn them on.
configure-program: deps-program
	@[ -f $(BUILD_DIR)/build.ninja ] || $(CONFIGURE) -DKESTROVA_BUILD_TESTS=OFF

configure: deps
	@grep -qs '^KESTROVA_BUILD_TESTS:BOOL=ON$$' $(BUILD_DIR)/CMakeCache.txt && [ -f $(BUILD_DIR)/build.ninja ] || \
		$(CONFIGURE) -DKESTROVA_BUILD_TESTS=ON

# The program alone, with the text recognition module it loads.
program: configure-program
	cmake --build $(BUILD_DIR) --target kestrova -j $(JOBS)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: program
	$(BUILD_DIR)/src/kestrova

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

# The benchmarks are not part of the default build; here they are built optimised (a CI check may
# have left them built only to see that they compile).
bench: build
	cmake -S . -B $(BUILD_DIR) -DKESTROVA_BENCH_COMPILE_CHECK=OFF
	cmake --build $(BUILD_DIR) --target benchmarks -j $(JOBS)
	@for b in $(BUILD_DIR)/bench/bench_*; do echo "== $$b"; \
		case "$$b" in \
			*/bench_capture|*/bench_clipboard_x11|*/bench_idle|*/bench_launch|*/bench_paste_x11) tests/support/run-in-session.sh "$$b" || exit 1 ;; \
			*) "$$b" || exit 1 ;; \
		esac; \
	done

# Pictures of every screen, light and dark side by side: $(BUILD_DIR)/ui-demo/index.html.
screenshots: configure
	cmake --build $(BUILD_DIR) --target screenshots -j $(JOBS)

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

# Fails when a source file differs from the repository's style file; CI runs it.
format-check: deps
	git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror

# The whole suite built with the address and undefined-behaviour sanitizers.
SANITIZE_DIR ?= build-sanitize
sanitize: deps
	cmake -S . -B $(SANITIZE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" -DKESTROVA_SANITIZE=ON -DKESTROVA_BUILD_BENCHMARKS=OFF
	cmake --build $(SANITIZE_DIR) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
		ctest --test-dir $(SANITIZE_DIR) --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD_DIR)
