// The checked unzip on minizip, reading the archive through an already opened regular file.
#include "platform/files/ZipArchive.h"

#include <unzip.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/files/PartialFile.h"
#include "platform/files/PathSafety.h"

namespace plat {
namespace {

constexpr std::size_t kNameBufferSize = 260;  // 259 characters and the terminating zero
constexpr std::size_t kReadSize = 10240;

// A code of 0 means that the failure carries neither an errno nor a minizip error.
UnzipOutcome failed(UnzipError error, std::string entry, std::string reason, int code = 0) {
    return UnzipOutcome{error, std::move(entry), std::move(reason), code};
}

}  // namespace

// What minizip works on between calls. The address of this object serves as minizip's stream, so
// it must not move while the handle is open; ZipArchive therefore holds it through a pointer.
struct ZipArchive::State {
    fs::ReadableFile file;
    // readAt leaves the descriptor's own position alone, so the stream's position is kept here.
    std::uint64_t position = 0;
    bool streamOpen = false;
    unzFile handle = nullptr;
    bool entryOpen = false;
    std::uint64_t entries = 0;

    // The body runs before the members are destroyed, so minizip is finished with `file` before
    // its descriptor is closed.
    ~State() { close(); }
    void close() {
        // The entry goes first because it belongs to the handle. Clearing the flag and the handle
        // lets close() run again without effect, as open() followed by the destructor needs.
        if (entryOpen) unzCloseCurrentFile(handle);
        entryOpen = false;
        if (handle) unzClose(handle);
        handle = nullptr;
    }

    // minizip's file functions over the open file; the "file name" it is given is this state.
    static voidpf ZCALLBACK openStream(voidpf, const void* name, int mode) {
        auto* self = static_cast<State*>(const_cast<void*>(name));
        // Refuses modes other than reading, and a second stream while one is open, since both
        // would share the one position.
        if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ || self->streamOpen) return nullptr;
        self->streamOpen = true;
        self->position = 0;
        return self;
    }
    static uLong ZCALLBACK readStream(voidpf, voidpf stream, void* buffer, uLong size) {
        auto* self = static_cast<State*>(stream);
        Result<std::size_t> n = self->file.readAt(self->position, buffer, size);
        // A failed read reaches minizip as zero bytes, the same as the end of the file.
        if (!n) return 0;
        self->position += *n;
        return static_cast<uLong>(*n);
    }
    static uLong ZCALLBACK writeStream(voidpf, voidpf, const void*, uLong) { return 0; }
    static ZPOS64_T ZCALLBACK tellStream(voidpf, voidpf stream) { return static_cast<State*>(stream)->position; }
    static long ZCALLBACK seekStream(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
        auto* self = static_cast<State*>(stream);
        std::uint64_t base = 0;
        switch (origin) {
            case ZLIB_FILEFUNC_SEEK_SET: base = 0; break;
            case ZLIB_FILEFUNC_SEEK_CUR: base = self->position; break;
            // Uses the size recorded at opening. In a 1000-byte archive, offset 0 from the end
            // sets the position to 1000, which tellStream then reports.
            case ZLIB_FILEFUNC_SEEK_END: base = self->file.size(); break;
            default: return -1;
        }
        // Refuses an offset whose sum with the base would wrap round. A position past the end is
        // accepted; reads there return nothing.
        if (offset > UINT64_MAX - base) return -1;
        self->position = base + offset;
        return 0;
    }
    static int ZCALLBACK closeStream(voidpf, voidpf stream) {
        static_cast<State*>(stream)->streamOpen = false;
        return 0;
    }
    static int ZCALLBACK errorStream(voidpf, voidpf) { return 0; }

