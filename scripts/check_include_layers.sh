#!/bin/sh
# Fails when an include in the source tree climbs the layers table of the
# architecture document: a file in src/<folder>/ may include its own folder
# and the folders of lower layers only. The table is the rows between the
# "layers-table" markers, "| <layer number> | `folder`, `folder` | ... |".
#
# usage: check_include_layers.sh <architecture.md> <src directory>
set -eu
doc=$1
src=$2

layers=$(awk -F'|' '
    /<!-- layers-table -->/ { on = 1; next }
    /<!-- \/layers-table -->/ { on = 0 }
    on && $2 ~ /^ *[0-9]+ *$/ {
        s = $3
        while (match(s, /`[a-z_]+`/)) {
            print substr(s, RSTART + 1, RLENGTH - 2), $2 + 0
            s = substr(s, RSTART + RLENGTH)
        }
    }' "$doc")
if [ -z "$layers" ]; then
    echo "no layers table in $doc" >&2
    exit 1
fi

cd "$src"
# Every line  folder/file:line:#include "other/..."
find . -type f \( -name '*.h' -o -name '*.cpp' \) | sed 's|^\./||' | sort |
    xargs grep -HnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[a-z_]+/' |
    awk -v layers="$layers" '
        BEGIN {
            n = split(layers, rows, "\n")
            for (i = 1; i <= n; ++i) { split(rows[i], f, " "); layer[f[1]] = f[2] }
        }
        {
            split($0, parts, ":")
            file = parts[1]
            from = substr(file, 1, index(file, "/") - 1)
            inc = $0
            sub(/^[^"]*"/, "", inc)
            to = substr(inc, 1, index(inc, "/") - 1)
            if (!(from in layer)) { print file ": folder " from " is not in the layers table"; bad = 1; next }
            if (!(to in layer)) { print $0 ": folder " to " is not in the layers table"; bad = 1; next }
            if (to != from && layer[to] >= layer[from]) {
                print $0 ": " from " (layer " layer[from] ") may not include " to " (layer " layer[to] ")"
                bad = 1
            }
        }
        END { exit bad }'
