# SYNTH, ROUTING, TONE and ARP: each page button shows its page; on SYNTH a
# drag on CUTOFF turns it and its value, and OSC C / D from the pair box
# retitles the oscillator frames. Sourced by scripts/e2e-editor.sh.

shot pages-home
previous=pages-home
for entry in "1 SYNTH" "8 ROUTING" "2 TONE" "10 ARP"; do
    read -r position name <<< "$entry"
    page "$position"
    grab "pages-$name"
    expectChange "$previous" "pages-$name" 20 130 1560 700 "the $name page"
    shot "pages-$name"
    previous="pages-$name"
done

# CUTOFF: the first dial of the filter row (page cell 1066, 356, 100 x 150),
# dragged down from its default near the top of the range.
page 1
shot pages-synth
read -r cx cy <<< "$(at 1116 480)"
xdotool mousemove "$cx" "$cy" mousedown 1
for step in 1 2 3 4 5 6; do
    sleep 0.1
    read -r mx my <<< "$(at 1116 $(( 480 + 10 * step )))"
    xdotool mousemove "$mx" "$my"
done
sleep 0.1
xdotool mouseup 1
xdotool mousemove 5 5
grab pages-synth-cutoff
expectChange pages-synth pages-synth-cutoff 1066 416 100 150 "CUTOFF after a drag"
shot pages-synth-cutoff
expectSame pages-synth pages-synth-cutoff 1166 416 100 150 "RESONANCE beside the dragged CUTOFF"

# The pair box (page 622, 75, 154 x 24): the second item, OSC C / D.
choose 699 147 Down Return
grab pages-synth-cd
expectChange pages-synth-cutoff pages-synth-cd 622 135 154 24 "the pair box showing OSC C / D"
expectChange pages-synth-cutoff pages-synth-cd 20 130 300 26 "the OSC C frame title after the pair switch"
shot pages-synth-cd
expectSame pages-synth-cutoff pages-synth-cd 20 840 1560 90 "the keyboard during the pair switch"
