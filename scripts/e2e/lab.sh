# HOME: "1 / SURFACE" cycles the DODEZE DAZO field through the Surface Lab's
# live source and live output views and back to the mesh; a Shift double
# click on the field's title opens the brick game, Space launches it and
# Escape closes it. Canvas units: the field is (481, 192, 638, 379), the
# "1 / SURFACE" button's centre (988, 149), the title's (509, 148).

shot lab-surface
clickExpect changed 988 149 lab-surface lab-source 481 192 638 379 "Surface Lab LIVE SOURCE over the field"
shot lab-source 481 192 638 379
clickExpect changed 988 149 lab-source lab-output 481 192 638 379 "Surface Lab LIVE OUTPUT after a second click"
shot lab-output 481 192 638 379
clickExpect changed 988 149 lab-output lab-mesh 481 192 638 379 "the mesh back after a third click"
shot lab-mesh 481 192 638 379

read -r labX labY <<< "$(at 509 148)"
xdotool mousemove "$labX" "$labY" keydown shift click --repeat 2 --delay 120 1 keyup shift
xdotool mousemove 5 5
grab lab-game-ready
expectChange lab-mesh lab-game-ready 481 192 638 379 "the game over the field after a Shift double click on its title"
shot lab-game-ready 481 192 638 379
xdotool key space
grab lab-game-playing
expectChange lab-game-ready lab-game-playing 493 250 614 260 "the ball in play after Space"
xdotool key Escape
grab lab-game-closed
expectSame lab-mesh lab-game-closed 481 192 638 379 "the field back after Escape in the game"
