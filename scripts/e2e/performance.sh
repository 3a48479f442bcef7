# The MACROS page: switch to edit mode, rename Macro 1, give it a target with
# ASSIGN TARGET (a click on the SYNTH page's CUTOFF dial) and drag its MIN.
# Page coordinates are canvas coordinates 60 units higher.

click $(( 326 + 34 + 68 * 9 + 30 )) 80        # MACROS
shot perf-play
clickExpect changed 1440 88 perf-play perf-edit 1040 170 520 420 "the edit column after EDIT ASSIGNMENTS"

click 1350 257                                # the name field selects its text
xdotool type --delay 60 "Swell"
xdotool key Return
sleep 0.6
alive
shot perf-renamed
expectChange perf-edit perf-renamed 52 188 216 24 "Macro 1's name over its dial"

click 1178 533                                # ASSIGN TARGET: HOME, armed with Macro 1
shot perf-armed
click $(( 326 + 34 + 68 + 30 )) 80            # SYNTH
click 1116 480                                # CUTOFF takes the armed macro
sleep 0.6
alive
click $(( 326 + 34 + 68 * 9 + 30 )) 80        # MACROS, still editing, now with one route
sleep 0.6
shot perf-route
expectChange perf-renamed perf-route 1055 599 500 30 "the route status line"

read -r fromX fromY <<< "$(at 1145 395)"      # MIN's thumb at 0 %
read -r toX toY <<< "$(at 1215 395)"
xdotool mousemove "$fromX" "$fromY" mousedown 1
for step in 1 2 3 4 5 6; do
    xdotool mousemove $(( fromX + (toX - fromX) * step / 6 )) "$toY"
    sleep 0.15
done
xdotool mouseup 1
xdotool mousemove 5 5
sleep 0.6
alive
shot perf-min-dragged
expectChange perf-route perf-min-dragged 1056 364 245 62 "MIN after a drag"
