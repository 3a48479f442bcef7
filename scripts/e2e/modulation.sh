# Drag-to-modulate: choose a source in the footer's MOD SOURCE box, drag DRAG MOD
# onto the SYNTH page's CUTOFF dial, and see the overlays during the drag and
# the modulation range on the dial after it.

# HOME first: LFO 1 (the source at start) dragged from DRAG MOD onto FILTER 1's
# CUTOFF dial (1188, 328, 60 x 60) makes a route: the overlay shows during the
# drag, the dial's ring shows the span after it, the status line reports the
# route, and one UNDO takes the route and its ring away.
shot mod-home-start
read -r dx dy <<< "$(at 1262 987)"            # DRAG MOD
xdotool mousemove "$dx" "$dy" mousedown 1
for step in 1 2 3 4 5 6 7 8; do
    read -r mx my <<< "$(at $(( 1262 - (1262 - 1218) * step / 8 )) $(( 987 - (987 - 358) * step / 8 )))"
    xdotool mousemove "$mx" "$my"
    sleep 0.15
done
sleep 0.8
shot mod-home-dragging
expectChange mod-home-start mod-home-dragging 1180 320 76 76 "the overlay over HOME's FILTER 1 CUTOFF while dragging"
xdotool mouseup 1
xdotool mousemove 5 5
sleep 0.8
alive
shot mod-home-assigned
expectChange mod-home-start mod-home-assigned 235 977 380 20 "the status line reports the new route"
expectChange mod-home-start mod-home-assigned 1180 320 76 76 "the modulation range on HOME's FILTER 1 CUTOFF"
click 1104 30                                 # UNDO
sleep 0.8
shot mod-home-undone
expectSame mod-home-start mod-home-undone 1180 320 76 76 "one UNDO removes the route and its range"

click $(( 326 + 34 + 68 + 30 )) 80           # SYNTH
shot mod-synth
click 1123 987                                # MOD SOURCE box
sleep 1
xdotool key Down Return                       # LFO 2
sleep 0.6
alive

read -r dx dy <<< "$(at 1262 987)"            # DRAG MOD
xdotool mousemove "$dx" "$dy" mousedown 1
for step in 1 2 3 4 5 6 7 8; do
    read -r mx my <<< "$(at $(( 1262 - 18 * step )) $(( 987 - 62 * step )))"
    xdotool mousemove "$mx" "$my"
    sleep 0.15
done
read -r mx my <<< "$(at 1116 480)"            # over CUTOFF
xdotool mousemove "$mx" "$my"
sleep 0.8
shot mod-dragging
expectChange mod-synth mod-dragging 1066 416 100 150 "overlays shown while dragging a modulation source"
xdotool mouseup 1
xdotool mousemove 5 5
sleep 0.8
alive
shot mod-assigned
expectChange mod-synth mod-assigned 1066 416 100 150 "the modulation range on CUTOFF"

# The MOD page's LFO view.
click $(( 326 + 34 + 68 * 4 + 30 )) 80
shot mod-lfo-view

# The MOD MATRIX view: all 64 slots, then only the route assigned above.
click 361 144                                 # MOD MATRIX
sleep 0.6
shot mod-matrix
choose 456 218 Down Return                    # ASSIGNED
sleep 0.6
alive
shot mod-matrix-assigned
expectChange mod-matrix mod-matrix-assigned 34 341 1530 470 "the matrix lists only the assigned route"
