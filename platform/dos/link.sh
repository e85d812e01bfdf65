#!/bin/sh
# Links a DOS program from its objects with tavik.ld, checks the symbols, makes the flat binary.
# Usage: link.sh LD OBJCOPY NM READELF SCRIPT ELF COM MAP -- objects...
ld=$1 objcopy=$2 nm=$3 readelf=$4 script=$5 elf=$6 com=$7 map=$8
shift 9

fail() {
    rm -f "$elf" "$com"
    [ -z "$1" ] || echo "$1" >&2
    exit 1
}

# --emit-relocs keeps the relocations in the ELF for the start-up-only check below.
"$ld" -m elf_i386 -T "$script" --orphan-handling=error --gc-sections --emit-relocs --no-warn-rwx-segments -z noexecstack -Map="$map" -o "$elf" "$@" \
    || fail "error: DOS build: $(basename "$com") did not link"

# Nothing of a C++ runtime may be pulled in: no undefined symbol, no __cxa_* (static guards,
# atexit, pure virtual), no operator new or delete (_Znw*, _Zna*, _Zdl*, _Zda*).
bad=$("$nm" "$elf" | awk '$1 == "U" || $2 == "U" || $NF ~ /^(__cxa_|_Znw|_Zna|_Zdl|_Zda)/ { print "  " $0 }')
[ -z "$bad" ] || fail "error: DOS build: symbols $(basename "$com") cannot have:
$bad"

# No code or data that stays resident may refer to start-up-only code (startup_refs.py says why).
python3 "$(dirname "$0")/startup_refs.py" "$nm" "$readelf" "$elf" || fail ""
# The resident stub reaches the mapped part only through the hand-over (stub_refs.py says why).
python3 "$(dirname "$0")/stub_refs.py" "$elf" || fail ""

"$objcopy" -O binary "$elf" "$com" || fail "error: DOS build: objcopy failed"
size=$(wc -c < "$com")
echo "$(basename "$com"): $size bytes"
