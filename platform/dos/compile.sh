#!/bin/sh
# Runs one step of the DOS build; unless strict, a failure is a warning and leaves no output.
# Usage: compile.sh STRICT OUTPUT DEPFILE SOURCE -- command...
strict=$1 out=$2 dep=$3 src=$4
shift 5
rm -f "$out"
if "$@"; then
    exit 0
fi
rm -f "$out"
# A depfile naming only the source, so the step runs again once the source changes.
[ -n "$dep" ] && printf '%s: %s\n' "$out" "$src" > "$dep"
if [ "$strict" = ON ]; then
    exit 1
fi
echo "warning: DOS build: $src does not build for DOS yet; TAVIK.COM is not made" >&2
exit 0
