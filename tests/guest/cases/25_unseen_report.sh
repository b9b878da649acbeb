# The report where no one could close a box: the launcher started on a
# desktop of a window station that is not visible (made by
# unattended_runner, as a service or a task that runs whether the user is
# logged on or not starts it), with a file where the staging folder would
# be. Its standard error goes to a file of the results; wine traces the
# event it reports (the runner's own standard error).
printf 'not a folder' >"$STAGING"
WINEDEBUG=+eventlog wine_run unseen "$FILES/unattended_runner.exe" --unseen --seconds 120 \
  --stderr "Z:${OUT//\//\\}\\report.txt" "$FILES/demo/Setup_Velmora9_Win64.exe"
save "$STAGING" staging
