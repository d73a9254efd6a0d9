#pragma once
// The unzip benchmark's yardstick: a bare extractor over minizip, written the plain way.
#include <string>

namespace bench {

// Extracts every entry of the zip at `zipPath` under `destRoot` (which ends with "/"),
// making folders as needed: each file opened with fopen "wb" with a 128 KiB stdio buffer (the
// extraction's partial files gather their writes in as much) and copied in reads of up to
// 10240 bytes, the extraction's own read size. No name checks, no temporary files, no CRC
// re-check beyond minizip's own. False on any error.
bool bareExtract(const std::string& zipPath, const std::string& destRoot);

}  // namespace bench
