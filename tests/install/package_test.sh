#!/usr/bin/env bash
# Builds the Debian package into a temporary directory and checks its fields,
# its files and the dependencies of the program; then extracts it into a
# temporary root and runs the packaged program and reads its manual page from
# there. Nothing of the machine is changed, except under CI=true as root: there
# the package is also installed with apt as a user would, the installed program
# run and its manual page read, and the package removed with apt, checking that
# nothing of it is left (a machine that has the package installed already is
# left alone).
#   package_test.sh BUILD_DIR VERSION [SONAME...]   (the libraries the bank tool opens)
set -euo pipefail
version=$2
source "$(dirname "$0")/deb.sh"
build_deb "$1" "$version"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = questioneer ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Section)" = games ] || fail "Section: $(field Section)"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture: $(field Architecture)"
[[ "$(field Maintainer)" =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] || fail "Maintainer: $(field Maintainer)"
[ "$(field Recommends)" = bash-completion ] || fail "Recommends: $(field Recommends)"
[[ "$(field Description)" == "trivia game and study aid for the text terminal"$'\n'* ]] ||
    fail "Description: $(field Description)"

# Files, owned by root, under /usr; the program among the games.
listing=$(dpkg-deb -c "$deb")
for file in ./usr/games/questioneer ./usr/share/man/man6/questioneer.6.gz \
    ./usr/share/questioneer/examples/SAMPLE.DAT ./usr/share/doc/questioneer/README.md \
    ./usr/share/doc/questioneer/copyright ./usr/share/doc/questioneer/changelog.gz \
    ./usr/games/questioneer-bank ./usr/share/man/man1/questioneer-bank.1.gz \
    ./usr/share/bash-completion/completions/questioneer-bank \
    ./usr/share/bash-completion/completions/questioneer; do
    grep -q " $file\$" <<<"$listing" || fail "$file is not in the package:"$'\n'"$listing"
done
grep -q '^-rwxr-xr-x root/root .* ./usr/games/questioneer$' <<<"$listing" || fail "the program's mode or owner:"$'\n'"$listing"
[ "$(grep -vc ' root/root ' <<<"$listing")" -eq 0 ] || fail "files not owned by root:"$'\n'"$listing"

# Every library the packaged programs need comes from a package they depend
# on: those they are linked with, SDL and libcups, which the speaker and the
# printer open when first used, and the libraries the bank tool opens with
# the first deck of another tool.
root=$tmp/root
dpkg-deb -x "$deb" "$root"
program=$root/usr/games/questioneer
depends=$(field Depends)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
for needs in "$program libSDL2-2.0.so.0 libcups.so.2" \
    "$root/usr/games/questioneer-bank ${*:3}"; do
    read -r binary opened <<<"$needs"
    for soname in $(readelf -d "$binary" | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p') $opened; do
        owner=$(dpkg -S "*/$multiarch/$soname" 2>/dev/null | head -n1 | cut -d: -f1)
        [ -n "$owner" ] || fail "no package holds $soname"
        [[ ", $depends," == *", $owner "* || ", $depends," == *", $owner,"* ]] ||
            fail "$soname comes from $owner, which Depends lacks: $depends"
    done
done

# The packaged program and its manual page, found by name in the extracted tree.
[ "$("$program" --version)" = "questioneer $version" ] || fail "the packaged program's --version"
help=$("$program" --help) || fail "the packaged program's --help exited with $?"
grep -q 'questioneer(6)' <<<"$help" || fail "the packaged program's --help does not name its manual page"
man_path=$root/usr/share/man
[ "$(man -M "$man_path" -w questioneer)" = "$man_path/man6/questioneer.6.gz" ] ||
    fail "man -w questioneer in the package: $(man -M "$man_path" -w questioneer 2>&1)"
page=$(MANWIDTH=80 man -M "$man_path" questioneer 2>&1) || fail "man questioneer in the package failed"
grep -q '^KEYS$' <<<"$page" || fail "the packaged manual page shows no KEYS section"
echo "package fields, files, dependencies, program and manual page: ok"

# Installing on the machine is for CI's throwaway machines only.
if [ "${CI:-}" != true ]; then
    echo "apt install and remove: skipped, only under CI=true"
    exit 0
fi
if [ "$(id -u)" -ne 0 ] || ! command -v apt-get >/dev/null; then
    echo "apt install and remove: skipped, needs root and apt"
    exit 0
fi
# One package database for the whole machine: runs from other build trees wait.
lockdir=/run/lock
[ -d "$lockdir" ] || lockdir=/tmp
exec 9>"$lockdir/questioneer-package-test.lock"
flock -w 300 9 || fail "another package test holds the lock"
if dpkg-query -W -f='${Status}' questioneer 2>/dev/null | grep -q ' installed$'; then
    echo "apt install and remove: skipped, questioneer is installed on this machine"
    exit 0
fi

# apt reads a local package as its own unprivileged user.
chmod 755 "$tmp" "$tmp/out"
chmod 644 "$deb"
installed=no
cleanup() {
    [ "$installed" = no ] || apt-get remove -y -q questioneer >/dev/null 2>&1 || true
    rm -rf "$tmp"
}
trap cleanup EXIT
apt_quiet() { DEBIAN_FRONTEND=noninteractive apt "$@" -y -q -o Dpkg::Lock::Timeout=120 >"$tmp/apt.log" 2>&1; }
# The libraries are there already wherever the program was built: nothing to fetch.
others=$(apt-get install -s -q "$deb" 2>&1 | sed -n 's/^Inst \([^ ]*\).*/\1/p' | grep -vx questioneer || true)
[ -z "$others" ] || fail "installing the package would fetch more packages: $others"
installed=yes
apt_quiet install "$deb" || { cat "$tmp/apt.log" >&2; fail "apt install $deb"; }
# Found on the PATH that Debian gives its users, games included.
user_path=/usr/local/bin:/usr/bin:/bin:/usr/local/games:/usr/games
[ "$(PATH=$user_path command -v questioneer)" = /usr/games/questioneer ] ||
    fail "questioneer is not on a user's PATH: $(PATH=$user_path command -v questioneer)"
[ "$(/usr/games/questioneer --version)" = "questioneer $version" ] || fail "the installed program's --version"
[ "$(man -w questioneer)" = /usr/share/man/man6/questioneer.6.gz ] || fail "man -w questioneer: $(man -w questioneer 2>&1)"
page=$(MANWIDTH=80 man questioneer 2>&1) || fail "man questioneer failed"
grep -q '^KEYS$' <<<"$page" || fail "man questioneer shows no KEYS section"
# The package's files and its own directories; the shared ones stay.
owned=$(dpkg-query -L questioneer | while read -r path; do
    [ -d "$path" ] || echo "$path"
done)
owned+=$'\n'"/usr/share/questioneer"$'\n'"/usr/share/doc/questioneer"

apt_quiet remove questioneer || { cat "$tmp/apt.log" >&2; fail "apt remove questioneer"; }
installed=no
status=$(dpkg-query -W -f='${Status}' questioneer 2>/dev/null || true)
[ -z "$status" ] || [ "$status" = "unknown ok not-installed" ] || fail "after apt remove the package is \"$status\""
for path in $owned; do
    [ ! -e "$path" ] || fail "apt remove left $path"
done
! PATH=$user_path command -v questioneer >/dev/null || fail "questioneer is still on the PATH after apt remove"
echo "apt install, run, man page and apt remove: ok"
