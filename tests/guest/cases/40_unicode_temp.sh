# The launcher with a temporary folder named outside the code page, set by
# the helper from UTF-16 code units: "Łukasz" and "张伟" each run to the next
# stage; with a file where the staging folder would be under "张伟" the
# helper reads the report's text and closes it.
for which in lukasz zhangwei; do
  wine_run "$which" "$FILES/temp_folder_runner.exe" "$FILES/demo/Setup_Velmora9_Win64.exe" "$which" run
  case $which in lukasz) name=Łukasz ;; zhangwei) name=张伟 ;; esac
  wait_next_stage "$TEMP_UNIX/$name/Inst-Setup_Velmora9_Win64"
  ls -1 "$TEMP_UNIX" >"$OUT/$which.temp"
  save "$TEMP_UNIX/$name" "$which"
  rm -rf "$TEMP_UNIX/$name"
done
wine_run in-place "$FILES/temp_folder_runner.exe" "$FILES/demo/Setup_Velmora9_Win64.exe" zhangwei file-in-place
save "$TEMP_UNIX/张伟" in-place
