#!/bin/bash
# Builds everything and starts TAVIK.COM in DOSBox on the book of the DOS commands (DOS.HLP).
# With a display, DOSBox opens with Tavik resident: type a command such as XCOPY and press Alt-/.
# Without one, DOSBox runs headless and this prints what TAVIK.COM printed, then shows the
# pop-up over XCOPY typed at the prompt in a DOSBox under a virtual display (Xvfb), driven by
# real keys.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh
install_packages
build_all

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp build/TAVIK.COM build/books/DOS.HLP samples/TAVIK.HLP "$work"/

if [ -n "${DISPLAY:-}" ]; then
    cat > "$work/dosbox.conf" <<CONF
[autoexec]
mount c "$work"
c:
TAVIK DOS.HLP
CONF
    dosbox -conf "$work/dosbox.conf"
else
    printf 'TAVIK DOS.HLP > OUT.TXT\r\n' > "$work/RUN.BAT"
    cat > "$work/dosbox.conf" <<CONF
[sdl]
output=surface
[cpu]
cycles=max
[autoexec]
mount c "$work"
c:
call RUN.BAT
exit
CONF
    SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 60 dosbox -conf "$work/dosbox.conf" -noconsole -exit >/dev/null 2>&1 || true
    cat "$work/OUT.TXT"
    echo
    # Then the pop-up itself, in DOSBox under a virtual display, driven by real keys.
    echo
    python3 scripts/demo_popup.py "$work" build/tests/dosbox/PROBE.COM DOS.HLP xcopy || true
fi
