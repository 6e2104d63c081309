#!/bin/sh
# Checks that every C and C++ source and header under src/ and tests/ is laid
# out as clang-format lays it out with the repository's .clang-format files
# (`clang-format --dry-run -Werror`), and fails naming each file that is not,
# with the change the formatter would make. Run by test.sh; alone:
#
#   scripts/format_check.sh       (CLANG_FORMAT=... names another binary)
#
# A file off the format makes the next change to it carry a reformat beside
# its real lines: the change is harder to read, and branches that work on
# the same file at once conflict over white space. The tree is laid out by
# Debian's clang-format 14 (scripts/setup.sh test installs it); another
# version may lay the same file out otherwise, so the version is named.
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
FORMAT=${CLANG_FORMAT:-clang-format}
if ! command -v "$FORMAT" >/dev/null 2>&1; then
  echo "format check: $FORMAT not found; scripts/setup.sh test installs it" >&2
  exit 2
fi
version=$("$FORMAT" --version)
echo "format check: $version"
case "$version" in
  *" 14."*) ;;
  *) echo "format check: note: the tree is laid out by clang-format 14; this version may differ" ;;
esac

cd "$ROOT"
list=$(mktemp)
trap 'rm -f "$list"' EXIT
find src tests -type f \( -name '*.c' -o -name '*.cc' -o -name '*.cpp' -o -name '*.h' -o -name '*.hpp' \) |
  LC_ALL=C sort >"$list"
checked=0
off=0
off_files=""
while IFS= read -r file; do
  checked=$((checked + 1))
  if ! "$FORMAT" --dry-run -Werror "$file" >/dev/null 2>&1; then
    off=$((off + 1))
    off_files="$off_files
  $file"
    echo "== $file: off the format; clang-format -i $file gives:"
    # What the formatter says when it cannot format at all (a bad style file).
    "$FORMAT" "$file" 2>&1 | diff -u --label "$file" --label "$file (formatted)" "$file" - || true
  fi
done <"$list"

if [ "$off" -ne 0 ]; then
  echo "format check: $off of $checked files off the format:$off_files" >&2
  exit 1
fi
echo "format check: all $checked files in format"
