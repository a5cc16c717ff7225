#!/usr/bin/env bash
# Names every program the tests start that scripts/install-deps.sh does not
# install. A program counts as started when a string in tests/ begins with its
# name and an option ("xmllint --noout ...", "timeout 10 xdotool ..."), an
# argument list begins with it ({"Xvfb", "-displayfd", ...}), or a string names
# it by its full path ("/usr/bin/oscsend"). Each name that is a program on
# this machine is traced to its Debian package, which must be in the list or
# be part of every Debian system (priority required) or come with a listed
# package. On a machine where the
# suite happened to pass, a missing package shows up only on a fresh one; this
# check shows it everywhere.
# Exit status 1 when a program's package is missing from the list.
set -euo pipefail
root="${1:-$(dirname "$0")/..}"
deps="$root/scripts/install-deps.sh"

# The package names of the list: the words between "PACKAGES=(" and ")",
# comments dropped.
listed=" $(sed -n '/^PACKAGES=(/,/^)/p' "$deps" | sed -e 's/#.*//' -e 's/PACKAGES=(//' -e 's/)//' | tr -s ' \n' ' ') "

# A listed package's direct dependencies come with it (imagemagick brings
# imagemagick-6.q16, python3 brings python3-minimal).
brought=" "
for p in $listed; do
    brought+="$(dpkg-query -W -f='${Depends}, ${Pre-Depends}' "$p" 2>/dev/null | tr ',|' '\n\n' |
                sed -E -e 's/\([^)]*\)//g' -e 's/:any//' -e 's/^ +//' -e 's/ +$//' | tr '\n' ' ') "
done

# An option's dash is followed by its letter: "editor - double click" is a
# caption, not a call (hence the look-ahead, which needs grep -P and so a
# grep of its own).
inc=(--include='*.cpp' --include='*.h' --include='*.py' --include='*.sh')
names=$({ grep -rhoP "${inc[@]}" '"(timeout [0-9]+ )?[A-Za-z][A-Za-z0-9_.+-]* -(?=[^ ])' "$root/tests" || true
          grep -rhoE "${inc[@]}" -e '"timeout [0-9]+ [A-Za-z][A-Za-z0-9_.+-]*' \
              -e '\{"[A-Za-z][A-Za-z0-9_.+-]*", "-' -e '"/usr/s?bin/[A-Za-z0-9_.+-]+"' "$root/tests" || true; } |
        sed -E -e 's/^\{?"//' -e 's/^timeout [0-9]+ //' -e 's/^\/usr\/s?bin\///' -e 's/[", -]+$//' | sort -u)

bad=0
for name in $names; do
    # The system's own copy first: a wrapper in /usr/local or a Python
    # environment's shim belongs to no package.
    pkg=""
    found=""
    for dir in /usr/bin /bin /usr/sbin /sbin; do
        [[ -x "$dir/$name" ]] || continue
        found="$dir/$name"
        for candidate in "$found" "$(readlink -f "$found")"; do
            pkg=$(dpkg-query -S "$candidate" 2>/dev/null | head -n1 | cut -d: -f1 || true)
            [[ -n "$pkg" ]] && break 2
        done
    done
    if [[ -z "$found" ]]; then
        # Not on this machine. A word from a caption or a file name is no
        # program; one the tests hand to a shell or start by its path is a
        # program that nothing installed.
        if grep -rqE --include='*.cpp' --include='*.h' --include='*.py' --include='*.sh' \
               -e "(system|popen|x_command)\\(\\(?\"(timeout [0-9]+ )?$name " -e "\"/usr/s?bin/$name\"" "$root/tests"; then
            echo "check-test-tools: the tests call $name, which is not installed here and comes from no package in scripts/install-deps.sh"
            bad=1
        fi
        continue
    fi
    if [[ -z "$pkg" ]]; then
        echo "check-test-tools: $name ($found) belongs to no Debian package"
        bad=1
        continue
    fi
    [[ "$listed" == *" $pkg "* || "$brought" == *" $pkg "* ]] && continue
    priority=$(dpkg-query -W -f='${Priority}' "$pkg" 2>/dev/null || true)
    essential=$(dpkg-query -W -f='${Essential}' "$pkg" 2>/dev/null || true)
    [[ "$priority" == required || "$essential" == yes ]] && continue
    echo "check-test-tools: the tests call $name, from the package $pkg, which scripts/install-deps.sh does not install"
    bad=1
done
exit $bad
