# Keyword completion for LumoMTX in bash: the keywords of the usage text,
# offered for any word, in any letter case as typed (the program takes
# them so). "sep" waits for its separator character.
_lumomtx() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local keywords="rename move scan scand scannew scannewd list listd audit audit1 audit2 audit3 audit4 audit5
        inplace changes changes- changesnew changesnew- dirs quiet sep nosep deep force63 forcexbox logmsgs
        oldformat nodb"
    local typed=${cur,,} word
    COMPREPLY=()
    for word in $keywords; do
        [[ $word == "$typed"* ]] && COMPREPLY+=("$word")
    done
    if [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == sep ]]; then
        compopt -o nospace 2>/dev/null
    fi
    return 0
}
complete -F _lumomtx LumoMTX
