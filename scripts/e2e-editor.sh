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
# every page (SYNTH also with ENV 3 in its envelope box, MOD also in its ENV
# view), every preset drawer, DSP / VOICES and the updates panel, in one
# language (a catalogue code, "en" by default) and one theme (0..12, chosen
# from OPTIONS > Skin):
#
#   scripts/e2e-editor.sh <standalone> <folder> --shoot <language> [<theme>]
#
# Nothing here waits a fixed time for the program: every step waits (up to
# ORVEL_E2E_WAIT seconds, 60 by default, 240 under a sanitizer) for the state
# it checks, so a slow or loaded machine only makes the run longer. The editor
# runs with its visual feedback off (a static interface), and a picture taken
# before a change is taken only once the program has stopped repainting.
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

# An instrumented program (the sanitizer runs export their options) is 5-50
# times slower on a loaded machine: its waits get room to match.
if [ -n "${ASAN_OPTIONS:-}${TSAN_OPTIONS:-}" ]; then waitLimit=240; else waitLimit=60; fi
waitLimit="${ORVEL_E2E_WAIT:-$waitLimit}"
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
    publish || true
    echo "screenshots up to here in $shots" >&2
    exit 1
}

# On a 1920 x 1080 screen a new instance fits to 99 %: a 1584 x 990 editor.
# The scale is kept in thousandths so that positions are plain shell arithmetic.
scaleMilli=990
editorWidth=1584
editorHeight=990
win="" ; X=0 ; Y=0 ; WIDTH=0 ; HEIGHT=0 ; offsetX=0 ; offsetY=0
currentPage=0

measure() { eval "$(xdotool getwindowgeometry --shell "$win")"; }
alive() { kill -0 "$pid" 2>/dev/null || fail "the program died"; }

# The window adds its frame around the editor: equal sides, the title bar on top.
frameFits() {
    offsetX=$(( (WIDTH - editorWidth) / 2 ))
    offsetY=$(( HEIGHT - editorHeight - offsetX ))
    [ "$offsetX" -ge 0 ] && [ "$offsetX" -le 8 ] && [ "$offsetY" -ge 0 ] && [ "$offsetY" -le 60 ]
}

# Screen position of a canvas point, and the screen rectangle of a canvas region.
scaled() { echo $(( ($1 * scaleMilli + 500) / 1000 )); }
at() { echo "$(( X + offsetX + $(scaled "$1") )) $(( Y + offsetY + $(scaled "$2") ))"; }
geometry() { # canvas x y w h
    local sx sy
    read -r sx sy <<< "$(at "$1" "$2")"
    echo "$(scaled "$3")x$(scaled "$4")+$sx+$sy"
}

