#!/usr/bin/env bash
# The Debian package as a user meets it: made with CPack from the build tree, linted with lintian (when
# installed), installed with apt-get,
# its programs run from /usr/bin, its desktop entry validated and listed for EPS files, and removed
# again without leaving a file behind.
#   package_test.sh BUILD_DIR TESTDATA_DIR VERSION
#
# Installing into /usr needs root, so the test is skipped (status 77) when not run as root, and also when
# a tarmek32 package is installed on the machine already (that one is left alone). The other tests run
# the programs of the build tree and never look in /usr/bin, so the installation does not meet them;
# concurrent installs are kept apart by holding /tmp/apt.lock from the install to the removal.
set -euo pipefail
build=$1
testdata=$2
version=$3

skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAIL: $*"; exit 1; }

[ "$(id -u)" -eq 0 ] || skip "the package test installs into /usr with apt-get, which needs root; run it as root (as CI does)"
for tool in cpack apt-get dpkg-deb dpkg-query desktop-file-validate flock; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done

work=$(mktemp -d)
installed=false
cleanup() {
  if $installed; then
    echo "removing the package after a failure"
    DEBIAN_FRONTEND=noninteractive apt-get remove --purge -y -o DPkg::Lock::Timeout=600 tarmek32 >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# 1. Make the package into a folder of this test's own.
echo "== cpack"
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/pkg" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack failed"; }
deb="$work/pkg/tarmek32_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || fail "no $(basename "$deb"); cpack made: $(cd "$work/pkg" && ls -- *.deb 2>/dev/null)"

