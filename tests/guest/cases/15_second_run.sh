# A second run finds the first run's folder, its Setup.exe left read-only.
# The launcher runs elevated (as wine runs every program) and wine keeps no
# security descriptors, so that folder is never provably the administrators'
# own: it is moved aside as it is, and the run goes on in a folder made anew.
launch first demo
wait_next_stage "$STAGING"
rm "$STAGING/SetupDemo.log"
chmod 444 "$STAGING/Setup.exe"
launch second demo
wait_next_stage "$STAGING"
save "$STAGING" staging
for folder in "$STAGING".*; do
  if [[ -d $folder ]]; then save "$folder" "aside-${folder##*.}"; fi
done
