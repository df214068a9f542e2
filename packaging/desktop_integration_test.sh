#!/usr/bin/env bash
# What file managers and software centres read of the package, checked with their own tools: the
# AppStream metainfo (appstreamcli validate, pedantic), the MIME type of SCORE's binary files
# (update-mime-database over a private folder), the desktop entry offering the program for it, and the
# thumbnailer's command line run as a file manager runs it.
#   desktop_integration_test.sh PACKAGING_DIR METAINFO CLI TESTDATA_DIR
set -euo pipefail
src=$1 metainfo=$2 cli=$3 testdata=$4
fail() { echo "FAIL: $*"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for tool in appstreamcli update-mime-database gs; do
  command -v "$tool" >/dev/null || { echo "SKIPPED: $tool is not installed"; exit 77; }
done

echo "== appstreamcli validate"
appstreamcli validate --no-net --pedantic "$metainfo" || fail "the metainfo does not validate"
for provided in '<binary>tarmek32</binary>' '<binary>tarmek32-cli</binary>' '<mediatype>application/x-score</mediatype>'; do
  grep -qF "$provided" "$metainfo" || fail "the metainfo does not provide $provided"
done
grep -q '<release version="[0-9.]*" date="[0-9-]*"' "$metainfo" || fail "the metainfo has no release from the changelog"

echo "== shared-mime-info"
mkdir -p "$work/mime/packages"
cp "$src/tarmek32-mime.xml" "$work/mime/packages/tarmek32.xml"
update-mime-database "$work/mime" >/dev/null 2>&1 || fail "update-mime-database refused the type"
for glob in '*.mus' '*.pag'; do
  grep -qE "^[0-9]+:application/x-score:\\$glob\$" "$work/mime/globs2" || fail "no glob $glob for application/x-score"
done
grep -q 'SCORE' "$work/mime/application/x-score.xml" || fail "the type's comment does not name SCORE"
grep -qE '^MimeType=.*application/x-score;' "$src/tarmek32.desktop" || fail "the desktop entry is not offered for SCORE files"

echo "== thumbnailer"
exec_line=$(sed -n 's/^Exec=//p' "$src/tarmek32.thumbnailer")
[ "${exec_line%% *}" = tarmek32-cli ] || fail "the thumbnailer runs '${exec_line%% *}'"
grep -qE '^MimeType=.*image/x-eps;' "$src/tarmek32.thumbnailer" || fail "the thumbnailer is not for EPS files"
out="$work/thumb.png"
command=${exec_line/\%s/128}
command=${command/\%i/$testdata/page/INSIDE.EPS}
command=${command/\%o/$out}
read -r -a words <<<"$command"
"$cli" "${words[@]:1}" || fail "the thumbnailer's command failed: $command"
[ "$(head -c 8 "$out" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "the thumbnail is no PNG"
echo "ok"
