#!/usr/bin/env bash
# Builds the Debian package into a temporary directory and checks its fields,
# its files, the dependencies of the program and the packaged program itself.
#   package_test.sh BUILD_DIR VERSION
set -euo pipefail
build=$1 version=$2

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

(cd "$build" && cpack -B "$tmp/out") >"$tmp/cpack.log" 2>&1 || { cat "$tmp/cpack.log" >&2; fail "cpack"; }
debs=("$tmp"/out/questioneer_"$version"_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "no single questioneer_${version}_*.deb:"$'\n'"$(ls "$tmp/out")"
deb=${debs[0]}

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = questioneer ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Section)" = games ] || fail "Section: $(field Section)"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture: $(field Architecture)"
[[ "$(field Maintainer)" =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] || fail "Maintainer: $(field Maintainer)"
[[ "$(field Description)" == "trivia game and study aid for the text terminal"$'\n'* ]] ||
    fail "Description: $(field Description)"

# Files, owned by root, under /usr.
listing=$(dpkg-deb -c "$deb")
for file in ./usr/bin/questioneer ./usr/share/man/man6/questioneer.6.gz \
    ./usr/share/questioneer/examples/SAMPLE.DAT ./usr/share/doc/questioneer/README.md; do
    grep -q " $file\$" <<<"$listing" || fail "$file is not in the package:"$'\n'"$listing"
done
grep -q '^-rwxr-xr-x root/root .* ./usr/bin/questioneer$' <<<"$listing" || fail "the program's mode or owner:"$'\n'"$listing"
[ "$(grep -vc ' root/root ' <<<"$listing")" -eq 0 ] || fail "files not owned by root:"$'\n'"$listing"

# Every library the packaged program needs comes from a package it depends on.
dpkg-deb -x "$deb" "$tmp/root"
program=$tmp/root/usr/bin/questioneer
depends=$(field Depends)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
for soname in $(readelf -d "$program" | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p'); do
    owner=$(dpkg -S "*/$multiarch/$soname" 2>/dev/null | head -n1 | cut -d: -f1)
    [ -n "$owner" ] || fail "no package holds $soname"
    [[ ", $depends," == *", $owner "* || ", $depends," == *", $owner,"* ]] ||
        fail "$soname comes from $owner, which Depends lacks: $depends"
done
[ "$("$program" --version)" = "questioneer $version" ] || fail "the packaged program's --version"
echo "package fields, files and dependencies: ok"
