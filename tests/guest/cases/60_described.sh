# The product of another description (tests/description/second: seven
# rows, names with spaces, punctuation and outside ASCII, its own title,
# staging folder, next stage and resource name), run from a copy under its
# own file name: every row and its next-stage program staged in the folder
# it names, "Velmora Übersicht 10", and the next stage's log there once it
# has run.
folder="$TEMP_UNIX/Velmora Übersicht 10"
rm -rf "$folder"
app=/root/velmora-second
mkdir -p "$app"
cp "$FILES/second/Setup_Velmora9_Win64.exe" "$app/Übersicht Setup.exe"
launch launcher "$app/Übersicht Setup.exe"
wait_next_stage "$folder"
save "$folder" staging
rm -rf "$folder"
