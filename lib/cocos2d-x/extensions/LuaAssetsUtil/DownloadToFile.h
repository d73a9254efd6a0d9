#pragma once
// One HTTP(S) transfer into a file through the platform's transfer core, under the platform's
// network policy (https only unless plain http is allowed; certificate and host checks;
// redirects bounded and kept to allowed schemes). The body goes to a partial file of its own
// beside the destination (plat::fs::PartialFile), renamed over it only when the transfer
// completed with a 2xx answer and every byte was written; otherwise the partial file is
// removed and whatever was at the destination stays as it was. Two transfers to the same
// destination never share a partial file. A termination request of the process
// (plat::terminationRequested) refuses the transfer or aborts it at once. Runs on the calling
// thread (blocking); call
// plat::net::initCurlOnce() on the main thread before the first transfer.
#include <string>

#include "platform/files/Folder.h"
#include "platform/net/Transfer.h"

namespace hotupdate {

struct DownloadOptions {
    long timeoutMs = 60000;         // the whole transfer
    long connectTimeoutMs = 60000;  // connecting
    long maxRedirects = 0;          // 0: a redirect answer is a failure
    // Body bytes received and expected (0 until known), at least about once a second, on the
    // downloading thread; false aborts the transfer.
    plat::net::Transfer::ProgressHandler progress;
};

struct DownloadOutcome {
    bool ok = false;           // the file at path now holds the complete body
    bool reachedCurl = false;  // false when the address was refused or nothing could be set up
    int curlCode = 0;          // CURLcode of the transfer
    long responseCode = 0;     // the last HTTP status, 0 when no answer arrived
};

// Downloads into `name` beneath `folder`; no part of name is followed as a link.
DownloadOutcome downloadToFile(const std::string& url, const plat::fs::Folder& folder, const std::string& name,
                               const DownloadOptions& options);
// Downloads into the full path: beneath the engine's writable folder it is reached from that
// folder by handle (see above), elsewhere from the path's own folder.
DownloadOutcome downloadToFile(const std::string& url, const std::string& path, const DownloadOptions& options);

// Where a download to `path` lands: the folder holding it, opened as downloadToFile does, and
// the name beneath it. The folder is not open when it cannot be reached.
struct DownloadTarget {
    plat::fs::Folder folder;
    std::string name;
};
DownloadTarget downloadTargetFor(const std::string& path);

}  // namespace hotupdate
