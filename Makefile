# make run  : install what is missing, build, start the program
# make test : install what is missing, build, run every test
.PHONY: deps build run test bench clean

deps:
	@scripts/install-deps.sh

build: deps
	@scripts/build.sh

run: build
	./build/tarmek32

test: build
	@scripts/run-tests.sh

bench: build
	@for b in build/bench/bench_*; do [ -x "$$b" ] && "$$b"; done

clean:
	rm -rf build
