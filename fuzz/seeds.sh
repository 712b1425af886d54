#!/usr/bin/env bash
# Writes the seed inputs of every fuzz target (fuzz/corpus/<target>/) from real repositories: small
# slices of the same git outputs the program reads, its real settings, queue files and command
# lines, and real path patterns. Each file stays a few kilobytes, since the normal tests replay them
# all.
#
#   fuzz/seeds.sh <rails clone> <pip clone> <kestrova binary>
#
# The slices start at fixed commits, so that the same clones give the same seeds.
set -euo pipefail

if [[ $# -ne 3 ]]; then
  echo "usage: fuzz/seeds.sh <rails clone> <pip clone> <kestrova binary>" >&2
  exit 2
fi
RAILS=$(cd "$1" && pwd)
PIP=$(cd "$2" && pwd)
KESTROVA=$(cd "$(dirname "$3")" && pwd)/$(basename "$3")
CORPUS=$(cd "$(dirname "$0")" && pwd)/corpus
RAILS_AT=2a2db1e8d6d104ee0611efcae7eb023af65cff34
PIP_AT=6d309205789d368b2749d93fd6193d584811efd5
MAX=3072

# The pinned settings of the program's own git children that change what these outputs look like.
git_() {
  git -c core.quotePath=true -c diff.renames=true -c log.showRoot=true -c i18n.logOutputEncoding=UTF-8 "$@"
}

# The first N bytes of standard input, read to its end (so that no writer before it is cut off).
take() {
  perl -e 'local $/; my $d = <STDIN>; print substr($d, 0, $ARGV[0])' "$1"
}

# Standard input cut to at most MAX bytes, at a line end when it was longer.
cut_lines() {
  perl -e 'local $/; my $d = <STDIN>; $d = substr($d, 0, $ARGV[0]) =~ s/[^\n]*\z//r if length($d) > $ARGV[0]; print $d' "$MAX"
}

# Standard input cut to at most MAX bytes, after a NUL.
cut_nul() {
  take "$MAX" | perl -0777 -pe 's/[^\0]*\z//'
}

# A window listing (standard input) cut to its first commits that fit in MAX bytes, before the NUL
# that comes between two commits.
cut_commits() {
  perl -e 'local $/; my $d = <STDIN>; my $end = length($d);
    if ($end > $ARGV[0]) { $end = 0; while ($d =~ /\0(?=\0[0-9a-f]{40}\0)/g) { last if pos($d) > $ARGV[0]; $end = pos($d) } }
    print substr($d, 0, $end)' "$MAX"
}

# The first N lines of standard input, read to its end.
lines() {
  sed -n "1,$1p"
}

seed() {  # target name: standard input becomes fuzz/corpus/<target>/<name>
  mkdir -p "$CORPUS/$1"
  cat >"$CORPUS/$1/$2"
}

# --- git_output: the outputs a run reads (git/queries.cpp), from both repositories: the window's
# listing (as a whole, under a folder, its merges alone), tracked files and tree objects.
window='format:%H%x00%P%x00%an%x00%cn%x00%ce%x00%ct%x00%s%x00%B%x00'
for repo in rails pip; do
  dir=$RAILS at=$RAILS_AT folder=activerecord
  [[ $repo == pip ]] && dir=$PIP at=$PIP_AT folder=src/pip/_internal
  git_ -C "$dir" log -n 40 "--format=$window" -z --name-status "$at" | cut_commits | seed git_output "$repo-window"
  git_ -C "$dir" log -n 40 "--format=$window" -z --name-status --diff-merges=first-parent "$at" -- "$folder" |
    cut_commits | seed git_output "$repo-window-folder"
  git_ -C "$dir" log -n 12 "--format=$window" -z --merges "$at" | cut_commits | seed git_output "$repo-window-merges"
  git_ -C "$dir" ls-tree -z --name-only -r "$at" | cut_nul | seed git_output "$repo-ls-files"
done
# Renames, a copy, a type change, a root commit and an octopus merge, a CRLF message, an empty
# author and subject, a forge as committer, and a hash of each length.
{
  printf '%s\0' c0ffee0000000000000000000000000000000001 \
    "c0ffee0000000000000000000000000000000002 c0ffee0000000000000000000000000000000003 c0ffee0000000000000000000000000000000004" \
    'Octo Pus' GitHub noreply@github.com 1700000300 'Merge three (#12)' 'Merge three (#12)'
  printf '\0'
  printf '%s\0' c0ffee0000000000000000000000000000000002 c0ffee0000000000000000000000000000000005 '' '' '' 1700000200 \
    'fix: CRLF' $'fix: CRLF\r\n\r\nbody\r\n  \r\n'
  printf '\n'
  printf '%s\0' R087 'old name.py' 'new name.py' C100 a.h b.h T link D gone.txt X weird
  printf '\0'
  printf '%s\0' c0ffee0000000000000000000000000000000005 '' Ann Ann ann@example.com '' '' ''
  printf '\n'
  printf '%s\0' A root.md
  printf '\0'
  printf '%s\0' c0ffee00000000000000000000000000000000000000000000000000000000aa '' Bob Bob bob@example.com 1 sha-256 sha-256
} | seed git_output odd-window
git_ -C "$PIP" cat-file tree "$PIP_AT:src/pip/_internal" | take "$MAX" | seed git_output pip-tree
git_ -C "$RAILS" cat-file tree "$RAILS_AT:activesupport/lib/active_support/core_ext" | take "$MAX" |
  seed git_output rails-tree

# --- check_attr: check-attr's own output for pip's and rails's attributes, then descriptions.
attrs=(linguist-vendored linguist-generated linguist-documentation)
git_ -C "$PIP" ls-tree -z --name-only -r "$PIP_AT" -- src/pip/_vendor/certifi docs/html/cli | take 600 |
  perl -0777 -pe 's/[^\0]*\z//' | git_ -C "$PIP" check-attr --stdin -z "${attrs[@]}" | take "$MAX" |
  seed check_attr pip-check-attr
git_ -C "$RAILS" ls-tree -z --name-only -r "$RAILS_AT" -- activerecord/lib/arel | take 600 |
  perl -0777 -pe 's/[^\0]*\z//' | git_ -C "$RAILS" check-attr --stdin -z "${attrs[@]}" | take "$MAX" |
  seed check_attr rails-check-attr
printf 'src/pip/_vendor/rich/text.py\tset\tunspecified\tunspecified\nsrc/pip/__init__.py\nnews/1234.bugfix.rst\tunspecified\tunspecified\ttrue\n' |
  seed check_attr described
printf 'docs/index.md\tunspecified\tunspecified\t\nvendor/lib.js\tset\nyarn.lock\tunset\ttrue\tfalse\n' |
  seed check_attr empty-value
git_ -C "$PIP" ls-tree --name-only -r "$PIP_AT" -- src/pip/_vendor/packaging tests/data/packages |
  awk 'NR % 3 == 0 {print $0 "\tset"; next} NR % 3 == 1 {print $0 "\tunspecified\ttrue"; next} {print}' | cut_lines |
  seed check_attr pip-described

# --- mailmap_listing: pip's commits with its .mailmap names (%aN), as "name, changes, blank,
# message", NUL-separated, each change as "<status><TAB><path>" (two paths for a rename or copy).
mailmap_commits() {  # dir at count
  local h
  for h in $(git -C "$1" rev-list -n "$3" --no-merges "$2"); do
    git_ -C "$1" log -1 --format=%aN "$h"
    git_ -C "$1" -c core.quotePath=false diff-tree --no-commit-id --name-status -r --root "$h"
    printf '\n'
    git_ -C "$1" log -1 --format=%B "$h"
    printf '\0'
  done
}
mailmap_commits "$PIP" "$PIP_AT" 8 | cut_nul | seed mailmap_listing pip-commits
mailmap_commits "$PIP" "$PIP_AT~2000" 8 | cut_nul | seed mailmap_listing pip-older-commits
mailmap_commits "$RAILS" "$RAILS_AT" 8 | cut_nul | seed mailmap_listing rails-commits
printf 'Ann \xc3\x85str\xc3\xb6m\nsrc/caf\xc3\xa9.py\ndocs/a b.md\n\nfeat: names\r\n\r\nCo-authored-by: Bot <bot@example.com>\0bot::ci\ntab\there.js\n\nchore: update\0' |
  seed mailmap_listing unusual
printf 'Ren\nR087\told.py\tnew.py\nC100\ta.h\tb h.h\nT\tlink\nD\tgone.txt\nX\tweird\nR\tnot a rename\n\nrefactor: move\0A\nA\tadded.md\n\n' |
  seed mailmap_listing statuses

# --- path_match: the patterns of the README and of real use, against slices of real file lists.
patterns() {
  printf '%s\n' "$@"
}
{
  patterns '-*.min.js' '-vendor/**' '+src/**/test_*.py' '.py' '.js'
  git -C "$PIP" ls-tree --name-only -r "$PIP_AT" -- src/pip/_vendor/rich tests/unit | awk 'NR % 9 == 0' | lines 12
} | seed path_match pip-tests
{
  patterns '-src/pip/_vendor/' '-news/' '+**/*.py' '-**/__init__.py'
  git -C "$PIP" ls-tree --name-only -r "$PIP_AT" -- src/pip news | awk 'NR % 37 == 0' | lines 12
} | seed path_match pip-vendor
{
  patterns '+activerecord/lib/**' '-**/test/**' '-*_test.rb' '-/Gemfile*' '.rb'
  git -C "$RAILS" ls-tree --name-only -r "$RAILS_AT" -- activerecord | awk 'NR % 101 == 0' | lines 12
} | seed path_match rails-activerecord
{
  patterns '-*.min.js' '-**/vendor/**' '+actionview/app/assets/' '-[Dd]ocs/' '.js' '.erb'
  git -C "$RAILS" ls-tree --name-only -r "$RAILS_AT" -- actionview guides/assets | awk 'NR % 23 == 0' | lines 12
} | seed path_match rails-assets
patterns '+services/billing/**' '-*_test.go' '.go' 'services/billing/api/invoice.go' 'services/billing/api/invoice_test.go' \
  'libs/money/round.go' 'services/billing' | seed path_match folders
patterns '-pages/[id].tsx' '-\*.md' '+[!.]*' '-src/[a-c]?[^x]*' 'pages/[id].tsx' 'pages/i.tsx' '*.md' 'src/ab/x' \
  'src/bx/y' '.hidden/file' | seed path_match brackets
patterns '-a**/b' '-**' '+/top' '-deep/' 'a/b' 'ab/b' 'a/x/y/b' 'top/x' 'x/top' 'deep/z' 'z/deep' 'deep' |
  seed path_match stars

# --- command_line: the command lines of the README, NUL-separated.
args() {
  local first=1 a
  for a in "$@"; do
    [[ $first -eq 1 ]] || printf '\0'
    printf '%s' "$a"
    first=0
  done
}
args analyze . --ext cpp,cc,h,hpp | seed command_line ext
args analyze . --ext '.cpp, .h' --ext '*' | seed command_line ext-spaces
args analyze . --exclude src/pip/_vendor/ --exclude news/ | seed command_line exclude
args analyze . --exclude-vendored --mailmap -q | seed command_line booleans
args analyze . --ext go --include 'services/billing/**' --exclude '*_test.go' | seed command_line include
args analyze . --path services/billing --path libs/money --path ./libs//money/ | seed command_line folders
args analyze . --output=html --output-file=debt.html --fail-on=critical | seed command_line html
args analyze . --output=table --period 6 --max-results=0x10 --cost-per-dev-day-cents -1 | seed command_line table
args report . --dry-run --alias shop --period=3 | seed command_line report
args help analyze | seed command_line help
args completion zsh | seed command_line completion
args --period=-9223372036854775808 --output json -hv -- --xx.py | seed command_line odd-flags
args analyze . --pat services --perod 3 | seed command_line misspelt

# --- json_readers: a settings file and real queue files (the dry-run payloads of both repositories).
printf '{\n  "hub_url": "https://hub.example.com/team"\n}\n' | seed json_readers settings
printf '{"hub_url": null, "other": [1, 2.5, {"x": "\\u00e9"}]}' | seed json_readers settings-null
for repo in pip rails; do
  dir=$RAILS
  [[ $repo == pip ]] && dir=$PIP
  HOME=$(mktemp -d) "$KESTROVA" report "$dir" --dry-run --period 3 2>/dev/null | take "$MAX" |
    seed json_readers "$repo-payload"
done

# --- page: paths, names and tool names of a real run, one per line.
{
  git -C "$PIP" log -n 20 --format=%aN "$PIP_AT"
  git -C "$PIP" ls-tree --name-only -r "$PIP_AT" -- src/pip/_internal/cli | lines 20
  printf '<kestrova-fuzz>\n"quoted" & <b>bold</b>\n\xff\xfe broken utf-8\n'
} | cut_lines | seed page pip-run
