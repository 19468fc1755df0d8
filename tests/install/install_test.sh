#!/usr/bin/env bash
# Installs the built program into a temporary DESTDIR under a prefix of its own,
# checks the tree a user gets, its licence and changelog, runs the installed
# program, renders the manual page with every warning turned into a failure,
# and uninstalls again, first without the rights to.
#   install_test.sh BUILD_DIR SOURCE_DIR VERSION
set -euo pipefail
build=$1 source=$2 version=$3

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

root=$tmp/root
prefix=/opt/questioneer-test
tree=$root$prefix
# Directories that are there before, one of them shared with another game.
mkdir -p "$tree/share/man/man6" "$tree/games"
touch "$tree/games/othergame"
before=$(cd "$root" && find . | sort)
# Stripped, as make install does it.
DESTDIR=$root cmake --install "$build" --component questioneer --prefix "$prefix" --strip >"$tmp/install.log" ||
    { cat "$tmp/install.log" >&2; fail "cmake --install"; }

expected='games/othergame
games/questioneer
games/questioneer-bank
share/bash-completion/completions/questioneer
share/bash-completion/completions/questioneer-bank
share/doc/questioneer/README.md
share/doc/questioneer/changelog.gz
share/doc/questioneer/copyright
share/man/man1/questioneer-bank.1.gz
share/man/man6/questioneer.6.gz
share/questioneer/examples/SAMPLE.DAT'
actual=$(cd "$root" && find . ! -type d | sort)
[ "$actual" = "$(sed "s|^|.$prefix/|" <<<"$expected")" ] ||
    fail "installed tree differs; got:"$'\n'"$actual"
[ -x "$tree/games/questioneer" ] || fail "the program is not executable"
cmp -s "$tree/share/questioneer/examples/SAMPLE.DAT" "$source/examples/SAMPLE.DAT" ||
    fail "the sample bank is not the one in examples/"

# The licence, whole, in the machine-readable copyright file.
copyright=$tree/share/doc/questioneer/copyright
head -n1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "the copyright file is not in the machine-readable format: $(head -n1 "$copyright")"
holder=$(sed -n 's/^Copyright \(.*\)/\1/p' "$source/LICENSE")
grep -qx "Copyright: [0-9-]* $holder" "$copyright" || fail "the copyright file does not name $holder"
# Its text, each line indented by a blank and an empty one written " .".
sed '1,/^Copyright /d' "$source/LICENSE" | sed '1{/^$/d}' | sed 's/^$/./; s/^/ /' >"$tmp/licence"
sed -n '/^License: Expat$/,$p' "$copyright" | tail -n +2 >"$tmp/paragraph"
cmp -s "$tmp/paragraph" "$tmp/licence" ||
    fail "the copyright file does not hold the text of LICENSE:"$'\n'"$(diff "$tmp/licence" "$tmp/paragraph")"
# The changelog's latest release is this version.
zcat "$tree/share/doc/questioneer/changelog.gz" >"$tmp/changelog"
[ "$(dpkg-parsechangelog -l "$tmp/changelog" -S Version)" = "$version" ] ||
    fail "the changelog's latest release is $(dpkg-parsechangelog -l "$tmp/changelog" -S Version), not $version"

# The installed program, not the one in the build tree.
out=$("$tree/games/questioneer" --version) || fail "--version exited with $?"
[ "$out" = "questioneer $version" ] || fail "--version printed \"$out\""
help=$("$tree/games/questioneer" --help) || fail "--help exited with $?"
grep -q 'questioneer(6)' <<<"$help" || fail "--help does not name the manual page"

# The manual page: groff with all warnings, on a terminal and on paper, then man and lexgrog.
page=$tree/share/man/man6/questioneer.6.gz
for device in utf8 ps; do
    zcat "$page" | groff -t -ww -z -man -T"$device" >"$tmp/groff.err" 2>&1 || fail "groff -T$device failed"
    [ ! -s "$tmp/groff.err" ] || { cat "$tmp/groff.err" >&2; fail "groff -T$device warns"; }
done
MANWIDTH=80 man --warnings -l "$page" >"$tmp/page.txt" 2>"$tmp/man.err" || fail "man -l failed"
[ ! -s "$tmp/man.err" ] || { cat "$tmp/man.err" >&2; fail "man -l warns"; }
grep -q 'questioneer - trivia game' "$tmp/page.txt" || fail "man -l shows no NAME line"
for section in SYNOPSIS KEYS 'FILE FORMATS' ENVIRONMENT 'EXIT STATUS' FILES; do
    grep -q "^$section\$" "$tmp/page.txt" || fail "the page has no $section section"
