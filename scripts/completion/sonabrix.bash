# bash completion for sonabrix: its commands and each command's options.
_sonabrix() {
    local cur prev cmd i
    COMPREPLY=()
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    cmd=
    for ((i = 1; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
            -*) ;;
            *) cmd=${COMP_WORDS[i]}; break ;;
        esac
    done
    if [[ -z $cmd ]]; then
        COMPREPLY=($(compgen -W 'status drives cd rip send delete format-card help --help' -- "$cur"))
        return
    fi
    # Options that take a file or folder.
    case $prev in
        --image|--insert|--add-image|--remove-image)
            COMPREPLY=($(compgen -f -X '!*.@(cue|toc|CUE|TOC)' -- "$cur") $(compgen -d -- "$cur"))
            return ;;
        --out)
            COMPREPLY=($(compgen -d -- "$cur"))
            return ;;
        --user|--wait|--drive|--select|--eject|--tracks|--title|--track)
            return ;;
    esac
    local opts
    case $cmd in
        status) opts='--user --wait --json' ;;
        drives) opts='--select --insert --eject --add-image --remove-image --json' ;;
        cd) opts='--drive --user --title --track --forget --yes --json' ;;
        rip) opts='--drive --user --tracks --lp --out --yes --json' ;;
        send) opts='--card --drive --image --files --tracks --title --lp --user --yes --json' ;;
        delete) opts='--card --user --yes' ;;
        format-card) opts='--user --yes' ;;
        help) return ;;
        *) return ;;
    esac
    if [[ $cmd == send ]]; then
        # After --files the rest of the line names audio files.
        for ((i = 1; i < COMP_CWORD; i++)); do
            if [[ ${COMP_WORDS[i]} == --files ]]; then
                COMPREPLY=($(compgen -f -- "$cur"))
                return
            fi
        done
    fi
    COMPREPLY=($(compgen -W "$opts --help" -- "$cur"))
}
complete -o filenames -F _sonabrix sonabrix
