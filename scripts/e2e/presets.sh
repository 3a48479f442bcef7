# Preset drawers: BROWSE, a search, a step with ">", a row loaded, SAVE and
# the Compare / Random drawer with RANDOMIZE. Canvas coordinates.

# A drawer region on the HOME page: the browser covers the page, the save
# drawer its right side, Compare / Random the middle.
browserRegion="145 78 1310 790"
compareRegion="340 225 900 300"
closeDrawers() { # picture with a drawer open, region of that drawer
    closeDrawer "$@"
    shot "$sandbox/closed"
}

# BROWSE opens the browser over the page.
shot presets-home
click 934 30
grab presets-browser
expectChange presets-home presets-browser $browserRegion "BROWSE opens the preset browser"
shot presets-browser

# The browser opens with the keyboard in its search field: typing at once
# narrows the list (the title counts the matches).
xdotool type --delay 80 "bass"
grab presets-search
expectChange presets-browser presets-search 167 91 430 26 "typing a search refilters the list"
shot presets-search

# Double-clicking the first row loads it: the preset display changes.
read -r rx ry <<< "$(at 400 277)"
xdotool mousemove "$rx" "$ry" click --repeat 2 --delay 80 1
xdotool mousemove 5 5
grab presets-loaded
expectChange presets-search presets-loaded 598 5 260 49 "a double-clicked row loads"
shot presets-loaded

# ">" steps to the next preset of the filtered list.
click 877 29
grab presets-next
expectChange presets-loaded presets-next 598 5 260 49 "> loads the next preset"
shot presets-next

# SAVE opens the save drawer.
click 1043 30
grab presets-save
expectChange presets-next presets-save 820 78 760 720 "SAVE opens the save drawer"
shot presets-save
# ... with the keyboard in the name field.
xdotool type --delay 80 "Typed"
grab presets-save-typed
expectChange presets-save presets-save-typed 820 78 760 720 "the save drawer's name field has the keyboard"
shot presets-save-typed
# SAVE PRESET (drawer 820 + 423 + 72, 78 + 660 + 17) stores the sound under
# the typed name and closes the drawer.
click 1315 755
grab presets-saved
expectChange presets-save-typed presets-saved 820 78 760 720 "SAVE PRESET saves and closes the drawer"
shot presets-saved

# The browser lists the new preset: a search for its name shows a first row
# that a longer, unmatched search does not (list 145 + 22, 78 + 176; rows 46).
# The search field still holds "bass": Ctrl+A replaces it. Each key's result
# is waited for before the next.
click 934 30
grab presets-browser-again
expectChange presets-saved presets-browser-again $browserRegion "BROWSE opens the preset browser again"
shot presets-browser-again
xdotool key ctrl+a
xdotool type --delay 80 "Typed"
grab presets-browser-typed
expectChange presets-browser-again presets-browser-typed 167 254 790 46 "the first row for the saved name"
shot presets-browser-typed
xdotool type "x"
grab presets-browser-unmatched
expectChange presets-browser-typed presets-browser-unmatched 167 254 790 46 "the first row for a longer search"
shot presets-browser-unmatched
xdotool key BackSpace
grab presets-browser-saved
expectChange presets-browser-unmatched presets-browser-saved 167 254 790 46 "the saved preset is listed"
shot presets-browser-saved
closeDrawers presets-browser-saved "$browserRegion"
cp "$(picture "$sandbox/closed")" "$(picture "$sandbox/home")"

# A/B opens Compare / Random; RANDOMIZE fills A and B.
click 1226 30
grab presets-compare
expectChange "$sandbox/home" presets-compare $compareRegion "A/B opens Compare / Random"
shot presets-compare
# With A empty the keyboard is on CAPTURE A: Return captures it.
xdotool key Return
grab presets-captured
expectChange presets-compare presets-captured 354 267 892 24 "CAPTURE A has the keyboard"
shot presets-captured
click 449 561 # RANDOMIZE (drawer 330 + 24 + 95, 215 + 326 + 20)
grab presets-randomized
expectChange presets-captured presets-randomized 354 267 892 24 "RANDOMIZE captures B"
shot presets-randomized
closeDrawers presets-randomized "$compareRegion"

# With A captured, Compare opens with the keyboard on RESTORE A (drawer 330 +
# 160, 215 + 92): Tab moves the focus ring on from it, not onto it, and CAPTURE
# A (330 + 24) keeps its look.
# The page beneath can still be changing from the random patch on a slow
# program, so a change there does not show the drawer: its title row, as it
# was when RANDOMIZE filled B, does.
click 1226 30
grab presets-compare-again
expectSame presets-randomized presets-compare-again 354 236 380 18 "A/B opens Compare / Random again"
shot presets-compare-again
xdotool key Tab
grab presets-compare-tabbed
expectChange presets-compare-again presets-compare-tabbed 490 307 128 34 "RESTORE A has the keyboard once A is captured"
shot presets-compare-tabbed
expectSame presets-compare-again presets-compare-tabbed 354 307 128 34 "the focus did not start on CAPTURE A"
closeDrawers presets-compare-tabbed "$compareRegion"

# OPTIONS > Skin: the fourth theme (index 3) is a light one. Counted from the
# bottom of the menu: Visual feedback, Language, A+ / Text size, Skin. The
# browser is compared with itself just before, in the dark theme.
click 934 30
grab presets-browser-dark
expectChange "$sandbox/closed" presets-browser-dark $browserRegion "BROWSE before the theme changes"
shot presets-browser-dark
closeDrawers presets-browser-dark "$browserRegion"
choose 1300 30 Up Up Up Up Right Down Down Down Return
click 934 30
grab presets-browser-light
expectChange presets-browser-dark presets-browser-light 145 78 1310 120 "the light theme repaints the browser"
shot presets-browser-light
closeDrawers presets-browser-light "$browserRegion"

# OPTIONS > Language: after "Use system language" the catalogue's order
# (pl, en, de, ..., ja 9th, ..., ar 14th); the browser's captions follow.
previous=presets-browser-light
for entry in "de 3" "ja 9" "ar 14"; do
    read -r language downs <<< "$entry"
    # shellcheck disable=SC2046
    choose 1300 30 Up Up Right $(for _ in $(seq 1 "$downs"); do printf 'Down '; done) Return
    click 934 30
    grab "presets-browser-$language"
    expectChange "$previous" "presets-browser-$language" 145 78 1310 120 "the browser in $language"
    shot "presets-browser-$language"
    previous="presets-browser-$language"
    closeDrawers "$previous" "$browserRegion"
done
