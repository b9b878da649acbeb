# The product with the full-size payload, end to end.
launch launcher full
wait_next_stage "$STAGING"
save "$STAGING" staging
