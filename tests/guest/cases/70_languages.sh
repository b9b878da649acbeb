# The product built with "languages": ["en", "de"] (tests/launcher), its
# report in the user's language under 32-bit wine: a file where the staging
# folder would be, the launcher run with LANG and LC_ALL set to en_US (the
# box read and answered as in 20_report), then to de_DE (its texts only, in
# de/).
printf 'not a folder' >"$STAGING"
export LANG=en_US.UTF-8 LC_ALL=en_US.UTF-8
launch_start launcher languages
answer_report launcher Setup_Velmora9_Win64 "Application Error"
export LANG=de_DE.UTF-8 LC_ALL=de_DE.UTF-8
launch_start german languages
box=$(wait_window Anwendungsfehler)
mkdir -p "$OUT/de"
timeout 300 wine "$FILES/window_texts.exe" Anwendungsfehler </dev/null >"$OUT/de/texts.out" 2>&1
[[ -n $box ]] && press_return "$box" german
wine_wait german
unset LANG LC_ALL
save "$STAGING" staging
