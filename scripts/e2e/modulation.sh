# Drag-to-modulate: choose a source in the footer's MOD SOURCE box, drag DRAG MOD
# onto the SYNTH page's CUTOFF dial, and see the overlays during the drag and
# the modulation range on the dial after it.

# Press on DRAG MOD (footer 1262, 987) and move in eight steps towards a canvas
# point; the button stays down. The pauses are part of the gesture.
dragModTowards() { # canvas x y
    local step mx my dx dy
    read -r dx dy <<< "$(at 1262 987)"
    xdotool mousemove "$dx" "$dy" mousedown 1
    for step in 1 2 3 4 5 6 7 8; do
        sleep 0.15
        read -r mx my <<< "$(at $(( 1262 + ($1 - 1262) * step / 8 )) $(( 987 + ($2 - 987) * step / 8 )))"
        xdotool mousemove "$mx" "$my"
    done
}

# HOME first: LFO 1 (the source at start) dragged from DRAG MOD onto FILTER 1's
# CUTOFF dial (1188, 328, 60 x 60) makes a route: the overlay shows during the
# drag, the dial's ring shows the span after it, the status line reports the
# route, and one UNDO takes the route and its ring away.
shot mod-home-start
dragModTowards 1218 358
grab mod-home-dragging
expectChange mod-home-start mod-home-dragging 1180 320 76 76 "the overlay over HOME's FILTER 1 CUTOFF while dragging"
xdotool mouseup 1
xdotool mousemove 5 5
grab mod-home-assigned
expectChange mod-home-start mod-home-assigned 235 977 380 20 "the status line reports the new route"
expectChange mod-home-start mod-home-assigned 1180 320 76 76 "the modulation range on HOME's FILTER 1 CUTOFF"
click 1104 30                                 # UNDO
grab mod-home-undone
expectSame mod-home-start mod-home-undone 1180 320 76 76 "one UNDO removes the route and its range"

page 1                                        # SYNTH
shot mod-synth
choose 1123 987 Down Return                   # MOD SOURCE box: LFO 2
dragModTowards 1118 491
read -r mx my <<< "$(at 1116 480)"            # over CUTOFF
xdotool mousemove "$mx" "$my"
grab mod-dragging
expectChange mod-synth mod-dragging 1066 416 100 150 "overlays shown while dragging a modulation source"
xdotool mouseup 1
xdotool mousemove 5 5
grab mod-assigned
expectChange mod-synth mod-assigned 1066 416 100 150 "the modulation range on CUTOFF"

# The MOD page's LFO view.
page 4
shot mod-lfo-view

# The MOD MATRIX view: all 64 slots, then only the route assigned above.
clickExpect changed 361 144 mod-lfo-view mod-matrix 34 341 1530 470 "the MOD MATRIX view"
shot mod-matrix
choose 456 218 Down Return                    # ASSIGNED
grab mod-matrix-assigned
expectChange mod-matrix mod-matrix-assigned 34 341 1530 470 "the matrix lists only the assigned route"
