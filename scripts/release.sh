#!/usr/bin/env bash
# One command from a launcher description and its payload folder to a
# release: the product built twice and compared, checked with the PE reader,
# signed and time-stamped, verified, with its checksums and build record.
#   scripts/release.sh --description FILE --payload DIR --out DIR
#       [--pkcs12 FILE [--password-file FILE]] [--timestamp URL
#       [--timestamp-ca FILE] [--timestamp-wait SECONDS]]
#       [--host-lzhpack FILE] [--force]
# See the README's "Releasing". Debian's Python has the PE reader.
set -euo pipefail
exec /usr/bin/python3 -B "$(dirname "$0")/release/release.py" "$@"
