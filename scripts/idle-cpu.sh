#!/usr/bin/env bash
# What the open editor costs at rest: starts the standalone program under Xvfb
# with a sandboxed data folder, shows each page in turn with nothing playing and
# the mouse off the window, and prints the CPU the process used (user + system
# time from /proc/<pid>/stat) over a stretch of wall time, as a percentage of one
# core. The last row repeats HOME with visual feedback "Off - static interface".
#
#   scripts/idle-cpu.sh <path to the Orvel standalone> [seconds per page, 30 by default] [page names...]
#
# Page names are the strip's (HOME SYNTH TONE WAVE MOD FX OUTPUT MSEG ROUTING
# MACROS ARP); without any, every page is measured. Needs xvfb-run and xdotool.
set -euo pipefail

program="$(realpath "$1")"
seconds="${2:-30}"
shift $(( $# >= 2 ? 2 : 1 ))
wanted=("$@")

if [ "${ORVEL_IDLE_INSIDE_XVFB:-}" != 1 ]; then
    export ORVEL_IDLE_INSIDE_XVFB=1
    exec xvfb-run -a -s "-screen 0 1920x1200x24 -dpi 96" "$0" "$program" "$seconds" "${wanted[@]}"
fi

sandbox="$(mktemp -d /tmp/orvel-idle-XXXXXX)"
pid=""
cleanup() {
    if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
    rm -rf "$sandbox"
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; tail -n 20 "$sandbox/program.log" >&2 2>/dev/null || true; exit 1; }
alive() { kill -0 "$pid" 2>/dev/null || fail "the program died"; }

mkdir -p "$sandbox/home" "$sandbox/data/Preferences"
printf '{"language": "en"}\n' > "$sandbox/data/Preferences/language.json"
HOME="$sandbox/home" XDG_CONFIG_HOME="$sandbox/home/.config" XDG_DATA_HOME="$sandbox/home/.local/share" \
    ORVEL_DATA_ROOT="$sandbox/data" "$program" > "$sandbox/program.log" 2>&1 &
pid=$!
win="$(timeout 60 xdotool search --sync --onlyvisible --name '^Orvel$' | head -1)" || fail "no window appeared"

# The editor fills the window below its title bar; its scale follows from the width.
X=0; Y=0; WIDTH=0; HEIGHT=0
eval "$(xdotool getwindowgeometry --shell "$win")"
scale="$(python3 -c "print($WIDTH / 1600)")"
offsetY="$(python3 -c "print(max(0, $HEIGHT - round(1000 * $scale)))")"
at() { python3 -c "print(round($X + $1 * $scale), round($Y + $offsetY + $2 * $scale))"; }
click() { # canvas x y
    local sx sy
    read -r sx sy <<< "$(at "$1" "$2")"
    xdotool mousemove "$sx" "$sy" click 1
    xdotool mousemove 1 1   # off the window: no hover animation
    alive
}
# Popup menus show in a window of their own named "menu".
popupShown() { [ -n "$(xdotool search --onlyvisible --name '^menu$' 2>/dev/null)" ]; }
waitPopup() { # shown|gone, up to about 8 s
    local _
    for _ in $(seq 1 32); do
        if [ "$1" = shown ]; then popupShown && return 0; else popupShown || return 0; fi
        sleep 0.25
    done
    return 1
}

ticks="$(getconf CLK_TCK)"
cpuTicks() { awk '{ print $14 + $15 }' "/proc/$pid/stat"; }

# The cost of showing a page (layout, first paint) is not the cost of resting on
# it: each measurement starts after this much quiet.
settle=3

measurePage() { # label
    sleep "$settle"
    alive
    local before after
    before="$(cpuTicks)"
    sleep "$seconds"
    after="$(cpuTicks)"
    alive
    python3 -c "print('%-22s %6.1f %% of a core' % ('$1', 100.0 * ($after - $before) / $ticks / $seconds))"
}

names=(HOME SYNTH TONE WAVE MOD FX OUTPUT MSEG ROUTING MACROS ARP)
pageButton() { echo $(( 326 + 34 + 68 * $1 + 30 )) 80; }

echo "idle CPU of $(basename "$program"), ${seconds} s per page after ${settle} s of quiet"
for i in "${!names[@]}"; do
    if [ "${#wanted[@]}" -gt 0 ] && [[ ! " ${wanted[*]} " == *" ${names[$i]} "* ]]; then continue; fi
    # shellcheck disable=SC2046
    click $(pageButton "$i")
    measurePage "${names[$i]}"
done

# OPTIONS > Visual feedback (the menu's last entry) > "Off - static interface" (its first).
if [ "${#wanted[@]}" -eq 0 ] || [[ " ${wanted[*]} " == *" HOME "* ]]; then
    # shellcheck disable=SC2046
    click $(pageButton 0)
    for try in 1 2 3 4; do
        click 1300 30
        waitPopup shown || continue
        sleep 0.8   # the menu maps before it takes the keyboard
        for key in Up Right Return; do xdotool key "$key"; sleep 0.2; done
        waitPopup gone && break
    done
    popupShown && fail "the OPTIONS menu did not take its keys"
    measurePage "HOME, feedback off"
fi
