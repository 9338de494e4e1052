#!/usr/bin/env bash
# Checks the layering that the compiler cannot: the command line and the render worker load no Qt
# Widgets or Gui (they run without a display, the worker inside a sandbox), and no source file of
# src/ is compiled into two targets (each belongs to one library or program; the others link it).
# Uses the build tree BUILD (default build), configured and built as it is.
#   tools/check-structure.sh [BUILD]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
fail() { echo "check-structure: $*" >&2; exit 1; }

# The compile database names every object in its target's folder (CMakeFiles/TARGET.dir/...).
cmake -S . -B "$build" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target kel kel-worker >/dev/null
database="$build/compile_commands.json"
[ -f "$database" ] || fail "no $database"

echo "== kel and kel-worker without Qt Widgets or Gui"
for program in kel kel-worker; do
    binary="$build/$program"
    [ -x "$binary" ] || fail "no $binary"
    # Direct needs (readelf) and everything they pull in (ldd).
    linked="$( (readelf -d "$binary" | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p'; ldd "$binary") |
        grep -oE 'libQt6(Widgets|Gui|OpenGL|Multimedia)[A-Za-z]*\.so[.0-9]*' | sort -u || true)"
    [ -z "$linked" ] || fail "$program links $(echo "$linked" | tr '\n' ' ')"
done

echo "== the window without Qt Multimedia (its playback module is loaded on the first Play)"
cmake --build "$build" -j"$(nproc)" --target olvanteramiskorpelun >/dev/null
window="$( (readelf -d "$build/olvanteramiskorpelun" | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p'
    ldd "$build/olvanteramiskorpelun") | grep -oE 'libQt6Multimedia[A-Za-z]*\.so[.0-9]*' | sort -u || true)"
[ -z "$window" ] || fail "olvanteramiskorpelun links $(echo "$window" | tr '\n' ' ')"

echo "== every source file of src/ in one target"
# Each entry gives its command (with "-o OBJECT") before its file.
twice="$(grep -E '^[[:space:]]*"(command|file)":' "$database" |
    awk -v root="$PWD/src/" '
        /^[[:space:]]*"command":/ {
            target = ""
            if (match($0, /-o [^ ]*CMakeFiles\/[^\/ ]+\.dir\//)) {
                object = substr($0, RSTART, RLENGTH)
                sub(/\.dir\/$/, "", object)
                sub(/.*CMakeFiles\//, "", object)
                target = object
            }
            next
        }
        /^[[:space:]]*"file":/ {
            file = $0
            sub(/^[[:space:]]*"file": "/, "", file)
            sub(/",?$/, "", file)
            if (target != "" && index(file, root) == 1 && !((file, target) in seen)) {
                seen[file, target] = 1
                count[file]++
                names[file] = names[file] " " target
            }
        }
        END { for (f in count) if (count[f] > 1) print substr(f, length(root) - 3) ":" names[f] }')"
[ -z "$twice" ] || fail "compiled into more than one target: $twice"
echo "check-structure: all good"
