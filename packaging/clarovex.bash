# Completion of clarovex's options and arguments for bash; needs nothing but
# bash itself. The option lists follow the program's option table (a test
# compares them).

_clarovex() {
    local options='--rgb-level --stamp-color --hue --brightness --stamp --no-stamp --format
        --set --settings --print-settings --edges --solid-level --paper --flatten --specks
        --holes --matte --crop --keep-dpi --dpi --width --height --max-width --max-height
        --auto-orient --pages --max-bytes -r --recursive --watch -o --output --suffix
        --overwrite --skip-existing --no-clobber -j --jobs -q --quiet -v --verbose --json
        -h --help --version'
    local takes_value='--rgb-level --stamp-color --hue --brightness --format --set --settings
        --edges --solid-level --paper --specks --holes --matte --dpi --width --height
        --max-width --max-height --pages --max-bytes --watch -o --output --suffix -j --jobs'

    local cur=${COMP_WORDS[COMP_CWORD]} prev=
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    # bash splits --name=value at the '=' into three words.
    if [[ $cur == = ]]; then
        cur=
    elif [[ $prev == = ]] && ((COMP_CWORD > 1)); then
        prev=${COMP_WORDS[COMP_CWORD - 2]}
    fi
    COMPREPLY=()

    case $prev in
        --format)
            mapfile -t COMPREPLY < <(compgen -W 'png gif png8 pdf' -- "$cur")
            return
            ;;
        --edges)
            mapfile -t COMPREPLY < <(compgen -W 'hard soft' -- "$cur")
            return
            ;;
        --paper)
            mapfile -t COMPREPLY < <(compgen -W 'white auto' -- "$cur")
            return
            ;;
        --matte)
            mapfile -t COMPREPLY < <(compgen -W 'none' -- "$cur")
            return
            ;;
        --settings)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            return
            ;;
        -o | --output | --watch)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -d -- "$cur")
            return
            ;;
    esac
    local word
    for word in $takes_value; do
        [[ $prev == "$word" ]] && return
    done

    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
        return
    fi
    # Folders, and the source extensions in any case.
    compopt -o filenames 2>/dev/null
    local file
    while IFS= read -r file; do
        if [[ -d $file ]]; then
            COMPREPLY+=("$file")
            continue
        fi
        case ${file,,} in
            *.jpg | *.jpeg | *.bmp | *.png | *.pnm | *.pbm | *.pgm | *.ppm | *.pam | *.tif | *.tiff | *.webp | *.heic | *.heif | *.avif | *.pdf)
                COMPREPLY+=("$file") ;;
        esac
    done < <(compgen -f -- "$cur")
}
complete -F _clarovex clarovex
