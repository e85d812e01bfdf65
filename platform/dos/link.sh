#!/bin/sh
# Links TAVIK.COM from the DOS objects, checks the symbols, makes the flat binary.
# Usage: link.sh STRICT LD OBJCOPY NM SCRIPT ELF COM MAP -- objects...
strict=$1 ld=$2 objcopy=$3 nm=$4 script=$5 elf=$6 com=$7 map=$8
shift 9

fail() {
    rm -f "$elf" "$com"
    echo "$1" >&2
    [ "$strict" = ON ] && exit 1
    exit 0
}

missing=
for o in "$@"; do
    [ -f "$o" ] || missing="$missing $(basename "$o" .o)"
done
[ -z "$missing" ] || fail "warning: DOS build: TAVIK.COM not made, these did not compile:$missing"

"$ld" -m elf_i386 -T "$script" --orphan-handling=error --gc-sections --no-warn-rwx-segments -z noexecstack -Map="$map" -o "$elf" "$@" \
    || fail "warning: DOS build: TAVIK.COM did not link"

# Nothing of a C++ runtime may be pulled in: no undefined symbol, no __cxa_* (static guards,
# atexit, pure virtual), no operator new or delete (_Znw*, _Zna*, _Zdl*, _Zda*).
bad=$("$nm" "$elf" | awk '$1 == "U" || $2 == "U" || $NF ~ /^(__cxa_|_Znw|_Zna|_Zdl|_Zda)/ { print "  " $0 }')
[ -z "$bad" ] || fail "error: DOS build: symbols TAVIK.COM cannot have:
$bad"

"$objcopy" -O binary "$elf" "$com" || fail "warning: DOS build: objcopy failed"
size=$(wc -c < "$com")
echo "$(basename "$com"): $size bytes"
