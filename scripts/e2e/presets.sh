# Preset drawers: BROWSE, a search, a step with ">", a row loaded, SAVE and
# the Compare / Random drawer with RANDOMIZE. Canvas coordinates.

# BROWSE opens the browser over the page.
shot presets-home
click 934 30
shot presets-browser
expectChange presets-home presets-browser 145 78 1310 790 "BROWSE opens the preset browser"

# The browser opens with the keyboard in its search field: typing at once
# narrows the list (the title counts the matches).
xdotool type --delay 80 "bass"
sleep 1
shot presets-search
expectChange presets-browser presets-search 167 91 430 26 "typing a search refilters the list"

# Double-clicking the first row loads it: the preset display changes.
read -r rx ry <<< "$(at 400 277)"
xdotool mousemove "$rx" "$ry" click --repeat 2 --delay 80 1
xdotool mousemove 5 5
sleep 1
shot presets-loaded
expectChange presets-search presets-loaded 598 5 260 49 "a double-clicked row loads"

# ">" steps to the next preset of the filtered list.
click 877 29
shot presets-next
expectChange presets-loaded presets-next 598 5 260 49 "> loads the next preset"

# SAVE opens the save drawer.
click 1043 30
shot presets-save
expectChange presets-next presets-save 820 78 760 720 "SAVE opens the save drawer"
# ... with the keyboard in the name field.
xdotool type --delay 80 "Typed"
shot presets-save-typed
expectChange presets-save presets-save-typed 820 78 760 720 "the save drawer's name field has the keyboard"
# SAVE PRESET (drawer 820 + 423 + 72, 78 + 660 + 17) stores the sound under
# the typed name and closes the drawer.
click 1315 755
shot presets-saved
expectChange presets-save-typed presets-saved 820 78 760 720 "SAVE PRESET saves and closes the drawer"

# The browser lists the new preset: a search for its name shows a first row
# that a longer, unmatched search does not (list 145 + 22, 78 + 176; rows 46).
# The search field still holds "bass": Ctrl+A replaces it.
click 934 30
xdotool key ctrl+a
xdotool type --delay 80 "Typedx"
sleep 3 # a loaded machine takes its time over each key
shot presets-browser-unmatched
xdotool key BackSpace
sleep 1
shot presets-browser-saved
expectChange presets-browser-unmatched presets-browser-saved 167 254 790 46 "the saved preset is listed"
click $(( 326 + 34 + 30 )) 80

# A/B opens Compare / Random; RANDOMIZE fills A and B.
click 1226 30
shot presets-compare
# With A empty the keyboard is on CAPTURE A: Return captures it.
xdotool key Return
shot presets-captured
expectChange presets-compare presets-captured 354 267 892 24 "CAPTURE A has the keyboard"
click 449 561 # RANDOMIZE (drawer 330 + 24 + 95, 215 + 326 + 20)
sleep 1
shot presets-randomized
expectChange presets-captured presets-randomized 354 267 892 24 "RANDOMIZE captures B"
click $(( 326 + 34 + 30 )) 80 # the HOME page button closes the drawers

# With A captured, Compare opens with the keyboard on RESTORE A (drawer 330 +
# 160, 215 + 92): Tab moves the focus ring on from it, not onto it, and CAPTURE
# A (330 + 24) keeps its look.
click 1226 30
sleep 1
shot presets-compare-again
xdotool key Tab
sleep 1
shot presets-compare-tabbed
expectChange presets-compare-again presets-compare-tabbed 490 307 128 34 "RESTORE A has the keyboard once A is captured"
expectSame presets-compare-again presets-compare-tabbed 354 307 128 34 "the focus did not start on CAPTURE A"
click $(( 326 + 34 + 30 )) 80

# OPTIONS > Skin: the fourth theme (index 3) is a light one. Counted from the
# bottom of the menu: Visual feedback, Language, A+ / Text size, Skin.
choose 1300 30 Up Up Up Up Right Down Down Down Return
click 934 30
shot presets-browser-light
expectChange presets-browser presets-browser-light 145 78 1310 120 "the light theme repaints the browser"
click $(( 326 + 34 + 30 )) 80

# OPTIONS > Language: after "Use system language" the catalogue's order
# (pl, en, de, ..., ja 9th, ..., ar 14th); the browser's captions follow.
previous=presets-browser-light
for entry in "de 3" "ja 9" "ar 14"; do
    read -r language downs <<< "$entry"
    # shellcheck disable=SC2046
    choose 1300 30 Up Up Right $(for _ in $(seq 1 "$downs"); do printf 'Down '; done) Return
    click 934 30
    shot "presets-browser-$language"
    expectChange "$previous" "presets-browser-$language" 145 78 1310 120 "the browser in $language"
    previous="presets-browser-$language"
    click $(( 326 + 34 + 30 )) 80
done
