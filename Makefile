# make run  : install what is missing, build, start the program
# make test : install what is missing, build, run every test
# make demo : install what is missing, build, start the program on a demonstration job
# make package : install what is missing, build, make the Debian package build/tarmek32_<version>_<arch>.deb
.PHONY: deps build run test bench clean demo package

deps:
	@scripts/install-deps.sh

build: deps
	@scripts/build.sh

run: build
	./build/tarmek32

test: build
	@scripts/run-tests.sh

demo: build
	@scripts/demo.sh

package: build
	@cd build && cpack -G DEB >cpack.log 2>&1 || { cat cpack.log; exit 1; }
	@ls build/tarmek32_*.deb

bench: build
	@for b in build/bench/bench_*; do [ -x "$$b" ] && "$$b"; done

clean:
	rm -rf build
