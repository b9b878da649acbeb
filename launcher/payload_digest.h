// The check of every payload row against the digest that the build puts into
// a launcher whose description asks for it ("check_payload": true): a
// download, copy or medium that changed a byte of the launcher is reported
// before the damaged row is staged, instead of being staged unseen.
//
// The digest is resource PAYLOAD of type DIGEST, little-endian throughout:
//   "CRC1"                        4 bytes
//   count of rows                 4 bytes, the manifest's count
//   for each row, in order:       its size and its CRC-32, 4 bytes each
//   names                         for each row its resource name and file
//                                 name, then the next stage's container and
//                                 program, each UTF-8 and ended by a zero
//                                 byte (for the product's listing; the
//                                 launcher does not read them)
//   CRC-32 of all bytes before    4 bytes
// payload/payload_digest.py writes it and reads it back.
#pragma once

#include <cstddef>

#include "platform/platform.h"

namespace launcher {

constexpr const char kPayloadDigestType[] = "DIGEST";
constexpr const char kPayloadDigestName[] = "PAYLOAD";

// "Die Datei <name> im Installationsprogramm ist beschädigt. ...": the
// launcher's own file is damaged (or its digest is) and should be
// downloaded again.
class EPayloadDamaged : public platform::Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const override { return "EPayloadDamaged"; }
};

// As ExtractResourceToFile for row index of the manifest (from 0), with the
// row's bytes checked against the digest on their way: those written to the
// temporary file before it takes the name path, or those of a file already
// at path that holds the resource's bytes. Raises EPayloadDamaged naming the
// row when the resource's size or CRC-32 is not the digest's (the temporary
// file removed, the file at path left as it was), or naming the digest when
// that is missing, cut short, for another count of rows or not its own
// CRC-32 (nothing touched); otherwise what ExtractResourceToFile raises.
void ExtractCheckedRowToFile(platform::Platform& host, std::size_t index,
                             const platform::Path& path);

}  // namespace launcher
