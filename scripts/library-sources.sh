# Sourced by the scripts that build the library sources of the Windows zip,
# its decoder's fuzzer and the web page: checking an unpacked tree against
# packaging/windows/sources.sha256, and SDL_image's patches. Needs $repo
# (the project's root).

# The digest of a source tree as its files are, whatever compressed the
# archive: each file's path, kind and SHA-256 (a link's target), in order.
# One sha256sum for all the files: one for each would cost a minute of CPU.
treeDigest() {
    (cd "$1" && find . \( -type f -o -type l \) -print | LC_ALL=C sort | {
        files=$(mktemp)
        while IFS= read -r file; do
            if [ -L "$file" ]; then
                printf 'link %s %s\n' "$file" "$(readlink "$file")"
            else
                printf '%s\n' "$file" >>"$files"
                printf 'file\n'
            fi
        done >"$files.kinds"
        # sha256sum prints HASH, two blanks, then the path as given.
        tr '\n' '\0' <"$files" | xargs -0 -r sha256sum >"$files.sums"
        awk -v sums="$files.sums" '$0 == "file" { getline line < sums; print "file " substr(line, 67) " " substr(line, 1, 64); next } { print }' "$files.kinds"
        rm -f "$files" "$files.kinds" "$files.sums"
    }) | sha256sum | cut -d' ' -f1
}

# unpackSources SOURCES DEST: each tree the list names, from its archive in
# SOURCES, unpacked into DEST and checked against its digest.
unpackSources() {
    rm -rf "$2"
    mkdir -p "$2"
    while read -r digest tree; do
        case "$digest" in '#'* | '') continue ;; esac
        archive=$(ls "$1/$tree".tar.* 2>/dev/null | head -n 1)
        [ -n "$archive" ] || { echo "$tree.tar.* is not in $1"; return 1; }
        tar -xaf "$archive" -C "$2"
        found=$(treeDigest "$2/$tree")
        [ "$found" = "$digest" ] || { echo "$tree's files differ from those checked in ($found)"; return 1; }
        echo "$tree: $digest"
    done <"$repo/packaging/windows/sources.sha256"
}

# patchSdlImage TREE: packaging/windows/patches/*.patch applied in order to
# the unpacked SDL_image TREE (once: a tree already patched is refused).
patchSdlImage() {
    for patch in "$repo"/packaging/windows/patches/*.patch; do
        [ -f "$patch" ] || continue
        echo "$(basename "$patch"): $(head -n 1 "$patch")"
        patch -p1 --forward --batch --no-backup-if-mismatch -d "$1" <"$patch" || return 1
    done
}
