#!/bin/sh
# Builds the Debian source and binary packages from debian/ (scripts/deb,
# without the tests, which make check has run), checks the binary package's
# folders, files, links and Depends, runs the program unpacked from it, and
# has lintian check both packages at every level: any tag fails, but those
# debian/*lintian-overrides give a reason for.
# Usage: package_test.sh SOURCE_DIR WORK_DIR
set -eu
source=$1
work=$2
rm -rf "$work"
trap 'rm -rf "$work"' EXIT

DEB_BUILD_OPTIONS="nocheck${DEB_BUILD_OPTIONS:+ $DEB_BUILD_OPTIONS}" sh "$source/scripts/deb" "$work/out" >/dev/null
deb=$(ls "$work"/out/stripview_*.deb)
ls "$work"/out/stripview-dbgsym_*.deb "$work"/out/stripview_*.dsc "$work"/out/stripview_*.changes
dpkg-deb -x "$deb" "$work/root"

for file in usr/bin/stripview usr/share/man/man1/stripview.1.gz usr/share/doc/stripview/copyright \
    usr/share/doc/stripview/changelog.gz usr/share/doc/stripview/README.md \
    usr/share/doc/stripview/examples/slime.cfg; do
    [ -f "$work/root/$file" ] || { echo "missing from the package: $file"; exit 1; }
done
# Whatever the builder's umask, the folders are everyone's to read.
odd=$(dpkg-deb -c "$deb" | awk '/^d/ && $1 != "drwxr-xr-x" { print $1, $6 }')
[ -z "$odd" ] || { echo "folders not 0755 in the package:"; echo "$odd"; exit 1; }

# Every relative link and picture of each installed Markdown file resolves
# inside the package, and a link to a heading finds it: its anchor as
# GitHub makes it (lower case, blanks as hyphens, other punctuation dropped).
doc="$work/root/usr/share/doc/stripview"
anchors() { sed -n 's/^#\{1,6\} *//p' "$1" | tr 'A-Z' 'a-z' | sed 's/[^a-z0-9 _-]//g; s/ /-/g'; }
checked=0
for page in $(cd "$doc" && find . -name '*.md' | sort); do
    dir=$(dirname "$doc/$page")
    for link in $(grep -o '](\([^)]*\))' "$doc/$page" | sed 's/^](//; s/)$//' | grep -v '^[a-z][a-z]*:' || true); do
        target=${link%%#*}
        [ -n "$target" ] && file="$dir/$target" || file="$doc/$page"
        [ -e "$file" ] || { echo "$page links to $target, which the package lacks"; exit 1; }
        case "$link" in *'#'*)
            anchors "$file" | grep -qx "${link#*#}" || { echo "$page links to $link: no such heading"; exit 1; } ;;
        esac
        checked=$((checked + 1))
    done
done
[ "$checked" -gt 0 ] || { echo "no relative links found in the installed documents"; exit 1; }
[ -f "$doc/docs/desktops.md" ] || { echo "docs/desktops.md is not installed"; exit 1; }
# Only the user's documents: how it is built and measured stays in the source.
for extra in CONTRIBUTING.md bench; do
    [ ! -e "$doc/$extra" ] || { echo "$extra is installed, which no user needs"; exit 1; }
done

# The installed README speaks to a user of the package: no command that
# needs the source (make, the scripts), nothing said to be in the tree; the
# example it runs is where it says.
readme="$doc/README.md"
source_only=$(grep -n -E '(^|[ `])make [a-z]|scripts/|in the tree|in the source|CONTRIBUTING|<!--' "$readme" || true)
[ -z "$source_only" ] || { echo "the installed README speaks of the source:"; echo "$source_only"; exit 1; }
example=$(sed -n 's/^cd \(.*\) && stripview \(.*\)$/\1\/\2/p' "$readme")
[ -n "$example" ] && [ -f "$work/root$example" ] ||
    { echo "the installed README's example (${example:-none}) is not in the package"; exit 1; }

# names LIST: the package names of a Depends or Provides list, one a line.
names() { echo "$1" | tr ',|' '\n\n' | sed 's/^ *//; s/[ (].*//'; }

# Each library the program needs must come from a package the Depends line
# names, itself or through what it provides; the C and C++ runtime among them.
depends=$(dpkg-deb -f "$deb" Depends)
named=$(names "$depends")
for entry in libc6 libgcc-s1 libstdc++6; do
    echo "$named" | grep -qx "$entry" || { echo "Depends lacks $entry: $depends"; exit 1; }
done
for library in $(readelf -d "$work/root/usr/bin/stripview" | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p'); do
    covered=no
    for package in $(dpkg -S "*/$library" 2>/dev/null | sed 's/:.*//; s/,/ /g'); do
        provides=$(names "$(dpkg-query -W -f '${Provides}' "$package" 2>/dev/null)")
        for name in $package $provides; do
            echo "$named" | grep -qx "$name" && covered=yes
        done
    done
    [ "$covered" = yes ] || { echo "no package in Depends gives $library: $depends"; exit 1; }
done

status=0
"$work/root/usr/bin/stripview" 2>"$work/err" >"$work/out.txt" || status=$?
expected="USAGE: $work/root/usr/bin/stripview config-file"
[ "$status" -eq 1 ] || { echo "exit status $status, expected 1"; exit 1; }
[ "$(cat "$work/err")" = "$expected" ] || { echo "stderr: $(cat "$work/err")"; exit 1; }
[ ! -s "$work/out.txt" ] || { echo "wrote to standard output"; exit 1; }

# The source package and both binary packages, through the .changes, at
# every level but the experimental one.
# lintian leaves its caches (mldbm-elf-*) in the temporary folder: this one's.
if command -v lintian >/dev/null 2>&1; then
    TMPDIR="$work" sh "$source/scripts/lintian-check" "$work"/out/stripview_*.changes
fi
echo "package ok: $(cd "$work/out" && ls stripview_* stripview-dbgsym_* | tr '\n' ' ')"
