#!/bin/sh
# Builds the Debian package, unpacks it into a scratch root and runs the
# program from there; lintian, where it is installed, must find no error.
# Usage: package_test.sh BUILD_DIR
set -eu
build=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

(cd "$build" && cpack -G DEB -B "$scratch/out" >/dev/null)
deb=$(ls "$scratch"/out/*.deb)
dpkg-deb -x "$deb" "$scratch/root"

for file in usr/bin/stripview usr/share/man/man1/stripview.1.gz usr/share/doc/stripview/copyright \
    usr/share/doc/stripview/examples/slime.cfg; do
    [ -f "$scratch/root/$file" ] || { echo "missing from the package: $file"; exit 1; }
done

# Every relative link and picture of the installed README resolves inside the package.
doc="$scratch/root/usr/share/doc/stripview"
links=$(grep -o '](\([^)]*\))' "$doc/README.md" | sed 's/^](//; s/)$//; s/#.*//' |
    grep -v -e '^[a-z][a-z]*:' -e '^$' || true)
[ -n "$links" ] || { echo "no relative links found in the installed README"; exit 1; }
for link in $links; do
    [ -e "$doc/$link" ] || { echo "the installed README links to $link, which the package lacks"; exit 1; }
done

# names LIST: the package names of a Depends or Provides list, one a line.
names() { echo "$1" | tr ',' '\n' | sed 's/^ *//; s/[ (].*//'; }

# Each library the program needs must come from a package the Depends line
# names, itself or through what it provides; the C and C++ runtime among them.
depends=$(dpkg-deb -f "$deb" Depends)
named=$(names "$depends")
for entry in libc6 libgcc-s1 libstdc++6; do
    echo "$named" | grep -qx "$entry" || { echo "Depends lacks $entry: $depends"; exit 1; }
done
for library in $(readelf -d "$scratch/root/usr/bin/stripview" | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p'); do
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
"$scratch/root/usr/bin/stripview" 2>"$scratch/err" >"$scratch/out.txt" || status=$?
expected="USAGE: $scratch/root/usr/bin/stripview config-file"
[ "$status" -eq 1 ] || { echo "exit status $status, expected 1"; exit 1; }
[ "$(cat "$scratch/err")" = "$expected" ] || { echo "stderr: $(cat "$scratch/err")"; exit 1; }
[ ! -s "$scratch/out.txt" ] || { echo "wrote to standard output"; exit 1; }

if command -v lintian >/dev/null 2>&1; then
    lintian --fail-on error "$deb"
fi
echo "package ok: $deb"
