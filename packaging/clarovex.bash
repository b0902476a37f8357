# Completion of clarovex's options and arguments for bash; needs nothing but
# bash itself. The option lists follow the program's option table (a test
# compares them).

_clarovex() {
    local options='--rgb-level --stamp-color --hue --brightness --stamp --no-stamp --format
        --set --settings --print-settings --edges --solid-level --ramp --paper --flatten --keep-greys
        --document --specks --holes --matte --crop --keep-dpi --dpi --width --height --max-width --max-height
        --auto-orient --pages --max-bytes --vector --vector-colors --trace-smooth --trace-speckle
        --trace-optimize -r --recursive --watch -o --output --suffix
        --overwrite --skip-existing --no-clobber -j --jobs -q --quiet -v --verbose --json
        --scan --list-scanners --resolution --mode --scan-count --scan-area -h --help --version'
    local takes_value='--rgb-level --stamp-color --hue --brightness --format --set --settings
        --edges --solid-level --ramp --paper --specks --holes --matte --dpi --width --height
        --max-width --max-height --pages --max-bytes --vector-colors --trace-smooth --trace-speckle
        --trace-optimize --watch -o --output --suffix -j --jobs
        --resolution --mode --scan-count --scan-area'

    local cur=${COMP_WORDS[COMP_CWORD]} prev= joined=0
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    # bash splits --name=value at the '=' into three words.
    if [[ $cur == = ]]; then
        cur=
        joined=1
    elif [[ $prev == = ]] && ((COMP_CWORD > 1)); then
        prev=${COMP_WORDS[COMP_CWORD - 2]}
        joined=1
    fi
    COMPREPLY=()

    case $prev in
        --format)
            mapfile -t COMPREPLY < <(compgen -W 'png gif png8 pdf svg' -- "$cur")
            return
            ;;
        --edges)
            mapfile -t COMPREPLY < <(compgen -W 'hard soft' -- "$cur")
            return
            ;;
        --ramp)
            mapfile -t COMPREPLY < <(compgen -W 'linear contrast' -- "$cur")
            return
            ;;
        --paper)
            mapfile -t COMPREPLY < <(compgen -W 'white auto local' -- "$cur")
            return
            ;;
        --matte)
            mapfile -t COMPREPLY < <(compgen -W 'none' -- "$cur")
            return
            ;;
        --solid-level)
            mapfile -t COMPREPLY < <(compgen -W 'auto' -- "$cur")
            return
            ;;
        --crop)
            # --crop=MARGIN takes a length, never a file; after "--crop " a path follows.
            ((joined)) && return
            ;;
        --vector-colors | --trace-speckle)
            mapfile -t COMPREPLY < <(compgen -W 'auto' -- "$cur")
            return
            ;;
        --mode)
            mapfile -t COMPREPLY < <(compgen -W 'color gray' -- "$cur")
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
