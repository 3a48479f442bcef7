# The FX page: two effects are added from the + ADD EFFECT menu, and the
# first row is dragged below the second.
page 5
shot fx-empty
choose 247 815 Down Right Return            # the first entry of the first family
grab fx-one
expectChange fx-empty fx-one 32 288 431 56 "the first row"
shot fx-one
choose 247 815 Down Down Right Return       # the first entry of the second family
grab fx-two
expectChange fx-one fx-two 32 344 431 56 "the second row"
shot fx-two

read -r fromX fromY <<< "$(at 152 373)"
read -r toX toY <<< "$(at 152 444)"
xdotool mousemove "$fromX" "$fromY" mousedown 1
for step in 1 2 3 4 5 6; do
    sleep 0.15
    xdotool mousemove "$toX" $(( fromY + (toY - fromY) * step / 6 ))
done
sleep 0.15
xdotool mouseup 1
xdotool mousemove 5 5
grab fx-dragged
expectChange fx-two fx-dragged 32 288 431 112 "the first two rows after the drag"
