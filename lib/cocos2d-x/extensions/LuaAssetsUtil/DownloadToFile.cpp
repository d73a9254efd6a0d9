/*
 * Splits a full path into an open folder and a name beneath it, then runs one blocking transfer
 * whose body goes to a partial file in that folder. The path overload only resolves the target;
 * the folder overload does the work. Until the transfer has run, the outcome keeps its defaults,
 * which is how a caller tells a refused start from a failed transfer.
 */
#include "DownloadToFile.h"

#include "CCFileUtils.h"
#include "platform/files/PartialFile.h"
#include "platform/files/Paths.h"
#include "platform/base/Termination.h"
#include "platform/net/Transfer.h"

namespace hotupdate {

DownloadTarget downloadTargetFor(const std::string& path)
{
    const std::string writable = cocos2d::CCFileUtils::sharedFileUtils()->getWritablePath();
    DownloadTarget target;
    std::string folder;
    // With writable folder "/w/", "/w//upd/a.zip" is cut to "/upd/a.zip" and then to "upd/a.zip".
    if (!writable.empty() && path.compare(0, writable.size(), writable) == 0) {
        folder = writable;
        target.name = path.substr(writable.size());
        target.name.erase(0, target.name.find_first_not_of('/'));  // "/upd" is joined as "upd"
    } else {
        folder = plat::parentFolderOf(path);
        target.name = plat::lastPathPart(path);
    }
    // On failure the folder keeps its default state, so callers test isOpen.
    if (auto opened = plat::fs::Folder::open(folder)) target.folder = std::move(*opened);
    return target;
}

DownloadOutcome downloadToFile(const std::string& url, const std::string& path, const DownloadOptions& options)
{
    const DownloadTarget target = downloadTargetFor(path);
    return downloadToFile(url, target.folder, target.name, options);
}

DownloadOutcome downloadToFile(const std::string& url, const plat::fs::Folder& folder, const std::string& name,
                               const DownloadOptions& options)
{
    DownloadOutcome outcome;
    plat::net::Transfer transfer(url);
    plat::net::TransferLimits limits;
    limits.maxRedirects = options.maxRedirects;
    limits.total = std::chrono::milliseconds(options.timeoutMs);
    limits.connect = std::chrono::milliseconds(options.connectTimeoutMs);
    limits.receiveBufferBytes = 256L * 1024L;  // large writes
    transfer.setLimits(limits);
    // Also where a termination request ends the transfer (libcurl calls it at least once a
    // second, waiting or not).
    transfer.setProgressHandler([&options](std::int64_t received, std::int64_t expected) {
        if (plat::terminationRequested()) return false;
        // Without a progress callback the transfer simply goes on.
        return !options.progress || options.progress(received, expected);
    });
    // Checked before the partial file is created, so a refused transfer leaves nothing to remove.
    if (plat::terminationRequested() || !transfer.prepare()) return outcome;

    plat::Result<plat::fs::PartialFile> file = plat::fs::PartialFile::create(folder, name);
    if (!file) return outcome;
    transfer.writeBodyTo(*file);

    const plat::net::TransferOutcome& result = transfer.perform();
    outcome.reachedCurl = true;
    outcome.curlCode = result.curlCode;
    // A transfer that libcurl reports as failed therefore keeps status 0.
    if (result.curlCode == 0) outcome.responseCode = result.status;

    // Only a complete body replaces the file; anything else leaves it as it was.
    outcome.ok = result.succeeded() && file->commit();
    if (!outcome.ok) file->discard();
    return outcome;
}

}  // namespace hotupdate
