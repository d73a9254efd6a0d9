/*
 * Turns Lua scripts into sealed chunks and zip archives, working wholly in memory until the final
 * write. Folder packing gathers the script paths, reads each file, optionally seals it, and hands
 * the named buffers to a zip writer whose minizip callbacks store into a byte vector. The finished
 * archive may then be sealed as a whole with the same key and sign. Errors travel back as results,
 * and the output file is written only after every earlier step has succeeded.
 */
#include "ChunkPack.h"

#include <quellan/BuildSettings.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

#include "LuaChunkCipher.h"
#include "platform/files/FileSystem.h"
#include "zip.h"

namespace chunkpack {
namespace {

// A write-only minizip file interface over a growing byte vector.
struct Sink {
    Bytes bytes;
    // Next byte to write or overwrite; the callbacks keep it at or below bytes.size().
    std::size_t pos = 0;
};

voidpf ZCALLBACK sinkOpen(voidpf opaque, const void*, int)
{
    // The opaque pointer is the Sink set in makeZip, so returning it makes it the stream that the
    // write, tell and seek callbacks receive.
    return opaque;
}

uLong ZCALLBACK sinkRead(voidpf, voidpf, void*, uLong)
{
    return 0;
}

uLong ZCALLBACK sinkWrite(voidpf, voidpf stream, const void* buf, uLong size)
{
    auto* sink = static_cast<Sink*>(stream);
    // Grow only when the write passes the end, because minizip seeks back to fill in an entry's
    // header after its data. With 100 bytes held, 4 bytes written at 14 leave the size at 100,
    // while 4 written at 98 make it 102.
    if (sink->pos + size > sink->bytes.size()) sink->bytes.resize(sink->pos + size);
    std::memcpy(sink->bytes.data() + sink->pos, buf, size);
    sink->pos += size;
    return size;
}

ZPOS64_T ZCALLBACK sinkTell(voidpf, voidpf stream)
{
    return static_cast<Sink*>(stream)->pos;
}

long ZCALLBACK sinkSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    auto* sink = static_cast<Sink*>(stream);
    std::uint64_t base = origin == ZLIB_FILEFUNC_SEEK_SET ? 0
                         : origin == ZLIB_FILEFUNC_SEEK_CUR ? sink->pos
                                                            : sink->bytes.size();
    // Seeking exactly to the end is allowed, but going beyond it is refused, so a later write
    // cannot leave a gap.
    if (base + offset > sink->bytes.size()) return -1;
    sink->pos = static_cast<std::size_t>(base + offset);
    return 0;
}

int ZCALLBACK sinkClose(voidpf, voidpf)
{
    return 0;
}

int ZCALLBACK sinkError(voidpf, voidpf)
{
    return 0;
}

// Paths are built relative to root with '/' on every platform, since moduleNameForPath turns only
// that character into dots.
void collectLuaFiles(const std::string& root, const std::string& relative, std::vector<std::string>* out)
{
    const std::string folder = relative.empty() ? root : root + "/" + relative;
    auto names = plat::fs::list(folder);
    if (!names) return;
    for (const std::string& name : *names) {
        const std::string rel = relative.empty() ? name : relative + "/" + name;
        const std::string full = root + "/" + rel;
        // Directories are tested first, so a folder called "x.lua" is descended into and not
        // listed as a script.
        if (plat::fs::isDirectory(full)) {
            collectLuaFiles(root, rel, out);
        } else if (name.size() > 4 && name.compare(name.size() - 4, 4, ".lua") == 0) {
            out->push_back(rel);
        }
    }
}

}  // namespace

KeyAndSign buildKeyAndSign()
{
    return {QUELLAN_CHUNK_KEY, QUELLAN_CHUNK_SIGN};
}

plat::Result<Bytes> sealChunk(const Bytes& plain, const KeyAndSign& ks)
{
    if (ks.sign.empty()) return plat::Result<Bytes>::failure("no sign set");
    if (plain.empty()) return plat::Result<Bytes>::failure("an empty chunk cannot be encrypted");
    cocos2d::LuaChunkCipher cipher;
    cipher.setKeyAndSign(ks.key.data(), ks.key.size(), ks.sign.data(), ks.sign.size());
    Bytes sealed = cipher.seal(plain.data(), plain.size());
    // The plain input is known to be non-empty here, so an empty result can only mean that the
    // cipher refused it.
    if (sealed.empty()) return plat::Result<Bytes>::failure("chunk too large to encrypt");
    return sealed;
}

