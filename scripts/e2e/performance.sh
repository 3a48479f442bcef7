# The MACROS page: switch to edit mode, rename Macro 1, give it a target with
# ASSIGN TARGET (a click on the SYNTH page's CUTOFF dial) and drag its MIN.
# Page coordinates are canvas coordinates 60 units higher.

page 9                                        # MACROS
shot perf-play
clickExpect changed 1440 88 perf-play perf-edit 1040 170 520 420 "the edit column after EDIT ASSIGNMENTS"
shot perf-edit

click 1350 257                                # the name field selects its text
xdotool type --delay 60 "Swell"
xdotool key Return
grab perf-renamed
expectChange perf-edit perf-renamed 52 188 216 24 "Macro 1's name over its dial"
shot perf-renamed

click 1178 533                                # ASSIGN TARGET: HOME, armed with Macro 1
grab perf-armed
expectChange perf-renamed perf-armed 326 67 808 26 "HOME lit after ASSIGN TARGET"
currentPage=0
page 1                                        # SYNTH
click 1116 480                                # CUTOFF takes the armed macro
page 9                                        # MACROS, still editing, now with one route
grab perf-route
expectChange perf-renamed perf-route 1055 599 500 30 "the route status line"
shot perf-route

read -r fromX fromY <<< "$(at 1145 395)"      # MIN's thumb at 0 %
read -r toX toY <<< "$(at 1215 395)"
xdotool mousemove "$fromX" "$fromY" mousedown 1
for step in 1 2 3 4 5 6; do
    sleep 0.15
    xdotool mousemove $(( fromX + (toX - fromX) * step / 6 )) "$toY"
done
sleep 0.15
xdotool mouseup 1
xdotool mousemove 5 5
grab perf-min-dragged
expectChange perf-route perf-min-dragged 1056 364 245 62 "MIN after a drag"
