# The FX page: two effects are added from the + ADD EFFECT menu, and the
# first row is dragged below the second.
click $(( 326 + 34 + 68 * 5 + 30 )) 80
shot fx-empty
choose 247 815 Down Right Return            # the first entry of the first family
shot fx-one
expectChange fx-empty fx-one 32 288 431 56 "the first row"
choose 247 815 Down Down Right Return       # the first entry of the second family
shot fx-two
expectChange fx-one fx-two 32 344 431 56 "the second row"

read -r fromX fromY <<< "$(at 152 373)"
read -r toX toY <<< "$(at 152 444)"
xdotool mousemove "$fromX" "$fromY" mousedown 1
for step in 1 2 3 4 5 6; do
    xdotool mousemove "$toX" $(( fromY + (toY - fromY) * step / 6 ))
    sleep 0.15
done
xdotool mouseup 1
xdotool mousemove 5 5
sleep 0.6
alive
shot fx-dragged
expectChange fx-two fx-dragged 32 288 431 112 "the first two rows after the drag"