    // Reads the current entry's information and name and checks that the name is safe.
    UnzipOutcome readEntry(unz_file_info64* info, char (&name)[kNameBufferSize]) {
        // minizip does not terminate a name that fills the buffer: the last byte stays zero.
        std::memset(name, 0, sizeof name);
        if (unzGetCurrentFileInfo64(handle, info, name, sizeof name - 1, nullptr, 0, nullptr, 0) != UNZ_OK)
            return failed(UnzipError::EntryInfo, {}, "can not read file info");
        // size_filename is the length the archive gives, which may exceed what was copied. Testing
        // it first keeps the view below inside the buffer: 259 passes, 260 is refused.
        if (info->size_filename >= kNameBufferSize) return failed(UnzipError::UnsafeName, name, "name too long");
        // Built from the given length and not up to the first zero, so that a zero byte inside the
        // name reaches the check.
        const std::string_view view(name, info->size_filename);
        const RelativePathProblem problem = checkRelativePath(view);
        if (problem != RelativePathProblem::None) return failed(UnzipError::UnsafeName, name, describe(problem));
        // extractTo calls back() on the name, which needs at least one character.
        if (view.empty()) return failed(UnzipError::UnsafeName, name, "empty name");
        return {};
    }

    // Reaching the end of the list is not a failure: it is reported through atEnd, and the caller
    // ends its loop.
    UnzipOutcome goToNext(bool* atEnd) {
        const int rc = unzGoToNextFile(handle);
        *atEnd = rc == UNZ_END_OF_LIST_OF_FILE;
        if (rc == UNZ_OK || *atEnd) return {};
        return failed(UnzipError::NextEntry, {}, "can not read next file", rc);
    }

    // Every name, and the sum of the declared sizes, is checked before anything is written.
    UnzipOutcome checkAll(const UnzipOptions& options) {
        unz_file_info64 info;
        char name[kNameBufferSize];
        std::uint64_t total = 0;
        for (std::uint64_t i = 0; i < entries; ++i) {
            if (UnzipOutcome o = readEntry(&info, name); !o.ok()) return o;
            if (options.maxTotalSize) {
                total += info.uncompressed_size;
                // The first test catches a sum that wrapped past 64 bits, which could otherwise
                // look small. With a bound of 100, sizes 60 and 50 are refused at the second
                // entry, when the total is 110.
                if (total < info.uncompressed_size || total > options.maxTotalSize)
                    return failed(UnzipError::TooLarge, {}, "unpacked size exceeds " + std::to_string(options.maxTotalSize) + " bytes");
            }
            bool atEnd = false;
            // There is nothing to move to after the last announced entry.
            if (i + 1 < entries) {
                if (UnzipOutcome o = goToNext(&atEnd); !o.ok()) return o;
            }
            if (atEnd) break;
        }
        // The pass above left minizip at the last entry; extractTo starts its own pass from the
        // first.
        if (unzGoToFirstFile(handle) != UNZ_OK) return failed(UnzipError::EntryInfo, {}, "can not read file info");
        return {};
    }

    // Extracts the current (file) entry as `base` into `folder`.
    UnzipOutcome extractFile(const unz_file_info64& info, const std::string& entry, const fs::Folder& folder,
                             const std::string& base) {
        if (unzOpenCurrentFile(handle) != UNZ_OK) return failed(UnzipError::OpenEntry, entry, "can not open file");
        // The early returns below leave this set, so that State::close() still closes the entry.
        entryOpen = true;
        Result<fs::PartialFile> out = fs::PartialFile::create(folder, base);
        if (!out) return failed(UnzipError::OpenDestination, entry, out.error(), errno ? errno : EIO);
        int readError = 0;
        std::uint64_t total = 0;
        char buffer[kReadSize];
        for (;;) {
            const int n = unzReadCurrentFile(handle, buffer, sizeof buffer);
            if (n < 0) {
                readError = n;
                break;
            }
            if (n == 0) break;
            total += static_cast<std::uint64_t>(n);
            // Tested before the write, so no more than the declared size is written. This makes
            // the bound that checkAll applied to declared sizes hold for the real data too.
            if (total > info.uncompressed_size) {
                readError = UNZ_CRCERROR;
                break;
            }
            if (Status w = out->write(buffer, static_cast<std::size_t>(n)); !w)
                return failed(UnzipError::WriteDestination, entry, w.error, out->errorCode());
        }
        // Cleared before the call, so that State::close() does not close the same entry again,
        // whatever the result.
        entryOpen = false;
        const int closeEntry = unzCloseCurrentFile(handle);
        // An error found while reading is kept; the result of closing counts only when reading
        // went well.
        if (readError == 0) {
            // minizip checks the CRC only once the whole declared length was read; an entry
            // whose data ends early is as corrupt as one with a wrong CRC.
            if (closeEntry != UNZ_OK) readError = closeEntry;
            else if (total != info.uncompressed_size) readError = UNZ_CRCERROR;
        }
        if (readError != 0) return failed(UnzipError::ReadEntry, entry, "can not read zip file", readError);
        // Comes after the length and CRC checks, since this step puts the new file in place.
        if (Status c = out->commit(); !c) return failed(UnzipError::WriteDestination, entry, c.error, out->errorCode());
        return {};
    }
};

