#!/usr/bin/env bash
# The Debian package and `make install` to another prefix, as a user gets them: the package is
# made from the build tree, its control data and files are read, it is unpacked (and, as root,
# installed and removed with dpkg in a scratch root of its own), and the installed program, its
# manual page and its bash completion are run. The install to a scratch prefix is then found by
# bash-completion and man through XDG_DATA_DIRS and MANPATH, as the README says.
#
#   tests/package/package_test.sh <build dir>
set -uo pipefail

BUILD=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export LC_ALL=C.UTF-8 MANWIDTH=80

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
# check <what> <command...>: the command must succeed.
check() {
  local what=$1
  shift
  "$@" >"$work/check.log" 2>&1 || { fail "$what"; sed 's/^/  /' "$work/check.log" >&2; }
}

# ---- the package ----
if ! cpack --config "$BUILD/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  echo "FAIL: cpack" >&2
  exit 1
fi
debs=("$work"/out/*.deb)
[[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || { echo "FAIL: cpack made ${debs[*]}" >&2; exit 1; }
deb=${debs[0]}

version=$("$BUILD/kestrova" --version | sed -n 's/^kestrova version //p')
[[ -n $version ]] || fail "the built program prints no version"
[[ $(dpkg-deb -f "$deb" Package) == kestrova ]] || fail "Package is $(dpkg-deb -f "$deb" Package)"
[[ $(dpkg-deb -f "$deb" Version) == "$version" ]] || fail "Version $(dpkg-deb -f "$deb" Version) is not $version"
[[ $(dpkg-deb -f "$deb" Architecture) == $(dpkg --print-architecture) ]] ||
  fail "Architecture is $(dpkg-deb -f "$deb" Architecture)"

# Files: what a user needs, in Debian's folders, and nothing else (no build paths, no headers).
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $1, $6}' | sort >"$work/files"
cat >"$work/expected" <<'EOF'
-rw-r--r-- ./usr/share/bash-completion/completions/kestrova
-rw-r--r-- ./usr/share/doc/kestrova/copyright
-rw-r--r-- ./usr/share/fish/vendor_completions.d/kestrova.fish
-rw-r--r-- ./usr/share/man/man1/kestrova.1.gz
-rw-r--r-- ./usr/share/zsh/vendor-completions/_kestrova
-rwxr-xr-x ./usr/bin/kestrova
EOF
sort -o "$work/expected" "$work/expected"
diff -u "$work/expected" "$work/files" >"$work/files.diff" || { fail "the package's files"; cat "$work/files.diff" >&2; }

# Depends: git, which the program runs, and the package of every library the binary links.
depends=$(dpkg-deb -f "$deb" Depends)
declare -A depended=()
IFS=',' read -ra items <<<"$depends"
for item in "${items[@]}"; do
  name=${item%%(*}
  name=${name// /}
  depended[$name]=1
done
[[ -n ${depended[git]:-} ]] || fail "Depends ($depends) lacks git"
[[ -n ${depended[libc6]:-} ]] || fail "Depends ($depends) lacks libc6"

root=$work/root
dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x"
# The libraries the binary names itself (not what they link in turn), where the loader finds them.
declare -A needed=()
for lib in $(readelf -d "$root/usr/bin/kestrova" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do needed[$lib]=1; done
linked=0
while read -r lib _ path _; do
  [[ -n ${needed[$lib]:-} && $path == /* ]] || continue
  real=$(readlink -f "$path")
  owner=$(dpkg -S "$real" 2>/dev/null || dpkg -S "/usr$real" 2>/dev/null || dpkg -S "${real#/usr}" 2>/dev/null)
  owner=${owner%%:*}
  [[ -n $owner ]] || { fail "no package owns $lib ($real)"; continue; }
  linked=$((linked + 1))
  [[ -n ${depended[$owner]:-} ]] || fail "Depends ($depends) lacks $owner, which holds $lib"
done < <(ldd "$root/usr/bin/kestrova" | grep '=>')
[[ $linked -eq ${#needed[@]} && $linked -ge 5 ]] ||
  fail "the loader found $linked of the ${#needed[@]} libraries the installed program names"

grep -q 'SIL OPEN FONT LICENSE Version 1.1' "$root/usr/share/doc/kestrova/copyright" ||
  fail "the copyright file lacks the fonts' licence"

# ---- the unpacked program ----
installed=$root/usr/bin/kestrova
[[ $("$installed" --version) == "kestrova version $version" ]] || fail "the installed kestrova --version"

# The manual page renders without a warning and names every command and every flag the
# program's help lists.
page=$root/usr/share/man/man1/kestrova.1.gz
man --warnings -l "$page" >"$work/page.txt" 2>"$work/page.err" || fail "man -l failed"
[[ -s $work/page.err ]] && { fail "man -l warned"; cat "$work/page.err" >&2; }
zcat "$page" | groff -ww -z -man 2>"$work/groff.err" || fail "groff failed"
[[ -s $work/groff.err ]] && { fail "groff warned"; cat "$work/groff.err" >&2; }
for section in NAME SYNOPSIS DESCRIPTION COMMANDS "EXIT STATUS" ENVIRONMENT FILES; do
  grep -qx "$section" "$work/page.txt" || fail "the page has no $section section"
done
# Every command path the help reaches, from the "Available Commands:" lists down the tree.
commands=()
walk() {
  local path=$1 sub
  commands+=("$path")
  for sub in $("$installed" ${path#kestrova} --help | awk '/^Available Commands:/ {on=1; next} on && /^$/ {on=0} on {print $1}'); do
    walk "$path $sub"
  done
}
walk kestrova
[[ ${#commands[@]} -ge 10 ]] || fail "the help lists only ${commands[*]}"
# A command's part of the page: from its heading (OPTIONS for the program's own flags) to the next.
part() {
  if [[ $1 == kestrova ]]; then
    awk '/^[A-Z]/ {on = ($0 == "OPTIONS"); next} on' "$work/page.txt"
  else
    awk -v h="   $1" '/^[A-Z]/ || /^   [^ ]/ {on = ($0 == h); next} on' "$work/page.txt"
  fi
}
for path in "${commands[@]}"; do
  part "$path" >"$work/part.txt"
  [[ $path == kestrova || -s $work/part.txt ]] || { fail "the page has no part for \"$path\""; continue; }
  for flag in $("$installed" ${path#kestrova} --help | awk '/^Flags:/ {on=1; next} on && /^$/ {on=0} on' |
    grep -oE -- '^ +(-., )?--[a-z][a-z0-9-]*' | grep -oE -- '--[a-z0-9-]+'); do
    grep -qE -- "^ +(-., )?$flag( |$)" "$work/part.txt" || fail "the page does not list $path's $flag"
  done
done
grep -q 'KESTROVA_HUB_URL' "$work/page.txt" || fail "the page's ENVIRONMENT lacks KESTROVA_HUB_URL"
grep -qE '^ +130, 143' "$work/page.txt" || fail "the page's EXIT STATUS lacks 130, 143"

# The bash completion, sourced as bash-completion would: command names, flags, a flag's values.
complete_bash() { # <completion file> <words...>: what completing the last word offers
  local file=$1
  shift
  bash --norc --noprofile -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _kestrova;
    printf "%s\n" "${COMPREPLY[@]}"' _ "$file" "$@"
}
bash_file=$root/usr/share/bash-completion/completions/kestrova
while IFS='|' read -r words wanted; do
  read -ra w <<<"$words"
  [[ $words == *"''" ]] && w[-1]=""
  got=$(complete_bash "$bash_file" "${w[@]}" | sort | tr '\n' ' ')
  [[ " $got" == *" $wanted "* ]] || fail "bash completes \"$words\" to \"$got\", not $wanted"
done <<'EOF'
kestrova an|analyze
kestrova analyze --out|--output
kestrova analyze --out|--output-file
kestrova analyze --output ''|json
kestrova config s|show
EOF
if command -v zsh >/dev/null; then
  check "zsh reads the zsh completion" zsh -n "$root/usr/share/zsh/vendor-completions/_kestrova"
fi
if command -v fish >/dev/null; then
  check "fish reads the fish completion" fish -n "$root/usr/share/fish/vendor_completions.d/kestrova.fish"
fi

# ---- dpkg -i and -r, in a scratch root with its own database (as root only) ----
if [[ $(id -u) -eq 0 ]]; then
  inst=$work/dpkg-root
  mkdir -p "$inst/var/lib/dpkg/info" "$inst/var/lib/dpkg/updates"
  touch "$inst/var/lib/dpkg/status" "$inst/var/lib/dpkg/available"
  # The scratch root has none of the dependencies; the host's libraries are what the program runs on.
  if dpkg --root="$inst" --force-depends -i "$deb" >"$work/dpkg.log" 2>&1; then
    [[ $(dpkg-query --root="$inst" -W -f='${Status}' kestrova) == "install ok installed" ]] ||
      fail "dpkg -i left kestrova not installed"
    dpkg-query --root="$inst" -L kestrova | grep -qx /usr/bin/kestrova || fail "dpkg -L lacks /usr/bin/kestrova"
    [[ $("$inst/usr/bin/kestrova" --version) == "kestrova version $version" ]] || fail "the dpkg -i'd kestrova --version"
    check "dpkg -r" dpkg --root="$inst" --force-depends -r kestrova
    [[ ! -e $inst/usr/bin/kestrova && ! -e $inst/usr/share/man/man1/kestrova.1.gz ]] ||
      fail "dpkg -r left the program's files"
  elif grep -qi 'lock' "$work/dpkg.log"; then
    echo "skipped: dpkg -i (no dpkg lock)"
  else
    fail "dpkg -i"
    cat "$work/dpkg.log" >&2
  fi
else
  echo "skipped: dpkg -i (not root)"
fi

# ---- cmake --install to another prefix (make install PREFIX=...) ----
prefix=$work/prefix
if cmake --install "$BUILD" --prefix "$prefix" >"$work/install.log" 2>&1; then
  for f in bin/kestrova share/bash-completion/completions/kestrova share/zsh/site-functions/_kestrova \
    share/fish/vendor_completions.d/kestrova.fish share/man/man1/kestrova.1.gz; do
    [[ -f $prefix/$f ]] || fail "make install put no $f under the prefix"
  done
  # What the README tells a user of such a prefix to set.
  found=$(MANPATH="$prefix/share/man" man -w kestrova 2>&1)
  [[ $found == "$prefix/share/man/man1/kestrova.1.gz" ]] || fail "man -w with MANPATH found \"$found\""
  if [[ -f /usr/share/bash-completion/bash_completion ]]; then
    loaded=$(XDG_DATA_DIRS="$prefix/share:/usr/local/share:/usr/share" bash --norc --noprofile -c \
      'source /usr/share/bash-completion/bash_completion; __load_completion kestrova && complete -p kestrova' 2>&1)
    [[ $loaded == *"-F _kestrova kestrova"* ]] || fail "bash-completion did not load the prefix's completion: $loaded"
  else
    echo "skipped: bash-completion's lookup (bash-completion is not installed)"
  fi
else
  fail "cmake --install --prefix"
  cat "$work/install.log" >&2
fi

if [[ $failures -ne 0 ]]; then
  echo "$failures checks failed" >&2
  exit 1
fi
echo "package: every check passed"
