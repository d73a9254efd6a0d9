#include "ZKFileUtil.h"

#include <atomic>
#include <cstring>
#include <string_view>
#include <unistd.h>

#include "kv_hash_arithmetic.h"
#include "platform/Crypto.h"
#include "platform/FileSystem.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"

namespace fs = plat::fs;

namespace {

std::string_view bytesOf(const plat::Data& d) {
    return {reinterpret_cast<const char*>(d.data()), d.size()};
}

// A sibling path that no other copy in this process (or another) uses at the same time.
std::string temporarySibling(const std::string& dst) {
    static std::atomic<unsigned> counter{0};
    return dst + ".partial-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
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
    if (!fs::isDirectory(srcPath) && !fs::isRegularFile(srcPath)) return false;

    // 1. The new item is made beside the destination, so nothing at the destination changes
    //    until it is complete.
    std::string partial = temporarySibling(dstPath);
    if (!copyItem(srcPath, partial)) {
        (void)fs::removeTree(partial);
        return false;
    }

    // 2. Nothing there yet: the complete copy simply moves in.
    if (!fs::exists(dstPath)) {
        if (fs::move(partial, dstPath)) return true;
        (void)fs::removeTree(partial);
        return false;
    }

    // 3. Swap by renames, keeping the old item at the backup path until the new one is in.
    std::string backup = dstPath + ".bak";
    if (fs::exists(backup) && !fs::removeTree(backup)) {
        (void)fs::removeTree(partial);
        return false;
    }
    if (!fs::move(dstPath, backup)) {
        // The old item did not move; anything half-made at the backup path goes.
        if (fs::exists(dstPath)) (void)fs::removeTree(backup);
        (void)fs::removeTree(partial);
        return false;
    }
    if (!fs::move(partial, dstPath)) {
        (void)fs::removeTree(partial);
        if (fs::exists(dstPath)) (void)fs::removeTree(dstPath);
        // The backup is dropped only once the old item is back in place.
        (void)fs::move(backup, dstPath);
        return false;
    }
    (void)fs::removeTree(backup);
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
    if (!fs::isRegularFile(path)) return false;
    auto digest = plat::crypto::md5File(path);
    if (!digest) return false;
    std::string md5Text = plat::crypto::toHex(digest.value());
    std::uint8_t computed[16] = {};
    kv_hash_arithmetic(md5Text.c_str(), computed);
    return hashCode.size() == 16 && std::memcmp(computed, hashCode.data(), 16) == 0;
}

bool ZKFileUtil::verifyMD5ForFilePath(const std::string& path, const std::string& md5String) {
    if (!fs::isRegularFile(path)) return false;
    auto digest = plat::crypto::md5File(path);
    if (!digest) return false;
    return plat::crypto::toHex(digest.value()) == md5String;
}
