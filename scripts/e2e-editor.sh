#!/usr/bin/env bash
# End to end in a real window: starts the standalone program under Xvfb with
# a sandboxed data folder, clicks every page button, DSP / VOICES and the scale
# box with xdotool, saves screenshots for a person to look at, and checks that
# the program stays alive, the window has its size and each click changes what
# it should (compared region by region, never the whole screen).
#
#   scripts/e2e-editor.sh <path to the Orvel standalone> <folder for screenshots>
#
# With --shoot it only takes pictures, at scale 1.0, for a person to look at:
# every page, every preset drawer, DSP / VOICES and the updates panel, in one
# language (a catalogue code, "en" by default) and one theme (0..12; the
# editor has no theme control yet, so only 0 can be shown until it has):
#
#   scripts/e2e-editor.sh <standalone> <folder> --shoot <language> [<theme>]
#
# Needs xvfb-run, xdotool and ImageMagick (scripts/install-deps.sh installs them).
set -euo pipefail

program="$(realpath "$1")"
shots="$(realpath -m "$2")"
mode="${3:-}"
shootLanguage="${4:-en}"
shootTheme="${5:-0}"
mkdir -p "$shots"

if [ "${ORVEL_E2E_INSIDE_XVFB:-}" != 1 ]; then
    export ORVEL_E2E_INSIDE_XVFB=1
    exec xvfb-run -a -s "-screen 0 1920x1080x24 -dpi 96" "$0" "$program" "$shots" "${@:3}"
fi

sandbox="$(mktemp -d /tmp/orvel-e2e-XXXXXX)"
pid=""
cleanup() {
    if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
    rm -rf "$sandbox"
}
trap cleanup EXIT

# What a failure leaves for whoever reads only the log: the windows on the
# screen (a menu or a dialog left open eats clicks) and the program's last words.
fail() {
    echo "FAIL: $*" >&2
    echo "visible windows:" >&2
    local w
    for w in $(xdotool search --onlyvisible --name '.' 2>/dev/null); do
        echo "  $w '$(xdotool getwindowname "$w" 2>/dev/null)'" >&2
    done
    if [ -n "$pid" ]; then
        kill -0 "$pid" 2>/dev/null && echo "the program is running" >&2 || echo "the program has ended" >&2
    fi
    tail -n 20 "$sandbox"/program-*.log >&2 2>/dev/null || true
    exit 1
}

# On a 1920 x 1080 screen a new instance fits to 99 %: a 1584 x 990 editor.
scale=0.99
editorWidth=1584
editorHeight=990
win="" ; X=0 ; Y=0 ; WIDTH=0 ; HEIGHT=0 ; offsetX=0 ; offsetY=0

start() { # language
    rm -rf "$sandbox/home" "$sandbox/data"
    mkdir -p "$sandbox/home" "$sandbox/data/Preferences"
    printf '{"language": "%s"}\n' "$1" > "$sandbox/data/Preferences/language.json"
    HOME="$sandbox/home" XDG_CONFIG_HOME="$sandbox/home/.config" XDG_DATA_HOME="$sandbox/home/.local/share" \
        ORVEL_DATA_ROOT="$sandbox/data" "$program" > "$sandbox/program-$1.log" 2>&1 &
    pid=$!
    win="$(timeout 30 xdotool search --sync --onlyvisible --name '^Orvel$' | head -1)" || fail "no window appeared"
    sleep 2
    measure
    # The window adds its frame around the editor: equal sides, the title bar on top.
    offsetX=$(( (WIDTH - editorWidth) / 2 ))
    offsetY=$(( HEIGHT - editorHeight - offsetX ))
    [ "$offsetX" -ge 0 ] && [ "$offsetX" -le 8 ] && [ "$offsetY" -ge 0 ] && [ "$offsetY" -le 60 ] \
        || fail "window ${WIDTH}x${HEIGHT} does not hold a ${editorWidth}x${editorHeight} editor"
}

stop() {
    alive
    kill "$pid"; wait "$pid" 2>/dev/null || true; pid=""
}

measure() { eval "$(xdotool getwindowgeometry --shell "$win")"; }
alive() { kill -0 "$pid" 2>/dev/null || fail "the program died"; }

