#pragma once
// The download benchmark's yardstick: a bare libcurl program doing what the utility's transfer
// does and nothing more: one easy transfer with a 256 KiB receive buffer, the body gathered in
// a 128 KiB buffer and written with write(2) as it fills (as the utility's partial file
// gathers), a progress function called as the utility's is, the file closed at the end. No
// policy, no checks, no partial file renamed into place.
#include <string>

namespace bench {

// Downloads `url` into `path`; false on any error. `progressCalls` counts the progress calls.
bool gatheringDownload(const std::string& url, const std::string& path, long& progressCalls);

}  // namespace bench
