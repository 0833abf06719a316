# SPDX-License-Identifier: GPL-3.0-or-later
# bash completion of taliver-lookup: its options, and the headwords that begin with the word
# being typed, from the program's own word list (--list).
_taliver_lookup()
{
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=${COMP_WORDS[COMP_CWORD-1]}
    case $prev in
        --data|--hunspell-dir)
            mapfile -t COMPREPLY < <(compgen -d -- "$cur")
            return ;;
        --color)
            mapfile -t COMPREPLY < <(compgen -W "auto always never" -- "$cur")
            return ;;
        --limit)
            return ;;
    esac
    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "--data --list --search --limit --json --color
            --hunspell-dir --no-cache --help --version" -- "$cur")
        return
    fi
    # The data directory named on the line, if any.
    local data=() i
    for ((i = 1; i < COMP_CWORD - 1; i++)); do
        [[ ${COMP_WORDS[i]} == --data ]] && data=(--data "${COMP_WORDS[i+1]}")
    done
    mapfile -t COMPREPLY < <(taliver-lookup "${data[@]}" --color=never \
        --list "$cur" --limit 100 2>/dev/null)
}
complete -F _taliver_lookup taliver-lookup
