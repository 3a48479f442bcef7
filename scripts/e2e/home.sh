# HOME: a drag on FILTER 1's response graph moves the cutoff, and the CUTOFF
# readout under the card follows. Canvas units; the page starts at y 60.

shot home-filter-start
# Down first (the default cutoff sits near the top of the range), then up.
drag 1300 256 1150 256
grab home-filter-lowered
expectChange home-filter-start home-filter-lowered 1167 326 102 77 "CUTOFF readout after a drag to the left on FILTER 1"
shot home-filter-lowered
drag 1300 256 1380 256
grab home-filter-raised
expectChange home-filter-lowered home-filter-raised 1167 326 102 77 "CUTOFF readout after a drag to the right on FILTER 1"
expectChange home-filter-lowered home-filter-raised 1171 204 262 104 "FILTER 1 curve after the drag"

# NEBULA takes the DODUV ERE card's place; Escape and its DNA button bring the
# card back. The compared region is the card's dial row, below the buttons.
shot home-dna
clickExpect changed 190 717 home-dna home-nebula 12 740 350 150 "NEBULA panel over DODUV ERE"
xdotool key Escape
grab home-nebula-escaped
expectSame home-dna home-nebula-escaped 12 740 350 150 "DODUV ERE back after Escape in NEBULA"
clickExpect changed 190 717 home-dna home-nebula-again 12 740 350 150 "NEBULA panel opened again"
clickExpect same 322 717 home-dna home-nebula-closed 12 740 350 150 "DODUV ERE back after NEBULA's DNA button"

# The modulation section follows its source list: LFO 1 (fifth row) replaces
# the amplitude envelope's graph.
shot home-mod-env
clickExpect changed 438 870 home-mod-env home-mod-lfo1 537 762 674 113 "LFO 1 graph after its source button"
# DODEZE DAZO: a drag on the field moves the vector base (SURFACE view), a
# double click puts it back, and in ORBIT (the second view button under the
# field) a drag moves it again. The field is (481, 192, 638, 379) in canvas
# units; the corners sit 28 units inside it, so these presses miss them.
shot home-field-start
drag 700 420 860 360
grab home-field-dragged
expectChange home-field-start home-field-dragged 481 192 638 379 "DODEZE DAZO field after dragging the base"
shot home-field-dragged 481 192 638 379
read -r fx fy <<< "$(at 900 300)"
xdotool mousemove "$fx" "$fy" click --repeat 2 --delay 90 1
xdotool mousemove 5 5
grab home-field-reset
expectChange home-field-dragged home-field-reset 481 192 638 379 "DODEZE DAZO field after a double click resets the base"
shot home-field-reset 481 192 638 379
clickExpect changed 585 660 home-field-reset home-field-orbit 550 651 70 18 "ORBIT lit under the field"
shot home-field-orbit 481 192 638 379
drag 640 300 840 420
grab home-field-orbit-dragged
expectChange home-field-orbit home-field-orbit-dragged 481 192 638 379 "DODEZE DAZO field after dragging the base in ORBIT"
