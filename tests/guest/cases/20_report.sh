# The report of an uncaught failure: a read-only Readme.txt in the staging
# folder. The box's texts are read from its window while it waits, then
# Return is pressed on it.
mkdir -p "$STAGING"
printf 'an old read-only Readme' >"$STAGING/Readme.txt"
chmod 444 "$STAGING/Readme.txt"
launch_start launcher demo
answer_report launcher
save "$STAGING" staging