# 2. What it holds.
contents=$(dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|')
for f in /usr/bin/tarmek32 /usr/bin/tarmek32-cli \
         /usr/share/applications/tarmek32.desktop \
         /usr/share/icons/hicolor/scalable/apps/tarmek32.svg \
         /usr/share/icons/hicolor/{16x16,22x22,24x24,32x32,48x48,64x64,128x128,256x256}/apps/tarmek32.png \
         /usr/share/man/man1/tarmek32.1.gz /usr/share/man/man1/tarmek32-cli.1.gz \
         /usr/share/bash-completion/completions/tarmek32-cli \
         /usr/share/doc/tarmek32/copyright /usr/share/doc/tarmek32/README.md /usr/share/doc/tarmek32/changelog.gz \
         /usr/share/metainfo/org.example.tarmek32.metainfo.xml /usr/share/mime/packages/tarmek32.xml \
         /usr/share/thumbnailers/tarmek32.thumbnailer; do
  grep -qxF "$f" <<<"$contents" || fail "the package lacks $f"
done
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libstdc++6 libqt6widgets6 libvterm0; do
  grep -q "\b$lib\b" <<<"$depends" || fail "Depends lacks $lib (computed from the shared libraries): $depends"
done
[ "$(dpkg-deb -f "$deb" Recommends)" = "ghostscript, gv, cups-client" ] ||
  fail "Recommends is '$(dpkg-deb -f "$deb" Recommends)'"
echo "package: $(basename "$deb"), Depends: $depends"

# 3. lintian, when installed: no error, no warning, and none of its hardening notes.
if command -v lintian >/dev/null; then
  echo "== lintian --pedantic"
  lint=$(lintian --pedantic --display-info "$deb" 2>&1 | grep -v '^running with root privileges')
  printf '%s\n' "$lint" | sed '/^$/d'
  if grep -qE '^[EW]: |: hardening-' <<<"$lint"; then fail "lintian finds faults in the package"; fi
  for program in tarmek32 tarmek32-cli; do
    dpkg-deb --fsys-tarfile "$deb" | tar -xO "./usr/bin/$program" >"$work/$program"
    if readelf -S "$work/$program" | grep -qF ' .comment'; then fail "$program keeps its .comment section"; fi
    dynamic=$(readelf -d "$work/$program")
    grep -qE 'BIND_NOW|FLAGS_1.*NOW' <<<"$dynamic" || fail "$program is not linked with -z now"
    symbols=$(nm -D "$work/$program")
    grep -qE '__[a-z]+_chk@' <<<"$symbols" || fail "$program calls no fortified function"
  done
else
  echo "note: lintian is not installed; the package was not linted"
fi

# 4. Install, use, remove, with the lock held throughout.
exec 9>/tmp/apt.lock
flock -w 900 9 || fail "/tmp/apt.lock stayed taken"
if dpkg-query -W -f='${Status}' tarmek32 2>/dev/null | grep -q 'install ok installed'; then
  skip "a tarmek32 package is installed on this machine already; the test leaves it alone"
fi
export DEBIAN_FRONTEND=noninteractive
echo "== apt-get install"
installed=true
(cd "$work/pkg" && apt-get install -y --no-install-recommends -o DPkg::Lock::Timeout=600 "./$(basename "$deb")") \
  >"$work/install.log" 2>&1 || { cat "$work/install.log"; fail "apt-get install failed"; }

[ "$(/usr/bin/tarmek32-cli --version | head -1)" = "tarmek32-cli (Tarmek32) $version" ] ||
  fail "tarmek32-cli --version says '$(/usr/bin/tarmek32-cli --version)'"
if ldd /usr/bin/tarmek32 | grep -q 'not found'; then fail "tarmek32 misses libraries: $(ldd /usr/bin/tarmek32 | grep 'not found')"; fi

mkdir -p "$work/eps" "$work/tmp"
cp "$testdata"/cli/eps/* "$work/eps/"
report=$(TMPDIR="$work/tmp" /usr/bin/tarmek32-cli repair "$work/eps") || fail "tarmek32-cli repair failed"
grep -q "3 files processed" <<<"$report" || fail "unexpected report: $report"
for f in sonata.eps trio.eps etude.eps; do
  [ -f "$work/eps/$f" ] || fail "repair did not deliver $f"
  if grep -q 'setpage' "$work/eps/$f"; then fail "$f still has the ledger page-size line"; fi
done
[ -z "$(ls -A "$work/tmp")" ] || fail "the run left $(ls -A "$work/tmp") in its temporary folder"

desktop-file-validate /usr/share/applications/tarmek32.desktop || fail "desktop-file-validate refused the entry"
if [ -f /usr/share/mime/globs2 ]; then
  grep -q ':application/x-score:\*\.mus$' /usr/share/mime/globs2 || fail "the MIME database does not know SCORE files"
fi
if [ -f /usr/share/applications/mimeinfo.cache ]; then
  grep -q '^image/x-eps=.*tarmek32\.desktop' /usr/share/applications/mimeinfo.cache ||
    fail "the desktop database does not offer tarmek32 for EPS files"
fi
if [ ! -f /usr/share/man/man1/tarmek32.1.gz ]; then
  echo "note: dpkg left out the manual pages (a path-exclude of this machine); man is not asked"
elif command -v man >/dev/null; then
  for page in tarmek32 tarmek32-cli; do
    [ "$(man -w "$page")" = "/usr/share/man/man1/$page.1.gz" ] || fail "man does not find $page(1)"
  done
fi
bash -c 'source /usr/share/bash-completion/completions/tarmek32-cli && complete -p tarmek32-cli' >/dev/null ||
  fail "the bash completion does not load"

echo "== apt-get remove --purge"
files=$(dpkg -L tarmek32)
apt-get remove --purge -y -o DPkg::Lock::Timeout=600 tarmek32 >"$work/remove.log" 2>&1 ||
  { cat "$work/remove.log"; fail "apt-get remove failed"; }
installed=false
if dpkg-query -W -f='${Status}' tarmek32 2>/dev/null | grep -q 'installed'; then
  fail "tarmek32 is still known to dpkg: $(dpkg-query -W -f='${Status}' tarmek32)"
fi
while IFS= read -r f; do
  if [ -f "$f" ] || [ -L "$f" ]; then fail "$f is left after the removal"; fi
done <<<"$files"
if [ -f /usr/share/applications/mimeinfo.cache ] && grep -q 'tarmek32\.desktop' /usr/share/applications/mimeinfo.cache; then
  fail "the desktop database still lists tarmek32"
fi
echo "ok: the package installs, works from /usr/bin and is removed cleanly"