# Pictures are grabbed as plain pixel maps into the sandbox (cheap to write,
# read and compare) under a name; publish turns the named ones into PNG files
# in the screenshot folder (when an instance stops, and on a failure).
# An absolute name is one of the script's own pictures and is never published.
work="$sandbox/pictures"
mkdir -p "$work"
export MAGICK_THREAD_LIMIT=1   # one thread: on a busy machine more only wait for each other
picture() { case "$1" in /*) echo "$1.ppm" ;; *) echo "$work/$1.ppm" ;; esac; }
grab() { import -window root -depth 8 "$(picture "$1")"; }
publish() {
    compgen -G "$work/*.ppm" > /dev/null || return 0
    mogrify -path "$shots" -format png -define png:compression-level=3 "$work"/*.ppm
    rm -f "$work"/*.ppm
}

# Number of differing pixels in a canvas region between two screenshots.
differs() { # before after x y w h
    local geo out
    geo="$(geometry "$3" "$4" "$5" "$6")"
    out="$(compare -metric AE -fuzz 2% "$(picture "$1")[$geo]" "$(picture "$2")[$geo]" null: 2>&1 || true)"
    # Large counts come in e-notation; anything else is an error, not a count.
    awk -v s="$out" 'BEGIN { if (s ~ /^[0-9.]+(e[+-]?[0-9]+)?$/) printf "%d\n", s + 0; else exit 1 }' \
        || fail "could not compare $1 with $2 in $geo: $out"
}

# shot NAME [x y w h]: a screenshot taken once the region (the whole screen
# unless given) has stopped changing: two grabs in a row show it the same.
shot() { # name [x y w h]
    local name="$1" deadline=$(( SECONDS + waitLimit )) n
    grab "$name"
    while :; do
        grab "$sandbox/next"
        if [ $# -eq 5 ]; then
            n="$(differs "$name" "$sandbox/next" "$2" "$3" "$4" "$5")"
            [ "$n" -eq 0 ] && return 0
        else
            cmp -s "$(picture "$name")" "$(picture "$sandbox/next")" && return 0
            # A text field with the keyboard focus blinks its caret for as long
            # as it has it: a whole screen whose only change is that few pixels
            # is at rest.
            n="$(compare -metric AE -fuzz 2% "$(picture "$name")" "$(picture "$sandbox/next")" null: 2>&1 || true)"
            awk -v s="$n" -v most=100 'BEGIN { exit !(s ~ /^[0-9.]+(e[+-]?[0-9]+)?$/ && s + 0 <= most) }' && return 0
        fi
        [ "$SECONDS" -lt "$deadline" ] || fail "$name: the picture did not come to rest within $waitLimit s"
        alive
        mv "$(picture "$sandbox/next")" "$(picture "$name")"
    done
}

click() { # canvas x y
    local sx sy
    read -r sx sy <<< "$(at "$1" "$2")"
    xdotool mousemove "$sx" "$sy" click 1
    xdotool mousemove 5 5
    alive
}

# The screenshot "after" is taken again until the region has changed (or
# is the same again) or the wait runs out.
expectRegion() { # changed|same before after x y w h what
    local n deadline=$(( SECONDS + waitLimit ))
    while :; do
        n="$(differs "$2" "$3" "$4" "$5" "$6" "$7")"
        if [ "$1" = changed ]; then [ "$n" -gt 50 ] && return 0; else [ "$n" -le 50 ] && return 0; fi
        [ "$SECONDS" -lt "$deadline" ] || break
        alive
        grab "$3"
    done
    if [ "$1" = changed ]; then fail "$8: nothing changed ($n pixels)"; else fail "$8: $n pixels changed"; fi
}
expectChange() { expectRegion changed "$@"; }
expectSame() { expectRegion same "$@"; }

# An action that toggles something, then the region it must change (or bring
# back): should nothing have happened a third of the wait later, the action
# is done once more, and so again at two thirds (one that was merely slow and
# cancels with the second is set right by the third). A click can be slow; a
# menu choice can also lose a key and land on a neighbouring item. The wait
# counts from the end of the first action (a choice that had to be made again
# can itself take long). Each extra action is logged; the usual check follows.
actionExpect() { # changed|same "action" before after rx ry rw rh what
    local want="$1" action="$2" n start actions=1
    shift 2
    $action
    start=$SECONDS
    grab "$2"
    while [ $(( SECONDS - start )) -lt "$waitLimit" ]; do
        n="$(differs "$1" "$2" "$3" "$4" "$5" "$6")"
        if [ "$want" = changed ]; then [ "$n" -gt 50 ] && return 0; else [ "$n" -le 50 ] && return 0; fi
        if [ $(( (SECONDS - start) * 3 )) -ge $(( actions * waitLimit )) ]; then
            echo "note: $7: no result after $(( SECONDS - start )) s ($n pixels), done again" >&2
            $action
            actions=$(( actions + 1 ))
        fi
        alive
        grab "$2"
    done
    expectRegion "$want" "$@"
}
clickExpect() { # changed|same x y before after rx ry rw rh what
    local want="$1" action="click $2 $3"
    shift 3
    actionExpect "$want" "$action" "$@"
}

# The page strip shows which page is lit: a page button waits for that, and
# then for the page to be painted. A page button only ever selects its page,
# so a click a loaded machine dropped is safely clicked again.
pageX() { echo $(( 326 + 34 + 68 * $1 + 30 )); }
page() { # position in the strip: HOME 0, SYNTH 1, TONE 2, WAVE 3, MOD 4, FX 5, OUTPUT 6, MSEG 7, ROUTING 8, MACROS 9, ARP 10
    if [ "$1" = "$currentPage" ]; then
        click "$(pageX "$1")" 80
    else
        shot "$sandbox/strip" 326 67 808 26
        clickExpect changed "$(pageX "$1")" 80 "$sandbox/strip" "$sandbox/strip-lit" 326 67 808 26 "page button $1"
        currentPage="$1"
    fi
}

# JUCE shows popup menus (the OPTIONS menu, combo box lists) in a window of
# their own named "menu". Keys sent before it is up are lost, and a menu left
# open eats the next click, so a choice waits for the window to show and
# sends its keys one at a time, each once the last has shown: a move shows as
# a changed highlight in the open menus, Right as one more menu window. A key
# that shows nothing was lost (a slow program can take its time to follow the
# keyboard), so the choice is cancelled and made again from the start; after
# the last key it waits for the menus to close.
menus() { xdotool search --onlyvisible --name '^menu$' 2>/dev/null | wc -l; }
waitFor() { # seconds, then a command that succeeds once the state is there
    local deadline=$(( SECONDS + $1 ))
    shift
    until "$@"; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        alive
        sleep 0.1
    done
}
menuCountIs() { [ "$(menus)" -eq "$1" ]; }
grabMenus() { # picture: the open menu windows, one below the other
    local id files=()
    for id in $(xdotool search --onlyvisible --name '^menu$' 2>/dev/null | sort); do
        import -window "$id" -depth 8 "$sandbox/menu-$id.ppm" 2>/dev/null && files+=("$sandbox/menu-$id.ppm")
    done
    [ ${#files[@]} -gt 0 ] || return 1
    # A menu closing while it is taken leaves no picture, not a half one.
    local status=0
    convert "${files[@]}" -append "$(picture "$1")" 2>/dev/null || status=1
    rm -f "${files[@]}"
    return "$status"
}
menusAtRest() { # drawn the same twice in a row; the picture stays in menus-before
    grabMenus "$sandbox/menus-before" && grabMenus "$sandbox/menus-again" &&
        cmp -s "$(picture "$sandbox/menus-before")" "$(picture "$sandbox/menus-again")"
}
menusChangedFrom() { # picture taken before a key
    grabMenus "$sandbox/menus-now" || return 1
    ! cmp -s "$(picture "$1")" "$(picture "$sandbox/menus-now")"
}
chooseAgain() { # why
    echo "note: the menu at $x,$y: $1 (keyboard focus on window $(xdotool getwindowfocus 2>/dev/null || echo none), $(menus) menus open), chosen again" >&2
}
choose() { # canvas x y of what opens the menu, then the keys that choose
    local x="$1" y="$2" key open settled
    shift 2
    for _ in 1 2 3 4; do
        if ! menuCountIs 0; then xdotool key Escape Escape; waitFor 10 menuCountIs 0 || true; fi
        click "$x" "$y"
        waitFor $(( waitLimit / 2 )) menuCountIs 1 || { chooseAgain "no menu opened"; continue; }
        settled=no
        for key in "$@"; do
            open="$(menus)"
            if [ "$key" = Return ]; then
                sleep 0.2
                xdotool key Return
                continue
            fi
            # A menu still painting would look like a moved highlight; after
            # a move the picture that showed it is the next one's "before".
            if [ "$settled" = no ]; then
                if ! waitFor $(( waitLimit / 4 )) menusAtRest; then
                    chooseAgain "the menu did not come to rest"
                    continue 2
                fi
                # A window maps before its menu follows the keyboard (and
                # before it is painted, when it still shows what lies under
                # it): a pause paces the first key, the check after it
                # catches a key that was lost all the same.
                sleep 0.8
                grabMenus "$sandbox/menus-before" || { chooseAgain "the menu closed"; continue 2; }
            fi
            xdotool key "$key"
            if [ "$key" = Right ]; then
                waitFor $(( waitLimit / 2 )) menuCountIs $(( open + 1 )) || { chooseAgain "Right opened no submenu"; continue 2; }
                settled=no
            else
                waitFor $(( waitLimit / 2 )) menusChangedFrom "$sandbox/menus-before" || { chooseAgain "$key moved nothing"; continue 2; }
                mv "$(picture "$sandbox/menus-now")" "$(picture "$sandbox/menus-before")" || { chooseAgain "the menu closed"; continue 2; }
                settled=yes
            fi
        done
        if waitFor "$waitLimit" menuCountIs 0; then alive; return 0; fi
        chooseAgain "the menu stayed open after Return"
    done
    fail "the menu opened at $x,$y did not take its keys ($*)"
}
upsThenReturn() { local _; for _ in $(seq 1 "$1"); do printf 'Up '; done; echo Return; }

# A drag: press, move in six steps, release. The pauses between the steps
# are part of the gesture (a drag needs motion events to follow), not waits;
# a check of what it changed does it again when nothing did (a press can be
# lost like a click, and dragging further still changes the picture).
drag() { # canvas x y to x y
    local sx sy ex ey step
    read -r sx sy <<< "$(at "$1" "$2")"
    read -r ex ey <<< "$(at "$3" "$4")"
    xdotool mousemove "$sx" "$sy" mousedown 1
    for step in 1 2 3 4 5 6; do
        sleep 0.1
        xdotool mousemove $(( sx + (ex - sx) * step / 6 )) $(( sy + (ey - sy) * step / 6 ))
    done
    sleep 0.1
    xdotool mouseup 1
    xdotool mousemove 5 5
    alive
}

toolsItem() { # position of the item in the OPTIONS menu, counted from the bottom
    # shellcheck disable=SC2046
    choose 1300 30 $(upsThenReturn "$1")
}
midiXYItem=9
helpItem=6
# A panel from the OPTIONS menu over a still picture of the page, and (for a
# toggle) the page back after the second choice.
panelFromMenu() { # item, page picture, panel picture, x y w h, what
    actionExpect changed "toolsItem $1" "$2" "$3" "$4" "$5" "$6" "$7" "$8"
    shot "$3" "$4" "$5" "$6" "$7"
}
closePanelFromMenu() { # item, page picture, x y w h, what
    actionExpect same "toolsItem $1" "$2" "$sandbox/closed" "$3" "$4" "$5" "$6" "$7"
}

# The preset browser covers the page strip and closes on Escape (its search
# field has the keyboard); the HOME page button closes the other drawers.
# A key can be lost on a loaded machine, or the window can lack the keyboard
# after a menu: a later try clicks the browser's CLOSE button instead.
closingRegion=""
closeAttempts=0
closeDrawerAction() {
    closeAttempts=$(( closeAttempts + 1 ))
    if [ "$closingRegion" = "145 78 1310 790" ]; then
        if [ "$closeAttempts" -gt 1 ]; then click 1366 827; else xdotool key Escape; fi
    else
        page 0
    fi
}
# shellcheck disable=SC2086
closeDrawer() { # picture with the drawer open, "x y w h" of the drawer
    closingRegion="$2"
    closeAttempts=0
    actionExpect changed closeDrawerAction "$1" "$sandbox/closed" $2 "the drawer closed"
}

# OPTIONS > Visual feedback (the last submenu) > "Off - static interface" (its
# first item): nothing animates, so a picture of a region at rest stays so.
# Its confirmation shows in the footer's status line (235, 977) for a few
# seconds; a later check of that line must not see it go, so this waits for
# the line to show it and to be back as it was (or to be back at once, when
# a slow look missed it).
statusIs() { # changed|same
    local n
    grab "$sandbox/status-now"
    n="$(differs "$sandbox/status" "$sandbox/status-now" 235 977 380 20)"
    if [ "$1" = changed ]; then [ "$n" -gt 50 ]; else [ "$n" -le 50 ]; fi
}
staticInterface() {
    shot "$sandbox/status" 235 977 380 20
    choose 1300 30 Up Right Return
    waitFor 5 statusIs changed || true
    waitFor "$waitLimit" statusIs same || fail "the status line kept the visual feedback message"
}

editorPainted() { # the window shows the editor, not an empty frame
    local colours
    grab "$sandbox/first"
    colours="$(convert "$(picture "$sandbox/first")[$(geometry 0 0 1600 1000)]" -format %k info:)"
    [ "$colours" -gt 100 ]
}
windowFits() { measure; frameFits; }

start() { # language
    rm -rf "$sandbox/home" "$sandbox/data"
    mkdir -p "$sandbox/home" "$sandbox/data/Preferences"
    printf '{"language": "%s"}\n' "$1" > "$sandbox/data/Preferences/language.json"
    HOME="$sandbox/home" XDG_CONFIG_HOME="$sandbox/home/.config" XDG_DATA_HOME="$sandbox/home/.local/share" \
        ORVEL_DATA_ROOT="$sandbox/data" "$program" > "$sandbox/program-$1.log" 2>&1 &
    pid=$!
    win="$(timeout "$waitLimit" xdotool search --sync --onlyvisible --name '^Orvel$' | head -1)" || fail "no window appeared"
    waitFor "$waitLimit" windowFits || fail "window ${WIDTH}x${HEIGHT} does not hold a ${editorWidth}x${editorHeight} editor"
    waitFor "$waitLimit" editorPainted || fail "the editor was not painted"
    currentPage=0
    staticInterface
}

stop() {
    alive
    kill "$pid"; wait "$pid" 2>/dev/null || true; pid=""
    publish
}

#===============================================================================
if [ "$mode" = --shoot ]; then
    case "$shootTheme" in [0-9]|1[0-2]) ;; *) fail "theme $shootTheme: the themes are 0..12" ;; esac
    start "$shootLanguage"
    # OPTIONS > Skin, counted from the bottom of the menu: Visual feedback,
    # Language, A+ / Text size, Skin; the themes in index order.
    if [ "$shootTheme" != 0 ]; then
        shot "$sandbox/theme-before" 0 0 1600 60
        # shellcheck disable=SC2046
        choose 1300 30 Up Up Up Up Right $(for _ in $(seq 1 "$shootTheme"); do printf 'Down '; done) Return
        grab "$sandbox/theme-after"
        expectChange "$sandbox/theme-before" "$sandbox/theme-after" 0 0 1600 60 "the header in theme $shootTheme"
    fi
    # Scale 1.0 from the scale box (the last entries: 75, 90, 100, 125, 150 %, FIT;
    # on this screen 125 and 150 % would reach past it and are not offered, and
    # the menu's keys pass over them).
    # shellcheck disable=SC2046
    choose 1535 987 $(upsThenReturn 1)
    scaleMilli=1000
    editorWidth=1600
    editorHeight=1000
    waitFor "$waitLimit" windowFits || fail "100% gave a ${WIDTH}x${HEIGHT} window"
    prefix="$shootLanguage-theme$shootTheme"
    names=(HOME SYNTH TONE WAVE MOD FX OUTPUT MSEG ROUTING MACROS ARP)
    for i in "${!names[@]}"; do
        page "$i"
        shot "$prefix-page-${names[$i]}"
        case "${names[$i]}" in
            SYNTH) # the envelope box (page 666, 536): its third entry, ENV 3
                choose 761 608 Down Down Return
                grab "$prefix-page-SYNTH-ENV3"
                expectChange "$prefix-page-SYNTH" "$prefix-page-SYNTH-ENV3" 666 596 190 24 "the envelope box showing ENV 3"
                shot "$prefix-page-SYNTH-ENV3" ;;
            MOD) # the view buttons LFO, ENV, MOD MATRIX (page 20 + 138 k, 70)
                clickExpect changed 223 144 "$prefix-page-MOD" "$prefix-page-MOD-ENV" 20 170 1560 640 "the MOD page's ENV view"
                shot "$prefix-page-MOD-ENV" ;;
        esac
    done
    page 0
    shot "$sandbox/home"
    for drawer in "browse 934 30 145 78 1310 790" "save 1043 30 820 78 760 720" "compare 1226 30 340 225 900 300"; do
        read -r name cx cy rx ry rw rh <<< "$drawer"
        clickExpect changed "$cx" "$cy" "$sandbox/home" "$prefix-drawer-$name" "$rx" "$ry" "$rw" "$rh" "the $name drawer"
        shot "$prefix-drawer-$name"
        closeDrawer "$prefix-drawer-$name" "$rx $ry $rw $rh"
        shot "$sandbox/home"
    done
    for panel in "dsp 784 987 455 95 690 435" "updates 120 987 420 120 760 592"; do
        read -r name cx cy rx ry rw rh <<< "$panel"
        clickExpect changed "$cx" "$cy" "$sandbox/home" "$prefix-panel-$name" "$rx" "$ry" "$rw" "$rh" "the $name panel"
        shot "$prefix-panel-$name"
        clickExpect same "$cx" "$cy" "$sandbox/home" "$sandbox/closed" "$rx" "$ry" "$rw" "$rh" "the $name panel closed"
    done
    stop
    echo "screenshots of $shootLanguage in theme $shootTheme in $shots"
    exit 0
fi

# ORVEL_E2E_ONLY picks parts, for work on one area: "main" (the checks below)
# and / or names of steps files in scripts/e2e (e.g. "presets sound").
only="${ORVEL_E2E_ONLY:-}"
if [ -z "$only" ] || [[ " $only " == *" main "* ]]; then
    start en
    shot home

    # Every page button, in the strip's order; the strip shows which one is lit.
    names=(HOME SYNTH TONE WAVE MOD FX OUTPUT MSEG ROUTING MACROS ARP)
    previous=home
    for i in "${!names[@]}"; do
        if [ "$i" -gt 0 ]; then
            clickExpect changed "$(pageX "$i")" 80 "$previous" "page-${names[$i]}" 326 67 808 26 "page button ${names[$i]}"
            currentPage=$i
        else
            page 0
        fi
        shot "page-${names[$i]}"
        previous="page-${names[$i]}"
    done

    # TONE: the oscillator lab. Oscillator B's engine box chooses Vintage from the
    # keyboard and its preview redraws; the FM view's operator 1 envelope takes a
    # drag of its D handle (at its place for the default bank) and redraws.
    # The view buttons (page 20 + 158 k, 70): filter models, engines, FM.
    page 2
    shot tone-models
    clickExpect changed 253 144 tone-models tone-engines 20 130 1560 700 "the oscillator lab's engines view"
    shot tone-engines
    choose 603 236 Down Return
    grab tone-vintage
    expectChange tone-engines tone-vintage 431 344 345 165 "oscillator B's preview after Vintage"
    shot tone-vintage
    clickExpect changed 411 144 tone-vintage tone-fm 20 130 1560 700 "the oscillator lab's FM view"
    shot tone-fm
    actionExpect changed "drag 162 813 202 833" tone-fm tone-fm-dragged 38 762 345 140 "operator 1 envelope after a drag"

    # DSP / VOICES opens its panel and closes it again.
    click 2 2   # nowhere: keep the page as it is
    shot tone-fm-dragged
    clickExpect changed 784 987 tone-fm-dragged dsp-open 455 95 690 435 "DSP / VOICES open"
    shot dsp-open 455 95 690 435
    clickExpect same 784 987 tone-fm-dragged dsp-closed 455 95 690 435 "DSP / VOICES closed"

    # The OUTPUT page: MONO MONITOR lights its line, CLEAR PEAKS leaves the page running.
    page 6
    shot output
    clickExpect changed 1147 745 output output-mono 1020 769 524 16 "MONO MONITOR"
    clickExpect same 1147 745 output output-mono-off 1020 769 524 16 "MONO MONITOR off again"
    click 1417 745
    shot output-cleared
    expectSame output output-cleared 1020 769 524 16 "MONO MONITOR still off after CLEAR PEAKS"

    # The side panels: updates from the footer, MIDI XY and Help from the OPTIONS menu.
    clickExpect changed 120 987 output-cleared updates-open 420 120 760 592 "updates panel"
    clickExpect same 120 987 output-cleared updates-closed 420 120 760 592 "updates panel closed"

    panelFromMenu "$midiXYItem" output-cleared midixy-open 480 180 640 420 "MIDI XY panel"
    closePanelFromMenu "$midiXYItem" output-cleared 480 180 640 420 "MIDI XY panel closed"
    panelFromMenu "$helpItem" output-cleared help-open 470 150 660 450 "help / diagnostics panel"
    stop

    start en
    # The scale box: 75 % makes the window 1200 x 750 plus its frame (three
    # steps up from FIT: 125 and 150 % are not offered on this screen).
    scaledTo75() { measure; [ $(( WIDTH - 2 * offsetX )) -eq 1200 ] && [ $(( HEIGHT - offsetY - offsetX )) -eq 750 ]; }
    measure
    fitSize="${WIDTH}x${HEIGHT}"
    # shellcheck disable=SC2046
    choose 1535 987 $(upsThenReturn 3)
    if ! waitFor "$waitLimit" scaledTo75 && [ "${WIDTH}x${HEIGHT}" = "$fitSize" ]; then
        # The menu closed on Return and the window kept its size: nothing was
        # chosen (a key lost under load), so three steps up are still 75 %.
        echo "note: the scale box kept ${fitSize}, chosen again" >&2
        # shellcheck disable=SC2046
        choose 1535 987 $(upsThenReturn 3)
        waitFor "$waitLimit" scaledTo75 || true
    fi
    scaledTo75 || fail "75% gave a ${WIDTH}x${HEIGHT} window"
    scaleMilli=750
    shot scale-75
    scaleMilli=990
    stop

    # A right-to-left, a CJK, a long-word and a Devanagari language on the SYNTH
    # page and in both views of the oscillator lab; the OUTPUT page in these and
    # in Polish, the side panels in Arabic and German, and Help / diagnostics in
    # Polish.
    for language in ar ja de hi pl; do
        start "$language"
        case "$language" in ar|ja|de|hi)
            page 1
            shot "lang-$language"
            page 2
            shot "lang-$language-models"
            clickExpect changed 253 144 "lang-$language-models" "lang-$language-engines" 20 130 1560 700 "the engines view in $language"
            shot "lang-$language-engines"
            clickExpect changed 411 144 "lang-$language-engines" "lang-$language-fm" 20 130 1560 700 "the FM view in $language"
            shot "lang-$language-fm" ;;
        esac
        page 6
        shot "output-$language"
        case "$language" in ar|de)
            clickExpect changed 120 987 "output-$language" "updates-$language" 420 120 760 592 "updates panel in $language"
            shot "updates-$language" 420 120 760 592
            clickExpect same 120 987 "output-$language" "$sandbox/closed" 420 120 760 592 "updates panel closed in $language"
            panelFromMenu "$midiXYItem" "output-$language" "midixy-$language" 480 180 640 420 "MIDI XY panel in $language"
            closePanelFromMenu "$midiXYItem" "output-$language" 480 180 640 420 "MIDI XY panel closed in $language"
            clickExpect changed 784 987 "output-$language" "performance-$language" 455 95 690 435 "DSP / VOICES in $language"
            shot "performance-$language" 455 95 690 435
            clickExpect same 784 987 "output-$language" "$sandbox/closed" 455 95 690 435 "DSP / VOICES closed in $language" ;;
        esac
        case "$language" in ar|de|pl)
            panelFromMenu "$helpItem" "output-$language" "help-$language" 470 150 660 450 "help / diagnostics panel in $language" ;;
        esac
        stop
    done
fi

# Steps for single pages live in scripts/e2e/*.sh, one file per area so that
# they can grow apart; each runs in a fresh English instance on the HOME page
# (README there says which helpers they use).
for steps in "$(dirname "$(realpath "$0")")"/e2e/*.sh; do
    [ -e "$steps" ] || continue
    [ -z "$only" ] || [[ " $only " == *" $(basename "$steps" .sh) "* ]] || continue
    start en
    # shellcheck source=/dev/null
    source "$steps"
    [ -z "$pid" ] || stop
done

echo "editor end to end: all checks passed; screenshots in $shots"
