# The sound-design pages: WAVE (search, target OSC B, LOAD TO OSC) and MSEG (drag a point).
# Sourced by scripts/e2e-editor.sh in a fresh English instance on the HOME page.
# Regions stay small: ImageMagick prints counts above a million in e-notation.

shot sound-home
click $(( 326 + 34 + 68 * 3 + 30 )) 80          # WAVE
shot sound-wave
expectChange sound-home sound-wave 560 200 400 300 "WAVE page"

click 390 149                                     # the search field
xdotool type --delay 80 "core"
sleep 1
shot sound-wave-search
expectChange sound-wave sound-wave-search 20 220 520 300 "search narrows the list"

click 76 149                                      # target box: OSC B
sleep 1
xdotool key Down Return
sleep 0.8
click 280 203                                     # the first row: Factory Core
shot sound-wave-before-load
click 1484 878                                    # LOAD TO OSC
shot sound-wave-loaded
expectChange sound-wave-before-load sound-wave-loaded 20 923 700 32 "LOAD TO OSC reports in the status line"

click $(( 326 + 34 + 68 * 7 + 30 )) 80          # MSEG
shot sound-mseg
expectChange sound-wave-loaded sound-mseg 40 376 400 200 "MSEG page"

# Point 3 of MSEG 1 (value 60, time 2/7), dragged down.
read -r px py <<< "$(at 482 476)"
read -r qx qy <<< "$(at 482 580)"
xdotool mousemove "$px" "$py" mousedown 1
sleep 0.2
xdotool mousemove "$px" $(( (py + qy) / 2 ))
sleep 0.2
xdotool mousemove "$qx" "$qy" mouseup 1
xdotool mousemove 5 5
sleep 1
alive
shot sound-mseg-dragged
expectChange sound-mseg sound-mseg-dragged 300 376 400 448 "dragging an MSEG point"
