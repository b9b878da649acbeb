# The product with the demo payload, end to end: staged files, Setup.exe and
# the next stage's log, which it writes once it has run (arguments are
# ignored by the launcher).
launch launcher demo /ignored argument
wait_next_stage "$STAGING"
save "$STAGING" staging
