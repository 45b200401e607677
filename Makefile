# Two entry points: `make play` builds and plays the embedded song, `make test` builds and
# runs every test (plain and under AddressSanitizer + UndefinedBehaviorSanitizer).
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all play test test-plain test-sanitize clean

all: build/Makefile
	cmake --build build -j $(JOBS)

build/Makefile:
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release

build-sanitize/Makefile:
	cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DTRELLIS_SANITIZE=ON

play: all
	./build/player/player

test: test-plain test-sanitize

test-plain: all
	cd build && ctest --output-on-failure -j $(JOBS)

test-sanitize: build-sanitize/Makefile
	cmake --build build-sanitize -j $(JOBS)
	cd build-sanitize && ctest --output-on-failure -j $(JOBS) -LE slow

clean:
	rm -rf build build-sanitize