done
# The keys of every screen, one table each.
keys=$(sed -n '/^KEYS$/,/^FILE NAMES$/p' "$tmp/page.txt")
for screen in 'Title screen' 'Data file entry' 'Directory viewer' 'Main menu' 'Question editor' \
    Game Statistics Printing 'Colour screen'; do
    grep -q "^   $screen\$" <<<"$keys" || fail "KEYS has no table for the $screen"
done
[ "$(lexgrog "$page")" = "$page: \"questioneer - trivia game and study aid for the text terminal\"" ] ||
    fail "lexgrog does not read the NAME line: $(lexgrog "$page" 2>&1)"

# The bank tool beside it: installed, its version, its manual page without warnings.
out=$("$tree/games/questioneer-bank" --version) || fail "questioneer-bank --version exited with $?"
[ "$out" = "questioneer-bank $version" ] || fail "questioneer-bank --version printed \"$out\""
"$tree/games/questioneer-bank" check "$tree/share/questioneer/examples/SAMPLE.DAT" >/dev/null ||
    fail "questioneer-bank check finds problems in the sample"
bankpage=$tree/share/man/man1/questioneer-bank.1.gz
zcat "$bankpage" | groff -ww -z -man -Tutf8 >"$tmp/groff.err" 2>&1 || fail "groff on questioneer-bank.1 failed"
[ ! -s "$tmp/groff.err" ] || { cat "$tmp/groff.err" >&2; fail "groff warns on questioneer-bank.1"; }
[[ "$(lexgrog "$bankpage")" == "$bankpage: \"questioneer-bank - check, repair"* ]] ||
    fail "lexgrog does not read the bank tool's NAME line: $(lexgrog "$bankpage" 2>&1)"
for program in questioneer questioneer-bank; do
    bash -n "$tree/share/bash-completion/completions/$program" || fail "the completion of $program is not bash"
done

# The installed programs are stripped, as the package has them (those in
# the build directory keep whatever symbols the build type gives them).
for program in questioneer questioneer-bank; do
    file "$tree/games/$program" | grep -q ', stripped' || fail "$program is installed unstripped"
done

# Without the rights to remove one of the files (here a read-only man1/; as
# an ordinary user, one it cannot write), the uninstall fails and says so, and
# changes nothing: the files it had already moved aside are back, and the
# note of the directories the install made is kept for an uninstall that can.
installed=$(cd "$root" && find . | sort)
note=$build/install_dirs_questioneer.txt
cp "$note" "$tmp/note"
uninstall=(env DESTDIR="$root" cmake -DMANIFEST="$build/install_manifest_questioneer.txt"
           -P "$source/cmake/Uninstall.cmake")
locked=$tree/share/man/man1
if [ "$(id -u)" -eq 0 ]; then
    unshare -m sh -c 'mount --bind "$1" "$1" && mount -o remount,bind,ro "$1" && shift && exec "$@"' \
        sh "$locked" "${uninstall[@]}" >"$tmp/refused.log" 2>&1 && fail "uninstall without rights succeeded"
else
    chmod a-w "$locked"
    "${uninstall[@]}" >"$tmp/refused.log" 2>&1 && fail "uninstall without rights succeeded"
    chmod u+w "$locked"
fi
# CMake wraps its messages at blanks.
refusal=$(tr -s ' \n' '  ' <"$tmp/refused.log")
grep -qF "Cannot remove $locked/questioneer-bank.1.gz" <<<"$refusal" ||
    fail "uninstall without rights does not name the file:"$'\n'"$(cat "$tmp/refused.log")"
grep -qF "Nothing was uninstalled" <<<"$refusal" || fail "uninstall without rights does not say nothing changed"
[ "$(cd "$root" && find . | sort)" = "$installed" ] ||
    fail "uninstall without rights changed the tree:"$'\n'"$(diff <(echo "$installed") <(cd "$root" && find . | sort))"
cmp -s "$note" "$tmp/note" || fail "uninstall without rights changed its note of the directories"

# Uninstalling removes every file and the directories the install created;
# those that were there before stay.
DESTDIR=$root cmake -DMANIFEST="$build/install_manifest_questioneer.txt" -P "$source/cmake/Uninstall.cmake" >"$tmp/uninstall.log" ||
    { cat "$tmp/uninstall.log" >&2; fail "uninstall"; }
after=$(cd "$root" && find . | sort)
[ "$after" = "$before" ] || fail "uninstall did not restore the tree:"$'\n'"$(diff <(echo "$before") <(echo "$after"))"
echo "install tree, licence, changelog, --version, manual page and uninstall: ok"
