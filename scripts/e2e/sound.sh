# The sound-design pages: WAVE (search, target OSC B, LOAD TO OSC) and MSEG (drag a point).
# Sourced by scripts/e2e-editor.sh in a fresh English instance on the HOME page.

shot sound-home
page 3                                            # WAVE
grab sound-wave
expectChange sound-home sound-wave 560 200 400 300 "WAVE page"
shot sound-wave

click 390 149                                     # the search field
xdotool type --delay 80 "core"
grab sound-wave-search
expectChange sound-wave sound-wave-search 20 220 520 300 "search narrows the list"
shot sound-wave-search

choose 76 149 Down Return                         # target box: OSC B
click 280 203                                     # the first row: Factory Core
shot sound-wave-before-load
click 1484 878                                    # LOAD TO OSC
grab sound-wave-loaded
expectChange sound-wave-before-load sound-wave-loaded 20 923 700 32 "LOAD TO OSC reports in the status line"
shot sound-wave-loaded

page 7                                            # MSEG
grab sound-mseg
expectChange sound-wave-loaded sound-mseg 40 376 400 200 "MSEG page"
shot sound-mseg

# Point 3 of MSEG 1 (value 60, time 2/7), dragged down.
read -r px py <<< "$(at 482 476)"
read -r qx qy <<< "$(at 482 580)"
xdotool mousemove "$px" "$py" mousedown 1
sleep 0.2
xdotool mousemove "$px" $(( (py + qy) / 2 ))
sleep 0.2
xdotool mousemove "$qx" "$qy" mouseup 1
xdotool mousemove 5 5
grab sound-mseg-dragged
expectChange sound-mseg sound-mseg-dragged 300 376 400 448 "dragging an MSEG point"
