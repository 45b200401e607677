# Two entry points: `make play` builds and plays the embedded song, `make test` builds and
# runs every test (plain, under AddressSanitizer + UndefinedBehaviorSanitizer, the fuzz
# targets for a short while, and the Windows programs under Wine).
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all play size size-windows test test-plain test-sanitize test-fuzz windows test-windows clean

all: build/Makefile
	cmake --build build -j $(JOBS)

build/Makefile:
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release

build-sanitize/Makefile:
	cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DTRELLIS_SANITIZE=ON

play: all
	./build/player/player

# The player's size stripped (size-windows: player.exe's), and the libraries it needs.
size: build/Makefile
	cmake --build build -j $(JOBS) --target player
	bench/player_size.sh build/player/player

size-windows: build-windows/Makefile
	cmake --build build-windows -j $(JOBS) --target player
	bench/player_size.sh build-windows/player/player.exe

test: test-plain test-sanitize test-fuzz test-windows

test-plain: all
	cd build && ctest --output-on-failure -j $(JOBS)

test-sanitize: build-sanitize/Makefile
	cmake --build build-sanitize -j $(JOBS)
	cd build-sanitize && ctest --output-on-failure -j $(JOBS) -LE slow

# The fuzz targets, built with clang's libFuzzer; seeded with the songs that `all` compiles.
build-fuzz/Makefile:
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=Release -DTRELLIS_FUZZ=ON \
	  -DFUZZ_SONGS=$(CURDIR)/build/songs

test-fuzz: all build-fuzz/Makefile
	cmake --build build-fuzz -j $(JOBS)
	cd build-fuzz && ctest --output-on-failure -j $(JOBS)

# The 32-bit Windows console programs, cross-built with MinGW-w64 into build-windows/, and
# their tests run under Wine.
windows: build-windows/Makefile
	cmake --build build-windows -j $(JOBS)

build-windows/Makefile:
	cmake -S . -B build-windows -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake

# Wine's session (its server, services.exe, explorer.exe...) keeps the standard output of the
# program that started it open while it lasts, and CTest would wait for that output to end: the
# session is started first, with /dev/null, and the tests keep it going. Under load, Wine now and
# then ends a test program that has passed with a segmentation fault on its way out (seen in 2 of
# 216 programs once, never alone): a failed test gets one more run.
test-windows: windows
	cmake/wine_run.sh cmd /c exit 0 < /dev/null > /dev/null 2>&1
	cd build-windows && ctest --output-on-failure -j $(JOBS) --repeat until-pass:2

clean:
	rm -rf build build-sanitize build-fuzz build-windows
