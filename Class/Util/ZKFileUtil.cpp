#include "ZKFileUtil.h"

#include <cstring>
#include <mutex>
#include <string_view>

#include "kv_hash_arithmetic.h"
#include "platform/files/Crypto.h"
#include "platform/files/FileSystem.h"
#include "platform/files/Folder.h"
#include "platform/base/Log.h"
#include "platform/files/Paths.h"
#include "platform/files/PropertyList.h"
#include "platform/files/ReadableFile.h"

namespace fs = plat::fs;

namespace {

std::string_view bytesOf(const plat::Data& d) {
    return {reinterpret_cast<const char*>(d.data()), d.size()};
}

// The marker of the partial copies beside an item: "<name>.partial-<n>".
constexpr const char* kPartialMarker = ".partial-";

// Transactional copies run one at a time, so that the partial copies found beside an item at
// the start of one can only be leftovers of a copy that a crash cut short.
std::mutex& transactionMutex() {
    static std::mutex mutex;
    return mutex;
}

// Removes the partial copies of `name` that an earlier copy left in `folder`.
void removeLeftovers(const fs::Folder& folder, const std::string& name) {
    auto names = folder.list();
    if (!names) return;
    const std::string prefix = name + kPartialMarker;
    for (const std::string& entry : *names) {
        if (entry.compare(0, prefix.size(), prefix) == 0) (void)folder.remove(entry);
    }
}

// The path without trailing "/" (the root itself stays "/"), so that "x.framework/" names the
// folder x.framework and its backup and temporary siblings lie beside it, not inside it.
std::string withoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// Copies a regular file or a whole folder. Anything else (a FIFO, a device, a socket) is
// refused, so a copy never blocks on reading it.
bool copyItem(const std::string& src, const std::string& dst) {
    if (fs::isRegularFile(src)) return static_cast<bool>(fs::copyFile(src, dst));
    if (fs::isDirectory(src)) return static_cast<bool>(fs::copyTree(src, dst));
    return false;
}

}  // namespace

std::string ZKFileUtil::getDocumentDirectory() { return plat::documentsPath(); }

std::string ZKFileUtil::getAbsoluteUrlOnDocumentDirectory(const std::string& name) {
    return plat::joinPath(getDocumentDirectory(), name);
}

std::optional<plat::Dictionary> ZKFileUtil::readFileOfDocumentDirectory(const std::string& name) {
    std::string path = getAbsoluteUrlOnDocumentDirectory(name);
    if (!fs::exists(path)) {
        std::string bundled = plat::joinPath(plat::bundlePath(), name);
        if (fs::exists(bundled)) (void)copyItem(bundled, path);
    }
    auto list = plat::readPropertyList(path);
    if (!list) return std::nullopt;
    const plat::Dictionary* dict = list->asDictionary();
    if (!dict) return std::nullopt;
    return *dict;
}

bool ZKFileUtil::fileExitForAbsoluteFilePath(const std::string& path) { return fs::exists(path); }

void ZKFileUtil::writeToFileOfDocumentDirectory(const plat::Value& object, const std::string& name) {
    std::string path = getAbsoluteUrlOnDocumentDirectory(name);
    if (const plat::Data* data = object.asData()) {
        (void)fs::writeFileAtomic(path, bytesOf(*data));
    } else {
        (void)plat::writePropertyList(path, object);
    }
}

bool ZKFileUtil::writeDataToDocumentDirectory(const plat::Data& data, const std::string& name) {
    return static_cast<bool>(fs::writeFileAtomic(getAbsoluteUrlOnDocumentDirectory(name), bytesOf(data)));
}

std::optional<plat::Data> ZKFileUtil::readDataFromDocumentDirectory(const std::string& name) {
    std::string path = getAbsoluteUrlOnDocumentDirectory(name);
    if (!fs::isRegularFile(path)) return std::nullopt;
    auto data = fs::readFile(path);
    if (!data) return std::nullopt;
    return std::move(data.value());
}

bool ZKFileUtil::removeFileFromDocumentDirectory(const std::string& name) {
    std::string path = getAbsoluteUrlOnDocumentDirectory(name);
    if (!fs::exists(path)) return true;
    return removeFile(path);
}

bool ZKFileUtil::createPathWithAbsoluteFilePath(const std::string& path) {
    if (fs::exists(path)) return true;
    return static_cast<bool>(fs::createDirectories(path));
}

bool ZKFileUtil::createPathWithRelativeToDocFilePath(const std::string& relativePath) {
    return createPathWithAbsoluteFilePath(getAbsoluteUrlOnDocumentDirectory(relativePath));
}

