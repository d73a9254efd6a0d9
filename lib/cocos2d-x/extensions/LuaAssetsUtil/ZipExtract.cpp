/*
 * Unpacks a zip archive into a folder and turns each kind of failure into log lines. The path
 * overload opens the archive and the destination, then hands both to the other overload, which
 * opens the zip structure and extracts it. Both stop at the first failure, and logFailure picks
 * the message from the outcome's error. The script console mostly gets a short text, while the
 * engine log also names the archive or entry where one is known.
 */
#include "ZipExtract.h"

#include "CCCommon.h"
#include "platform/base/Log.h"
#include "platform/files/ZipArchive.h"

using cocos2d::CCLog;

namespace hotupdate {
namespace {

void logOpenFailure(const std::string& zipPath)
{
    plat::logf(plat::LogChannel::Script, "can not open downloaded zip file");
    CCLog("can not open downloaded zip file %s", zipPath.c_str());
}

void logFailure(const plat::UnzipOutcome& o, const std::string& zipPath, const std::string& destRoot)
{
    // Joined without a separator, so destRoot must end in "/": "/w/" and "res/a.png" give
    // "/w/res/a.png". Only the two destination messages use it.
    const std::string destination = destRoot + o.entry;
    switch (o.error) {
        case plat::UnzipError::None:
            break;
        case plat::UnzipError::OpenArchive:
            logOpenFailure(zipPath);
            break;
        case plat::UnzipError::GlobalInfo:
            plat::logf(plat::LogChannel::Script, "can not read file global info");
            CCLog("can not read file global info of %s", zipPath.c_str());
            break;
        case plat::UnzipError::EntryInfo:
            plat::logf(plat::LogChannel::Script, "can not read file info");
            CCLog("can not read file info");
            break;
        // The script console gets only the reason; the entry's name goes to the engine log.
        case plat::UnzipError::UnsafeName:
            plat::logf(plat::LogChannel::Script, "unsafe file name in zip file: %s", o.reason.c_str());
            CCLog("unsafe file name %s in zip file %s: %s", o.entry.c_str(), zipPath.c_str(), o.reason.c_str());
            break;
        case plat::UnzipError::TooLarge:
            plat::logf(plat::LogChannel::Script, "zip file too large");
            CCLog("zip file %s too large: %s", zipPath.c_str(), o.reason.c_str());
            break;
        case plat::UnzipError::CreateFolder:
            plat::logf(plat::LogChannel::Script, "can not create directory");
            CCLog("can not create directory %s", o.entry.c_str());
            break;
        case plat::UnzipError::OpenEntry:
            plat::logf(plat::LogChannel::Script, "can not open file");
            CCLog("can not open file %s", o.entry.c_str());
            break;
        case plat::UnzipError::OpenDestination:
            plat::logf(plat::LogChannel::Script, "can not open destination file: %s, %d", destination.c_str(), o.code);
            CCLog("can not open destination file %s", destination.c_str());
            break;
        case plat::UnzipError::ReadEntry:
            plat::logf(plat::LogChannel::Script, "can not read zip file: %d", o.code);
            CCLog("can not read zip file %s, error code is %d", o.entry.c_str(), o.code);
            break;
        case plat::UnzipError::WriteDestination:
            plat::logf(plat::LogChannel::Script, "can not write destination file: %s, %d", destination.c_str(), o.code);
            CCLog("can not write destination file %s", destination.c_str());
            break;
        case plat::UnzipError::NextEntry:
            plat::logf(plat::LogChannel::Script, "can not read next file");
            CCLog("can not read next file");
            break;
    }
}

}  // namespace

bool extractZip(plat::Result<plat::fs::ReadableFile> zip, const std::string& zipPath,
                const plat::fs::Folder& destination, const std::string& destRoot)
{
    // A failed result is accepted here so that callers can pass on what opening the archive
    // returned without checking it.
    if (!zip) {
        logOpenFailure(zipPath);
        return false;
    }
    plat::ZipArchive archive;
    // The open file moves into the archive object, so zip must not be read after this.
    plat::UnzipOutcome outcome = archive.open(std::move(*zip));
    if (!outcome.ok()) {
        logFailure(outcome, zipPath, destRoot);
        return false;
    }
    // Logged only once the archive has opened; a start line without its end line means that
    // extraction failed, and a failure message follows it.
    plat::logf(plat::LogChannel::Script, "start uncompressing");
    CCLog("start uncompressing");
    outcome = archive.extractTo(destination);
    if (!outcome.ok()) {
        logFailure(outcome, zipPath, destRoot);
        return false;
    }
    plat::logf(plat::LogChannel::Script, "end uncompressing");
    CCLog("end uncompressing");
    return true;
}

bool extractZip(const std::string& zipPath, const std::string& destRoot)
{
    plat::Result<plat::fs::ReadableFile> zip = plat::fs::ReadableFile::open(zipPath);
    // Checked before the destination is opened, so when both are unusable the log names the
    // archive.
    if (!zip) {
        logOpenFailure(zipPath);
        return false;
    }
    plat::Result<plat::fs::Folder> destination = plat::fs::Folder::open(destRoot);
    if (!destination) {
        plat::logf(plat::LogChannel::Script, "can not create directory");
        CCLog("can not create directory %s", destRoot.c_str());
        return false;
    }
    // The destination handle stays owned here and remains open until the extraction returns.
    return extractZip(std::move(zip), zipPath, *destination, destRoot);
}

}  // namespace hotupdate
