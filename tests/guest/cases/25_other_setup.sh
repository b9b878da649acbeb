# Another program's read-only Setup.exe in the staging folder (the next stage
# with one byte more): not the launcher's expansion, so the report names it
# and nothing is started.
mkdir -p "$STAGING"
cp "$FILES/demo/next_stage.exe" "$STAGING/Setup.exe"
printf '\0' >>"$STAGING/Setup.exe"
chmod 444 "$STAGING/Setup.exe"
launch_start launcher demo
answer_report launcher
sleep 5
save "$STAGING" staging