# Screen position of a canvas point.
at() { python3 -c "print(round($X + $offsetX + $1 * $scale), round($Y + $offsetY + $2 * $scale))"; }

click() { # canvas x y
    read -r sx sy <<< "$(at "$1" "$2")"
    xdotool mousemove "$sx" "$sy" click 1
    xdotool mousemove 5 5
    sleep 0.6
    alive
}

shot() { import -window root "$shots/$1.png"; }

# Number of differing pixels in a canvas region between two screenshots.
differs() { # before after x y w h
    read -r sx sy <<< "$(at "$3" "$4")"
    local geometry
    geometry="$(python3 -c "print('%dx%d+%d+%d' % (round($5 * $scale), round($6 * $scale), $sx, $sy))")"
    convert "$shots/$1.png" -crop "$geometry" +repage "$sandbox/a.png"
    convert "$shots/$2.png" -crop "$geometry" +repage "$sandbox/b.png"
    compare -metric AE -fuzz 2% "$sandbox/a.png" "$sandbox/b.png" null: 2>&1 | cut -d' ' -f1 || true
}

# A busy machine may take a while to repaint: the screenshot "after" is taken
# again for up to about 8 s before the region counts as wrong.
expectRegion() { # changed|same before after x y w h what
    local n try
    for try in $(seq 1 16); do
        n="$(differs "$2" "$3" "$4" "$5" "$6" "$7")"
        if [ "$1" = changed ]; then [ "${n%.*}" -gt 50 ] && return 0; else [ "${n%.*}" -le 50 ] && return 0; fi
        sleep 0.5
        alive
        shot "$3"
    done
    if [ "$1" = changed ]; then fail "$8: nothing changed ($n pixels)"; else fail "$8: $n pixels changed"; fi
}
expectChange() { expectRegion changed "$@"; }

# A click that toggles something, then the region it must change (or bring
# back): a loaded machine can drop a click, so when nothing happened within
# about 10 s it is clicked once more, and the result of that click is waited
# for as long again before the usual check. (A shorter wait re-clicks a toggle
# whose first click is merely slow, and the two cancel.) Should the first click
# turn out to be only late and cancel with the second, a third click after
# another wait sets the toggle right again. Each extra click is logged.
clickExpect() { # changed|same x y before after rx ry rw rh what
    local want="$1" x="$2" y="$3" n try
    shift 3
    click "$x" "$y"
    shot "$2"
    for try in $(seq 1 60); do
        n="$(differs "$1" "$2" "$3" "$4" "$5" "$6")"
        if [ "$want" = changed ]; then [ "${n%.*}" -gt 50 ] && break; else [ "${n%.*}" -le 50 ] && break; fi
        if [ "$try" = 20 ] || [ "$try" = 40 ]; then
            echo "note: $7: no result after $try looks ($n pixels), clicked again" >&2
            click "$x" "$y"
        fi
        sleep 0.5
        shot "$2"
    done
    expectRegion "$want" "$@"
}
expectSame() { expectRegion same "$@"; }

# JUCE shows popup menus (the OPTIONS menu, combo box lists) in a window of
# their own named "menu". Keys sent before it is up are lost, and a menu left
# open eats the next click, so a choice waits for the window to show, sends its
# keys, and waits for it to close; a choice that did not take is tried again.
popupShown() { [ -n "$(xdotool search --onlyvisible --name '^menu$' 2>/dev/null)" ]; }
waitPopup() { # shown|gone: up to about 8 s
    local _
    for _ in $(seq 1 32); do
        if [ "$1" = shown ]; then popupShown && return 0; else popupShown || return 0; fi
        sleep 0.25
    done
    return 1
}
choose() { # canvas x y of what opens the menu, then the keys that choose
    local x="$1" y="$2" try key
    shift 2
    for try in 1 2 3 4; do
        if popupShown; then xdotool key Escape; waitPopup gone || true; fi
        click "$x" "$y"
        waitPopup shown || continue
        # The window maps before JUCE takes the keyboard: a key sent too early
        # is lost and a long count of Ups then lands on the wrong item.
        sleep 0.8
        for key in "$@"; do xdotool key "$key"; sleep 0.2; done
        if waitPopup gone; then sleep 0.5; alive; return 0; fi
    done
    fail "the menu opened at $x,$y did not take its keys ($*)"
}
drag() { # canvas x y to x y: press, move in six steps, release
    local sx sy ex ey step
    read -r sx sy <<< "$(at "$1" "$2")"
    read -r ex ey <<< "$(at "$3" "$4")"
    xdotool mousemove "$sx" "$sy" mousedown 1
    sleep 0.3
    for step in 1 2 3 4 5 6; do
        xdotool mousemove $(( sx + (ex - sx) * step / 6 )) $(( sy + (ey - sy) * step / 6 ))
        sleep 0.1
    done
    xdotool mouseup 1
    xdotool mousemove 5 5
    sleep 0.8
    alive
}
upsThenReturn() { local _; for _ in $(seq 1 "$1"); do printf 'Up '; done; echo Return; }

