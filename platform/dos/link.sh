#!/bin/sh
# Links TAVIK.COM from the DOS objects, checks the symbols, makes the flat binary.
# Usage: link.sh STRICT LD OBJCOPY NM READELF SCRIPT ELF COM MAP -- objects...
strict=$1 ld=$2 objcopy=$3 nm=$4 readelf=$5 script=$6 elf=$7 com=$8 map=$9
shift 10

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

# --emit-relocs keeps the relocations in the ELF for the start-up-only check below.
"$ld" -m elf_i386 -T "$script" --orphan-handling=error --gc-sections --emit-relocs --no-warn-rwx-segments -z noexecstack -Map="$map" -o "$elf" "$@" \
    || fail "warning: DOS build: TAVIK.COM did not link"

# Nothing of a C++ runtime may be pulled in: no undefined symbol, no __cxa_* (static guards,
# atexit, pure virtual), no operator new or delete (_Znw*, _Zna*, _Zdl*, _Zda*).
bad=$("$nm" "$elf" | awk '$1 == "U" || $2 == "U" || $NF ~ /^(__cxa_|_Znw|_Zna|_Zdl|_Zda)/ { print "  " $0 }')
[ -z "$bad" ] || fail "error: DOS build: symbols TAVIK.COM cannot have:
$bad"

# Start-up-only code runs from memory that DOS takes back on going resident: no code or data
# that stays may refer to it (a call, a jump, a pointer or a text), or the resident copy would
# run or read whatever lies there later. Every relocation outside .startup_only and outside
# crt0.S's entry, which moves that code up and jumps to it, must target an address outside it.
# A reference through a section symbol names the output section .startup_only, at its start.
lo=$("$nm" "$elf" | awk '$3 == "__startup_only_start" { print $1 }')
hi=$("$nm" "$elf" | awk '$3 == "__startup_only_end" { print $1 }')
entry=$("$nm" "$elf" | awk '$3 == "__entry_end" { print $1 }')
[ -n "$lo" ] && [ -n "$hi" ] && [ -n "$entry" ] || fail "error: DOS build: the link has no start-up-only range"
bad=$( { "$nm" -n -C "$elf"; echo "=="; "$readelf" -rWC "$elf"; } | awk -v lo="$lo" -v hi="$hi" -v entry="$entry" '
    function num(h,    i, v) { v = 0; h = tolower(h); for (i = 1; i <= length(h); ++i) v = v * 16 + index("0123456789abcdef", substr(h, i, 1)) - 1; return v }
    BEGIN { lo = num(lo); hi = num(hi); entry = num(entry) }
    $0 == "==" { relocs = 1; next }
    !relocs { if ($2 !~ /^[aAuU]$/) { n++; at[n] = num($1); name[n] = substr($0, length($1) + length($2) + 3) } next }
    /^Relocation section/ { section = $3; gsub(/\047/, "", section); next }
    section == ".rel.startup_only" || NF < 5 || $1 !~ /^[0-9a-f]+$/ { next }
    {
        where = num($1); target = num($4)
        if (where >= 256 && where < entry) next
        if (target < lo || target >= hi) next
        from = "?"; for (i = 1; i <= n; ++i) if (at[i] <= where) from = name[i]
        sub(/^ *([^ ]+ +)[^ ]+ +[^ ]+ +[^ ]+ +/, "")
        print "  " from " (" section " at " sprintf("%04x", where) ") refers to " $0
    }') || fail "error: DOS build: the start-up-only check did not run"
[ -z "$bad" ] || fail "error: DOS build: code or data that stays resident refers to start-up-only code:
$bad"

"$objcopy" -O binary "$elf" "$com" || fail "warning: DOS build: objcopy failed"
size=$(wc -c < "$com")
echo "$(basename "$com"): $size bytes"
