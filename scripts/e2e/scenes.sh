# SCENES: the DODEZE DAZO header's SCENES opens the scene editor in place of
# the modulation section, a drag moves corner D on the scene pad, a corner
# button selects C, and ENV / LFO closes the editor. Canvas units; the page
# starts at y 60, the SCENES section is (374, 705, 852, 258) and its pad
# (399, 805, 130, 54).

shot scenes-closed
clickExpect changed 877 627 scenes-closed scenes-open 374 705 852 258 "scene editor in place of the modulation section"
shot scenes-open
drag 528 858 490 845
grab scenes-dragged
expectChange scenes-open scenes-dragged 392 798 144 68 "corner D dragged on the scene pad"
shot scenes-dragged
clickExpect changed 958 767 scenes-dragged scenes-corner-c 550 750 677 30 "corner buttons after choosing C"
shot scenes-corner-c
clickExpect changed 1169 722 scenes-corner-c scenes-closed-again 374 705 852 258 "modulation section back after ENV / LFO"
