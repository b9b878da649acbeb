#!/usr/bin/env bash
# One command from a launcher description and its payload folder to a
# release: the product built twice and compared, checked with the PE reader,
# signed (a PKCS#12 file, or a key on a token through PKCS#11) and
# time-stamped, verified, with its checksums and build record.
#   scripts/release.sh --description FILE --payload DIR --out DIR [--force]
#       [--pkcs12 FILE [--password-file FILE]
#        | --pkcs11-module LIB --pkcs11-key URI --certificate FILE [--pin-file FILE]]
#       [--timestamp URL [--timestamp-ca FILE] [--timestamp-wait SECONDS]]
#       [--check] [--jobs N] [--host-lzhpack FILE]
# scripts/release.sh --help says what each option does and the exit codes;
# see docs/vendor-guide.md, "Releasing". Debian's Python has the PE reader.
set -euo pipefail
exec /usr/bin/python3 -B "$(dirname "$0")/release/release.py" "$@"