#===============================================================================
if [ "$mode" = --shoot ]; then
    [ "$shootTheme" = 0 ] || fail "theme $shootTheme: the editor has no theme control to choose it with yet"
    start "$shootLanguage"
    # Scale 1.0 from the scale box (the last entries: 75, 90, 100, 125, 150 %, FIT).
    # shellcheck disable=SC2046
    choose 1535 987 $(upsThenReturn 3)
    measure
    scale=1.0
    editorWidth=1600
    editorHeight=1000
    offsetX=$(( (WIDTH - editorWidth) / 2 ))
    offsetY=$(( HEIGHT - editorHeight - offsetX ))
    prefix="$shootLanguage-theme$shootTheme"
    names=(HOME SYNTH TONE WAVE MOD FX OUTPUT MSEG ROUTING MACROS ARP)
    for i in "${!names[@]}"; do
        click $(( 326 + 34 + 68 * i + 30 )) 80
        shot "$prefix-page-${names[$i]}"
    done
    click $(( 326 + 34 + 30 )) 80
    for drawer in "browse 934 30" "save 1043 30" "compare 1226 30"; do
        read -r name cx cy <<< "$drawer"
        click "$cx" "$cy"
        shot "$prefix-drawer-$name"
        click $(( 326 + 34 + 30 )) 80   # a page button closes the drawers
    done
    for panel in "dsp 784 987" "updates 120 987"; do
        read -r name cx cy <<< "$panel"
        click "$cx" "$cy"
        shot "$prefix-panel-$name"
        click "$cx" "$cy"
    done
    stop
    echo "screenshots of $shootLanguage in $shots"
    exit 0
fi

start en
shot home

# Every page button, in the strip's order; the strip shows which one is lit.
names=(HOME SYNTH TONE WAVE MOD FX OUTPUT MSEG ROUTING MACROS ARP)
previous=home
# A page button only ever selects its page, so a click a loaded machine dropped
# is safely clicked again.
for i in "${!names[@]}"; do
    if [ "$i" -gt 0 ]; then
        clickExpect changed $(( 326 + 34 + 68 * i + 30 )) 80 "$previous" "page-${names[$i]}" 326 67 808 26 "page button ${names[$i]}"
    else
        click $(( 326 + 34 + 68 * i + 30 )) 80
        shot "page-${names[$i]}"
    fi
    previous="page-${names[$i]}"
done

# TONE: the oscillator lab. Oscillator B's engine box chooses Vintage from the
# keyboard and its preview redraws; the FM view's operator 1 envelope takes a
# drag of its D handle (at its place for the default bank) and redraws.
click $(( 326 + 34 + 68 * 2 + 30 )) 80
click 253 144
shot tone-engines
choose 603 236 Down Return
shot tone-vintage
expectChange tone-engines tone-vintage 431 344 345 165 "oscillator B's preview after Vintage"
click 411 144
shot tone-fm
read -r dx dy <<< "$(at 162 813)"
xdotool mousemove "$dx" "$dy" mousedown 1
for step in 1 2 3 4; do
    read -r mx my <<< "$(at $(( 162 + 10 * step )) $(( 813 + 5 * step )))"
    xdotool mousemove "$mx" "$my"
    sleep 0.1
