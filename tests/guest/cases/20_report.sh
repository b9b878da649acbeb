# The report of an uncaught failure: a file where the staging folder would
# be. The box's texts are read from its window while it waits, then Return is
# pressed on it.
printf 'not a folder' >"$STAGING"
ls -1A "$TEMP_UNIX" >"$OUT/temp-before"
launch_start launcher demo
answer_report launcher
ls -1A "$TEMP_UNIX" >"$OUT/temp-after"
save "$STAGING" staging
