# DLLs planted where the user's own unelevated programs could put them, under
# the names of system DLLs that the launcher, the shell, the window and the
# message box load: beside the launcher (a copy of it in a folder of its
# own), and in a staging folder made beforehand. marker_dll.dll appends its
# path to the mark file whenever it is loaded; rundll32 loading it first
# shows that it does.
export VELMORA_MARK_FILE="$TEMP_WIN\\velmora-mark.txt"
mark=$TEMP_UNIX/velmora-mark.txt
take_marks() {
  if [[ -f $mark ]]; then mv "$mark" "$OUT/$1.marks"; else : >"$OUT/$1.marks"; fi
}

wine_run control rundll32.exe "Z:${FILES//\//\\}\\marker_dll.dll,Nothing"
take_marks control

app=/root/velmora-downloads
mkdir -p "$app"
cp "$FILES/demo/Setup_Velmora9_Win64.exe" "$app/"
beside_names=(shcore version uxtheme dwmapi cryptbase propsys apphelp userenv comctl32 setupapi
  oleacc clbcatq ntmarta profapi sspicli advapi32 sechost shell32 shlwapi ole32 combase
  windows.storage kernel.appcore msvcrt user32 gdi32 imm32)
for name in "${beside_names[@]}"; do
  cp "$FILES/marker_dll.dll" "$app/$name.dll"
done
# The control: the same names loaded with the default search from there.
cp "$FILES/dll_search_control.exe" "$app/"
wine_run control-beside "$app/dll_search_control.exe" "${beside_names[@]}"
rm "$app/dll_search_control.exe"
take_marks control-beside
launch beside "$app/Setup_Velmora9_Win64.exe"
wait_next_stage "$STAGING"
take_marks beside
cp "$STAGING/SetupDemo.log" "$OUT/beside.log"

rm -rf "$STAGING"
mkdir "$STAGING"
folder_names=(dwmapi cryptbase shcore propsys profapi version msvcrt)
for name in "${folder_names[@]}"; do
  cp "$FILES/marker_dll.dll" "$STAGING/$name.dll"
done
cp "$FILES/dll_search_control.exe" "$STAGING/"
(cd "$STAGING" && wine_run control-folder "$STAGING/dll_search_control.exe" "${folder_names[@]}")
rm "$STAGING/dll_search_control.exe"
take_marks control-folder
launch folder "$app/Setup_Velmora9_Win64.exe"
wait_next_stage "$STAGING"
take_marks folder
save "$STAGING" staging
for folder in "$STAGING".*; do
  if [[ -d $folder ]]; then save "$folder" "aside-${folder##*.}"; fi
done
