#!/usr/bin/env bash
# The bash completion of both programs, sourced into a plain bash (as a user
# without bash-completion does from ~/.bashrc) and, where bash-completion is
# installed, loaded after it: each completes the options and the files it
# takes, and writes nothing to the terminal.
#   completion_test.sh SOURCE_DIR
set -euo pipefail
completion=$1/doc/completion/questioneer
full=/usr/share/bash-completion/bash_completion

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
mkdir "$tmp/files" "$tmp/files/Banks"
touch "$tmp/files/QUIZ.DAT" "$tmp/files/other.dat" "$tmp/files/notes.txt" "$tmp/files/quiz.csv"

# The words bash offers for the command line (the cursor at its end), one a
# line, sorted; what the completion writes to stderr goes to $tmp/err.
offers() {
    local mode=$1 line=$2
    (cd "$tmp/files" && bash --norc --noprofile -c '
        [ "$1" = with ] && source "$2"
        source "$3"
        line=$4
        read -ra COMP_WORDS <<<"$line"
        [[ $line == *" " ]] && COMP_WORDS+=("")
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
        COMP_LINE=$line
        COMP_POINT=${#line}
        function=$(complete -p "${COMP_WORDS[0]}" | sed -n "s/.* -F \([^ ]*\) .*/\1/p")
        [ -n "$function" ] || { echo "no completion for ${COMP_WORDS[0]}"; exit 1; }
        "$function" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
        ((${#COMPREPLY[@]} == 0)) || printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " "
    ' bash "$mode" "$full" "$completion" "$line" 2>"$tmp/err")
}

modes=(without)
if [ -f "$full" ]; then
    modes+=(with)
else
    echo "with bash-completion: skipped, it is not installed"
fi

banks='Banks QUIZ.DAT other.dat '
csvs='Banks quiz.csv '
cases=(
    "questioneer --s|--scheduler --seed --shuffle --stats "
    "questioneer --|--help --new --no-history --params --retention --review --scheduler --seed --shuffle --stats --version "
    "questioneer --params |default fitted "
    "questioneer --scheduler |fsrs leitner "
    "questioneer --new |"
    "questioneer |$banks"
    "questioneer --shuffle o|other.dat "
    "questioneer --seed |"
    "questioneer-bank |--help --version check delete edit evaluate export import list optimize repair stats "
    "questioneer-bank check |$banks"
    "questioneer-bank import |$csvs"
    "questioneer-bank import quiz.csv |$banks"
    "questioneer-bank list --type |N Y "
    "questioneer-bank list --|--grep --help --type "
    "questioneer-bank export -o |$csvs"
    "questioneer-bank stats --|--help --log "
    "questioneer-bank optimize --|--all --help --log "
    "questioneer-bank evaluate --log |$csvs"
    "questioneer-bank stats --log |$banks"
)
for mode in "${modes[@]}"; do
    for case in "${cases[@]}"; do
        line=${case%%|*} expected=${case#*|}
        got=$(offers "$mode" "$line") || fail "$mode bash-completion, \"$line\": $got $(cat "$tmp/err")"
        [ "$got" = "$expected" ] ||
            fail "$mode bash-completion, \"$line\" offers \"$got\", not \"$expected\""
        [ ! -s "$tmp/err" ] || fail "$mode bash-completion, \"$line\" writes: $(cat "$tmp/err")"
    done
done
echo "completion of both programs (${modes[*]} bash-completion): ok"
