# SPDX-License-Identifier: GPL-3.0-or-later
# bash completion of taliver-lookup: its options, directories after --data and --hunspell-dir,
# and the headwords (or, inside quotes or after an escaped space, the phrases) that begin with
# the word being typed, from the program's own completions (--complete) in the dictionary that
# --data names.

# The word as the shell will pass it: quotes taken off and backslashes undone. Nothing is
# evaluated.
_taliver_lookup_unquote()
{
    local word=$1 out= quote= i c
    for ((i = 0; i < ${#word}; i++)); do
        c=${word:i:1}
        if [[ -n $quote ]]; then
            if [[ $c == "$quote" ]]; then quote=
            elif [[ $quote == '"' && $c == \\ && $((i + 1)) -lt ${#word} ]]; then
                ((i++)); out+=${word:i:1}
            else out+=$c
            fi
        elif [[ $c == \' || $c == '"' ]]; then quote=$c
        elif [[ $c == \\ && $((i + 1)) -lt ${#word} ]]; then ((i++)); out+=${word:i:1}
        else out+=$c
        fi
    done
    printf '%s' "$out"
}

# The same with a ~ at its start expanded, as the program expands it in --data=~/dat too.
_taliver_lookup_word()
{
    local word=$1 out
    out=$(_taliver_lookup_unquote "$word")
    if [[ $word == "~" || $word == "~/"* ]]; then
        out=$HOME${out:1}
    elif [[ $word =~ ^~([A-Za-z0-9._-]+)(/.*)?$ ]]; then
        local home
        home=$(getent passwd "${BASH_REMATCH[1]}" | cut -d: -f6)
        [[ -n $home ]] && out=$home${BASH_REMATCH[2]}
    fi
    printf '%s' "$out"
}

_taliver_lookup()
{
    local cword=$COMP_CWORD
    local cur=${COMP_WORDS[cword]}
    local prev=${COMP_WORDS[cword - 1]}
    # --data=DIR reaches the function as three words: --data, = and DIR.
    if [[ $prev == = ]]; then
        prev=${COMP_WORDS[cword - 2]}
    elif [[ $cur == = ]]; then
        prev=${COMP_WORDS[cword - 1]}
        cur=
    fi
    case $prev in
        --data|--hunspell-dir)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -d -- "$(_taliver_lookup_unquote "$2")")
            return ;;
        --color)
            mapfile -t COMPREPLY < <(compgen -W "auto always never" -- "$cur")
            return ;;
        --limit|--list|--search|--complete)
            return ;;
    esac
    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "--data --list --search --complete --limit --json
            --color --hunspell-dir --no-cache --no-history --help --version" -- "$cur")
        return
    fi
    # The data directory named on the line, if any, as the program will be given it.
    local data=() i
    for ((i = 1; i < cword; i++)); do
        if [[ ${COMP_WORDS[i]} == --data ]]; then
            if [[ ${COMP_WORDS[i + 1]} == = ]]; then
                data=(--data "$(_taliver_lookup_word "${COMP_WORDS[i + 2]}")")
            elif ((i + 1 < cword)); then
                data=(--data "$(_taliver_lookup_word "${COMP_WORDS[i + 1]}")")
            fi
        fi
    done
    # The text being completed: the shell gives it without an opening quote, but with its
    # backslashes; in quotes the completions go in as they are, else each is escaped.
    local text=$2 quoted=
    [[ ${COMP_WORDS[cword]} == [\'\"]* ]] && quoted=1
    [[ -z $quoted ]] && text=$(_taliver_lookup_word "$text")
    local found=() item escaped
    mapfile -t found < <(taliver-lookup "${data[@]}" --complete "$text" --limit 200 2>/dev/null)
    COMPREPLY=()
    for item in "${found[@]}"; do
        if [[ -n $quoted ]]; then
            COMPREPLY+=("$item")
        else
            printf -v escaped '%q' "$item"
            # %q writes $'...' where the locale is not UTF-8: quote the word whole instead.
            [[ $escaped == \$\'* ]] && escaped="'${item//\'/\'\\\'\'}'"
            COMPREPLY+=("$escaped")
        fi
    done
}
complete -F _taliver_lookup taliver-lookup
