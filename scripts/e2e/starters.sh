# HOME: "+ ADD EFFECT" under the compact FX rack (the performance card at the
# bottom right, which shows the rack by default) adds an effect as a row, and
# a POWER XY starting point in the DODEZE DAZO header turns the MORPH dial to
# full. Canvas units; the page starts at y 60: the rack card is
# (1238, 705, 350, 258), its rows start at (1250, 745) and the POWER XY box
# sits at (697, 615, 138, 24). (The counter's one changed digit is too few
# pixels for a region check.)

shot starters-rack
choose 1413 943 Down Right Return   # the first entry of the first family
grab starters-rack-added
expectChange starters-rack starters-rack-added 1250 745 326 100 "compact FX rack rows after + ADD EFFECT"

shot starters-power
choose 766 627 Down Return   # DARK TO BRIGHT
grab starters-power-applied
expectChange starters-power starters-power-applied 1039 628 86 58 "MORPH dial after a POWER XY starting point"
