#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Puts the licence identifier line at the top of every tracked source, build
# and script file that lacks it, in that file's comment syntax (after a
# shebang or an XML declaration, which must stay first). Running it again
# changes nothing.
#
#   tools/add-spdx.sh          add the line where it is missing
#   tools/add-spdx.sh --check  only list the files that lack it; exit 1 if any
#
# Data, shipped text (README.TXT, the changelog, the copyright file),
# Markdown and JSON carry no such line.
set -euo pipefail
cd "$(dirname "$0")/.."

readonly tag='SPDX-License-Identifier: MIT'
check=false
[ "${1:-}" = --check ] && check=true

# comment_line FILE: the identifier line in FILE's comment syntax, or
# nothing for a file that carries none.
comment_line() {
    case "$1" in
        *.cpp | *.h | *.c | *.h.in | *.rc | *.rc.in) echo "// $tag" ;;
        *.ld) echo "/* $tag */" ;;
        *.manifest | *.manifest.in) echo "<!-- $tag -->" ;;
        *.1.in) echo ".\\\" $tag" ;;
        CMakeLists.txt | */CMakeLists.txt | *.cmake | *.cmake.in | *.sh | *.py | .gitignore | .clang-format | \
            tools/debian-packages.txt)
            echo "# $tag" ;;
        *)
            if head -c 2 "$1" | grep -q '^#!'; then echo "# $tag"; fi ;;
    esac
}

# git must answer: without it the list below would be empty and a check
# would pass on nothing.
if ! git ls-files --error-unmatch tools/add-spdx.sh >/dev/null; then
    echo "$0: cannot list the tracked files with git" >&2
    exit 2
fi

lacking=()
while IFS= read -r -d '' file; do
    [ -f "$file" ] || continue
    line=$(comment_line "$file")
    [ -n "$line" ] || continue
    head -n 5 "$file" | grep -qF "$tag" && continue
    lacking+=("$file")
    $check && continue
    first=$(head -n 1 "$file")
    if [[ "$first" == '#!'* || "$first" == '<?xml'* ]]; then
        { echo "$first"; echo "$line"; tail -n +2 "$file"; } >"$file.spdx"
    else
        { echo "$line"; cat "$file"; } >"$file.spdx"
    fi
    chmod --reference="$file" "$file.spdx"
    mv "$file.spdx" "$file"
done < <(git ls-files -z)

if $check; then
    for file in "${lacking[@]}"; do echo "no licence line: $file"; done
    [ ${#lacking[@]} -eq 0 ]
else
    [ ${#lacking[@]} -eq 0 ] || echo "added the licence line to ${#lacking[@]} files"
fi