plat::Result<Bytes> makeZip(const std::vector<std::pair<std::string, Bytes>>& entries)
{
    Sink sink;
    zlib_filefunc64_def funcs{};
    funcs.zopen64_file = sinkOpen;
    funcs.zread_file = sinkRead;
    funcs.zwrite_file = sinkWrite;
    funcs.ztell64_file = sinkTell;
    funcs.zseek64_file = sinkSeek;
    funcs.zclose_file = sinkClose;
    funcs.zerror_file = sinkError;
    // minizip keeps this pointer, so sink has to outlive the zip handle.
    funcs.opaque = &sink;
    zipFile zip = zipOpen2_64("memory", APPEND_STATUS_CREATE, nullptr, &funcs);
    if (!zip) return plat::Result<Bytes>::failure("cannot start a zip archive");
    for (const auto& [name, bytes] : entries) {
        // Zeroed info carries no file times, so they do not affect the archive.
        zip_fileinfo info{};
        // The chain stops at the first failing call. An empty buffer skips the write but is still
        // opened and closed, giving a zero-length entry.
        if (zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                  Z_BEST_COMPRESSION, bytes.size() >= 0xffffffffu) != ZIP_OK ||
            (!bytes.empty() && zipWriteInFileInZip(zip, bytes.data(), static_cast<unsigned>(bytes.size())) != ZIP_OK) ||
            zipCloseFileInZip(zip) != ZIP_OK) {
            // Closing releases the minizip handle even though the partial archive is dropped.
            zipClose(zip, nullptr);
            return plat::Result<Bytes>::failure("cannot add zip entry " + name);
        }
    }
    // Closing also writes the central directory through the sink, so the bytes are a complete
    // archive only after this succeeds.
    if (zipClose(zip, nullptr) != ZIP_OK) return plat::Result<Bytes>::failure("cannot finish the zip archive");
    sink.bytes.resize(sink.pos);
    return std::move(sink.bytes);
}

std::string moduleNameForPath(const std::string& relativePath)
{
    std::string name = relativePath;
    // The length test leaves a bare ".lua" unchanged, matching the rule in collectLuaFiles.
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".lua") == 0) name.resize(name.size() - 4);
    for (char& c : name) {
        if (c == '/') c = '.';
    }
    return name;
}

plat::Status packFolder(const std::string& folder, const std::string& output, const KeyAndSign& ks,
                        const PackOptions& options)
{
    if (!plat::fs::isDirectory(folder)) return plat::Status::failure("not a folder: " + folder);
    std::vector<std::string> files;
    collectLuaFiles(folder, "", &files);
    std::vector<std::pair<std::string, Bytes>> entries;
    entries.reserve(files.size());
    for (const std::string& rel : files) {
        auto data = plat::fs::readFile(folder + "/" + rel);
        if (!data) return plat::Status::failure(data.error());
        Bytes bytes = std::move(*data);
        if (options.encryptEntries) {
            // Sealing comes before compression, so a reader must inflate an entry first and then
            // decrypt it. An empty script fails the whole pack here, whereas with plain entries it
            // is stored empty.
            auto sealed = sealChunk(bytes, ks);
            if (!sealed) return plat::Status::failure(rel + ": " + sealed.error());
            bytes = std::move(*sealed);
        }
        entries.emplace_back(moduleNameForPath(rel), std::move(bytes));
    }
    auto zip = makeZip(entries);
    if (!zip) return plat::Status::failure(zip.error());
    Bytes out = std::move(*zip);
    if (options.encryptZip) {
        auto sealed = sealChunk(out, ks);
        if (!sealed) return plat::Status::failure(sealed.error());
        out = std::move(*sealed);
    }
    return plat::fs::writeFileAtomic(output, std::string_view(reinterpret_cast<const char*>(out.data()), out.size()));
}

// The input is read and sealed in full before the output is touched, so a failed read or seal
// leaves an existing output file as it was.
plat::Status encryptFile(const std::string& input, const std::string& output, const KeyAndSign& ks)
{
    auto data = plat::fs::readFile(input);
    if (!data) return plat::Status::failure(data.error());
    auto sealed = sealChunk(*data, ks);
    if (!sealed) return plat::Status::failure(input + ": " + sealed.error());
    return plat::fs::writeFileAtomic(output,
                                     std::string_view(reinterpret_cast<const char*>(sealed->data()), sealed->size()));
}

}  // namespace chunkpack