ZipArchive::ZipArchive() : state_(std::make_unique<State>()) {}
ZipArchive::~ZipArchive() = default;

UnzipOutcome ZipArchive::open(fs::ReadableFile file) {
    // The old handle reads through state_->file, so it must be closed before that file is
    // replaced.
    state_->close();
    state_->file = std::move(file);
    zlib_filefunc64_def functions{};
    functions.zopen64_file = &State::openStream;
    functions.zread_file = &State::readStream;
    functions.zwrite_file = &State::writeStream;
    functions.ztell64_file = &State::tellStream;
    functions.zseek64_file = &State::seekStream;
    functions.zclose_file = &State::closeStream;
    functions.zerror_file = &State::errorStream;
    functions.opaque = nullptr;
    const std::string shown = state_->file.shownPath();
    if (!state_->file.isOpen()) return failed(UnzipError::OpenArchive, {}, "can not open zip file " + shown);
    // The state is passed where minizip expects a file name; it comes back as `name` in
    // openStream, which returns it as the stream for the other functions.
    state_->handle = unzOpen2_64(state_.get(), &functions);
    if (!state_->handle) return failed(UnzipError::OpenArchive, {}, "can not open zip file " + shown);
    unz_global_info64 global;
    if (unzGetGlobalInfo64(state_->handle, &global) != UNZ_OK)
        return failed(UnzipError::GlobalInfo, {}, "can not read file global info of " + shown);
    state_->entries = global.number_entry;
    return {};
}

std::uint64_t ZipArchive::entryCount() const { return state_->entries; }

UnzipOutcome ZipArchive::extractTo(const fs::Folder& destination, const UnzipOptions& options) {
    State& s = *state_;
    if (!s.handle) return failed(UnzipError::OpenArchive, {}, "no open zip file");
    // A full first pass: a bad name in the last entry stops the extraction before the first one is
    // written.
    if (UnzipOutcome o = s.checkAll(options); !o.ok()) return o;

    unz_file_info64 info;
    char name[kNameBufferSize];
    for (std::uint64_t i = 0; i < s.entries; ++i) {
        // This pass reads the information from the archive again, so the name about to be used is
        // checked again too.
        if (UnzipOutcome o = s.readEntry(&info, name); !o.ok()) return o;
        const std::string entry(name, info.size_filename);
        const bool isFolder = entry.back() == '/';
        const std::size_t slash = entry.rfind('/');
        // "a/b/c.txt" gives the folder "a/b" and the base "c.txt"; "a/b/" is a folder as a whole;
        // "c.txt" has an empty folder part.
        const std::string folderPart =
            isFolder ? entry : (slash == std::string::npos ? std::string() : entry.substr(0, slash));
        Result<fs::Folder> folder = destination.openFolderCreating(folderPart);
        if (!folder) return failed(UnzipError::CreateFolder, folderPart, folder.error());
        // For a folder entry, opening or creating the folder above was all the work.
        if (!isFolder) {
            const std::string base = slash == std::string::npos ? entry : entry.substr(slash + 1);
            if (UnzipOutcome o = s.extractFile(info, entry, *folder, base); !o.ok()) return o;
        }
        bool atEnd = false;
        if (i + 1 < s.entries) {
            if (UnzipOutcome o = s.goToNext(&atEnd); !o.ok()) return o;
        }
        // A list that ends before the announced count ends the extraction without an error.
        if (atEnd) break;
    }
    return {};
}

}  // namespace plat