done
xdotool mouseup 1
xdotool mousemove 5 5
sleep 0.6
alive
shot tone-fm-dragged
expectChange tone-fm tone-fm-dragged 38 762 345 140 "operator 1 envelope after a drag"
previous=tone-fm-dragged

# DSP / VOICES opens its panel and closes it again.
click 2 2   # nowhere: keep the page as it is
clickExpect changed 784 987 "$previous" dsp-open 455 95 690 435 "DSP / VOICES open"
clickExpect same 784 987 "$previous" dsp-closed 455 95 690 435 "DSP / VOICES closed"

# The OUTPUT page: MONO MONITOR lights its line, CLEAR PEAKS leaves the page running.
outputPage() { click $(( 326 + 34 + 68 * 6 + 30 )) 80; }
outputPage
shot output
clickExpect changed 1147 745 output output-mono 1020 769 524 16 "MONO MONITOR"
clickExpect same 1147 745 output output-mono-off 1020 769 524 16 "MONO MONITOR off again"
click 1417 745
shot output-cleared
expectSame output output-cleared 1020 769 524 16 "MONO MONITOR still off after CLEAR PEAKS"

# The side panels: updates from the footer, MIDI XY and Help from the OPTIONS menu.
clickExpect changed 120 987 output-cleared updates-open 420 120 760 592 "updates panel"
clickExpect same 120 987 output-cleared updates-closed 420 120 760 592 "updates panel closed"

toolsItem() { # position of the item in the OPTIONS menu, counted from the bottom
    # shellcheck disable=SC2046
    choose 1300 30 $(upsThenReturn "$1")
}
midiXYItem=9
helpItem=6
toolsItem "$midiXYItem"
shot midixy-open
expectChange output-cleared midixy-open 480 180 640 420 "MIDI XY panel"
toolsItem "$midiXYItem"
toolsItem "$helpItem"
shot help-open
expectChange output-cleared help-open 470 150 660 450 "help / diagnostics panel"
stop

start en
# The scale box: 75 % makes the window 1200 x 750 plus its frame.
# shellcheck disable=SC2046
choose 1535 987 $(upsThenReturn 5)
for try in $(seq 1 20); do
    sleep 0.5
    alive
    measure
    [ $(( WIDTH - 2 * offsetX )) -eq 1200 ] && [ $(( HEIGHT - offsetY - offsetX )) -eq 750 ] && break
done
[ $(( WIDTH - 2 * offsetX )) -eq 1200 ] && [ $(( HEIGHT - offsetY - offsetX )) -eq 750 ] \
    || fail "75% gave a ${WIDTH}x${HEIGHT} window"
shot scale-75
stop

# A right-to-left, a CJK, a long-word and a Devanagari language on the SYNTH
# page and in both views of the oscillator lab; the OUTPUT page in these and
# in Polish, the side panels in Arabic and German, and Help / diagnostics in
# Polish.
for language in ar ja de hi pl; do
    start "$language"
    case "$language" in ar|ja|de|hi)
        click $(( 326 + 34 + 68 + 30 )) 80
        shot "lang-$language"
        click $(( 326 + 34 + 68 * 2 + 30 )) 80
        click 253 144
        shot "lang-$language-engines"
        click 411 144
        shot "lang-$language-fm" ;;
    esac
    outputPage
    shot "output-$language"
    case "$language" in ar|de)
        click 120 987
        shot "updates-$language"
        click 120 987
        toolsItem "$midiXYItem"
        shot "midixy-$language"
        toolsItem "$midiXYItem"
        click 784 987
        shot "performance-$language"
        click 784 987 ;;
    esac
    case "$language" in ar|de|pl)
        toolsItem "$helpItem"
        shot "help-$language" ;;
    esac
    stop
done

# Steps for single pages live in scripts/e2e/*.sh, one file per area so that
# they can grow apart; each runs in a fresh English instance on the HOME page
# and may use start/stop, click, choose (popup menus), shot, expectChange, expectSame
# and toolsItem.
for steps in "$(dirname "$(realpath "$0")")"/e2e/*.sh; do
    [ -e "$steps" ] || continue
    start en
    # shellcheck source=/dev/null
    source "$steps"
    [ -z "$pid" ] || stop
done

echo "editor end to end: all checks passed; screenshots in $shots"
