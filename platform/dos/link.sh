#!/bin/sh
# Links TAVIK.COM from the DOS objects, checks the symbols, makes the flat binary.
# Usage: link.sh STRICT LD OBJCOPY NM READELF SCRIPT ELF COM MAP -- objects...
strict=$1 ld=$2 objcopy=$3 nm=$4 readelf=$5 script=$6 elf=$7 com=$8 map=$9
shift 10

fail() {
    rm -f "$elf" "$com"
    [ -z "$1" ] || echo "$1" >&2
    [ "$strict" = ON ] && exit 1
    exit 0
}

missing=
for o in "$@"; do
    [ -f "$o" ] || missing="$missing $(basename "$o" .o)"
done
[ -z "$missing" ] || fail "warning: DOS build: TAVIK.COM not made, these did not compile:$missing"

# --emit-relocs keeps the relocations in the ELF for the start-up-only check below.
"$ld" -m elf_i386 -T "$script" --orphan-handling=error --gc-sections --emit-relocs --no-warn-rwx-segments -z noexecstack -Map="$map" -o "$elf" "$@" \
    || fail "warning: DOS build: TAVIK.COM did not link"

# Nothing of a C++ runtime may be pulled in: no undefined symbol, no __cxa_* (static guards,
# atexit, pure virtual), no operator new or delete (_Znw*, _Zna*, _Zdl*, _Zda*).
bad=$("$nm" "$elf" | awk '$1 == "U" || $2 == "U" || $NF ~ /^(__cxa_|_Znw|_Zna|_Zdl|_Zda)/ { print "  " $0 }')
[ -z "$bad" ] || fail "error: DOS build: symbols TAVIK.COM cannot have:
$bad"

# No code or data that stays resident may refer to start-up-only code (startup_refs.py says why).
python3 "$(dirname "$0")/startup_refs.py" "$nm" "$readelf" "$elf" || fail ""
# The resident stub reaches the mapped part only through the hand-over (stub_refs.py says why).
python3 "$(dirname "$0")/stub_refs.py" "$elf" || fail ""

"$objcopy" -O binary "$elf" "$com" || fail "warning: DOS build: objcopy failed"
size=$(wc -c < "$com")
echo "$(basename "$com"): $size bytes"
