#!/usr/bin/env bash
# Builds the Debian package into a temporary directory and has lintian check
# it: no error and no warning may be left. Exits 77 (skipped) where lintian
# is not installed.
#   lintian_test.sh BUILD_DIR VERSION
set -euo pipefail
source "$(dirname "$0")/deb.sh"
command -v lintian >/dev/null || { echo "lintian is not installed: skipped"; exit 77; }
build_deb "$1" "$2"
# Lintian says that it would rather not run as root; its findings are the same.
lintian --fail-on error,warning "$deb" >"$tmp/lintian.log" 2>"$tmp/lintian.err" ||
    { cat "$tmp/lintian.log" "$tmp/lintian.err" >&2; fail "lintian finds errors or warnings"; }
echo "lintian: no errors, no warnings"
