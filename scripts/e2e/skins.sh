# SKINS: two more skins than the default of every other step, and Arabic, on a
# few pages each, for a person to look at. A skin is chosen from OPTIONS > Skin
# (counted from the bottom of the menu: Visual feedback, Language, A+ / Text
# size, Skin; the themes in index order) and shows in the header at once.

skin() { # theme index
    shot "$sandbox/theme-before" 0 0 1600 60
    # shellcheck disable=SC2046
    choose 1300 30 Up Up Up Up Right $(for _ in $(seq 1 "$1"); do printf 'Down '; done) Return
    grab "$sandbox/theme-after"
    expectChange "$sandbox/theme-before" "$sandbox/theme-after" 0 0 1600 60 "the header in theme $1"
}
skinPages() { # picture prefix, then page positions (HOME 0, SYNTH 1, FX 5, OUTPUT 6)
    local prefix="$1" p
    shift
    for p in "$@"; do
        page "$p"
        shot "$prefix-page$p"
    done
}

# Graphite (1) and Pearl (5), in English.
skin 1
skinPages skin1 0 1 5
skin 5
skinPages skin5 0 1 6
stop

# Arabic, right to left, in Pearl and in the default skin.
start ar
skinPages ar-skin0 0 5
skin 5
skinPages ar-skin5 0 1
