#!/bin/sh
# Kept for habit: the package reader's fuzz run, as scripts/fuzz.sh portable.
exec "$(dirname "$0")/fuzz.sh" portable "$@"
