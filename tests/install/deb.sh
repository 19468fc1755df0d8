# Sourced by the package tests: a temporary directory removed at exit, fail,
# and the Debian package built into the temporary directory.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# build_deb BUILD_DIR VERSION: sets deb to the package's path.
build_deb() {
    (cd "$1" && cpack -B "$tmp/out") >"$tmp/cpack.log" 2>&1 || { cat "$tmp/cpack.log" >&2; fail "cpack"; }
    local debs=("$tmp"/out/questioneer_"$2"_*.deb)
    [ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "no single questioneer_$2_*.deb:"$'\n'"$(ls "$tmp/out")"
    deb=${debs[0]}
}