bool ZKFileUtil::removeFile(const std::string& path) {
    if (!fs::exists(path)) return false;
    return static_cast<bool>(fs::removeTree(path));
}

bool ZKFileUtil::copyFileInTrasaction(const std::string& dstArgument, const std::string& srcArgument) {
    if (dstArgument.empty() || srcArgument.empty()) return false;
    const std::string dstPath = withoutTrailingSlash(dstArgument);
    const std::string srcPath = withoutTrailingSlash(srcArgument);
    if (dstPath == "/") return false;
    auto place = fs::Folder::open(plat::parentFolderOf(dstPath));
    auto from = fs::Folder::open(plat::parentFolderOf(srcPath));
    if (!place || !from) return false;
    const std::string name = plat::lastPathPart(dstPath);
    const std::string sourceName = plat::lastPathPart(srcPath);
    std::lock_guard<std::mutex> lock(transactionMutex());
    static unsigned counter = 0;
    const std::string backup = name + ".bak";
    // What a crash left: partial copies go; an old item that only its backup still holds
    // moves back first, so that it is never lost; a backup beside an item that is present is
    // stale and goes now, whether or not this copy gets any further.
    removeLeftovers(*place, name);
    if (place->typeOf(backup) != fs::EntryType::Missing) {
        if (place->typeOf(name) == fs::EntryType::Missing) (void)place->rename(backup, *place, name);
        else (void)place->remove(backup);
    }

    const fs::EntryType sourceType = from->typeOf(sourceName);
    if (sourceType != fs::EntryType::File && sourceType != fs::EntryType::Folder) return false;

    // 1. The new item is made beside the destination, so nothing at the destination changes
    //    until it is complete.
    const std::string partial = name + kPartialMarker + std::to_string(counter++);
    if (!place->copyFrom(*from, sourceName, partial)) {
        (void)place->remove(partial);
        return false;
    }

    // 2. Nothing there yet: the complete copy simply moves in.
    if (place->typeOf(name) == fs::EntryType::Missing) {
        if (place->rename(partial, *place, name)) return true;
        (void)place->remove(partial);
        return false;
    }

    // 3. Swap by renames, keeping the old item at the backup path until the new one is in.
    if (!place->remove(backup) || !place->rename(name, *place, backup)) {
        (void)place->remove(partial);
        return false;
    }
    if (!place->rename(partial, *place, name)) {
        (void)place->remove(partial);
        // The backup is dropped only once the old item is back in place.
        (void)place->rename(backup, *place, name);
        return false;
    }
    (void)place->remove(backup);
    return true;
}

void ZKFileUtil::recordCallMethodLog(const std::string& text) {
    std::string path = getAbsoluteUrlOnDocumentDirectory("callMethodLog");
    if (!fs::exists(path)) {
        plat::platformLog("文件不存在");
        (void)fs::writeFileAtomic(path, "开始了:\r");
    }
    // Appending through the platform: read, add, write back atomically, so a failed write
    // never leaves a half line.
    auto old = fs::readFile(path);
    if (!old || !fs::isRegularFile(path)) {
        plat::platformLog("Open of file for writing failed");
        return;
    }
    std::string content(bytesOf(old.value()));
    content += text;
    content += "\r";
    if (!fs::writeFileAtomic(path, content)) plat::platformLog("Open of file for writing failed");
}

bool ZKFileUtil::verifyHashCodeForFilePath(const std::string& path, const plat::Data& hashCode) {
    auto file = fs::ReadableFile::open(path);  // refuses anything but a regular file
    return file && verifyHashCodeForFile(*file, hashCode);
}

std::optional<plat::Data> ZKFileUtil::hashCodeForFile(fs::ReadableFile& file) {
    auto digest = plat::crypto::md5File(file);
    if (!digest) return std::nullopt;
    const std::string md5Text = plat::crypto::toHex(digest.value());
    plat::Data code(16, 0);
    kv_hash_arithmetic(md5Text.c_str(), code.data());
    return code;
}

bool ZKFileUtil::verifyHashCodeForFile(fs::ReadableFile& file, const plat::Data& hashCode) {
    if (hashCode.size() != 16) return false;
    auto computed = hashCodeForFile(file);
    return computed && *computed == hashCode;
}

bool ZKFileUtil::verifyMD5ForFilePath(const std::string& path, const std::string& md5String) {
    if (!fs::isRegularFile(path)) return false;
    auto digest = plat::crypto::md5File(path);
    if (!digest) return false;
    return plat::crypto::toHex(digest.value()) == md5String;
}
