# The product of the second description (which asks for the payload check)
# with one byte of its third row ("Read me first.txt") flipped, as a damaged
# download would be, run over the folder of a run of the product as it was
# built: the report names the row, and the earlier run's folder is found
# moved aside as it was.
folder="$TEMP_UNIX/Velmora Übersicht 10"
rm -rf "$folder" "$folder".*
app=/root/velmora-damaged
mkdir -p "$app"
cp "$FILES/second/Setup_Velmora9_Win64.exe" "$app/Übersicht Setup.exe"
launch earlier "$app/Übersicht Setup.exe"
wait_next_stage "$folder"
save "$folder" earlier
cp "$FILES/second/damaged.exe" "$app/Übersicht Setup.exe"
launch_start launcher "$app/Übersicht Setup.exe"
answer_report launcher "Übersicht Setup"
save "$folder" staging
for aside in "$folder".*; do save "$aside" aside; done
rm -rf "$folder" "$folder".*
