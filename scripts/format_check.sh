#!/usr/bin/env bash
# Fails when a C or C++ line that changed since BASE is not formatted as .clang-format says, and
# prints the diff that would format it. Only changed lines are checked, so code that was there
# before is left as it is. The working tree counts (committed and not yet committed changes of
# files git tracks; a new file counts once it is added).
#   scripts/format_check.sh [BASE]
# BASE defaults to where the branch left main (git merge-base HEAD main, or origin/main), and to
# HEAD~1 on main itself or when there is no main. To format the changed lines in place instead:
#   git clang-format BASE
set -euo pipefail
cd "$(dirname "$0")/.."
command -v git-clang-format >/dev/null || scripts/deps.sh clang-format

if ! git rev-parse -q --verify 'HEAD^{commit}' >/dev/null 2>&1; then
  echo "format_check: not a git checkout with a commit, so no changed lines to check"
  exit 0
fi
base=${1:-}
if [ -z "$base" ]; then
  head=$(git rev-parse HEAD)
  for branch in main origin/main; do
    if git rev-parse -q --verify "$branch^{commit}" >/dev/null; then
      base=$(git merge-base HEAD "$branch")
      [ "$base" != "$head" ] || base=""
      break
    fi
  done
fi
if [ -z "$base" ]; then
  if git rev-parse -q --verify 'HEAD~1^{commit}' >/dev/null; then
    base=HEAD~1
  else
    base=$(git hash-object -t tree /dev/null)  # one commit only: every line of it is new
  fi
fi

# git clang-format exits 0 whether or not it finds something; the diff it prints is the verdict.
out=$(git clang-format --quiet --diff --extensions c,h,cc,cpp,hpp "$base" --)
if printf '%s\n' "$out" | grep -q '^diff --git'; then
  printf '%s\n' "$out"
  echo "format_check: the lines above, changed since $(git rev-parse --short "$base"), are not" \
    "formatted (fix: git clang-format $(git rev-parse --short "$base"))" >&2
  exit 1
fi
echo "format_check: the lines changed since $(git rev-parse --short "$base") are formatted"
