# A read-only Setup.exe of an earlier run (the same next stage) in the
# staging folder: it cannot be replaced, and is opened as it is.
mkdir -p "$STAGING"
cp "$FILES/demo/next_stage.exe" "$STAGING/Setup.exe"
chmod 444 "$STAGING/Setup.exe"
launch launcher demo
wait_next_stage "$STAGING"
save "$STAGING" staging
