/*
 * Unpacks a zip in one pass over one minizip handle, whose current entry is the state the steps
 * share. For each entry the name is read, its folders are made, its data is copied out, and the
 * handle moves on. One flag carries success and ends the loop once cleared.
 */
#include "BareExtract.h"

#include <sys/stat.h>
#include <unzip.h>

#include <cstdio>

namespace bench {
namespace {

// mkdir -p of the folders in `path` up to its last "/".
void makeParents(const std::string& path)
{
    // The search starts at 1 so that a leading "/" gives no empty path: "/a/b/c" makes "/a", then
    // "/a/b".
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        ::mkdir(path.substr(0, slash).c_str(), 0777);
    }
}

}  // namespace

constexpr std::size_t kWriteBuffer = 128 * 1024;  // as the extraction's partial files gather their writes

bool bareExtract(const std::string& zipPath, const std::string& destRoot)
{
    unzFile zip = unzOpen64(zipPath.c_str());
    if (!zip) return false;
    bool ok = unzGoToFirstFile(zip) == UNZ_OK;
    char name[260];
    char buffer[10240];
    while (ok) {
        unz_file_info64 info;
        if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) {
            ok = false;
            break;
        }
        const std::string destination = destRoot + name;
        makeParents(destination);
        // A name ending in "/" is a folder, already made by makeParents.
        if (destination.back() != '/') {
            std::FILE* out = nullptr;
            if (unzOpenCurrentFile(zip) != UNZ_OK || !(out = std::fopen(destination.c_str(), "wb"))) {
                ok = false;
                break;
            }
            std::setvbuf(out, nullptr, _IOFBF, kWriteBuffer);
            int n;
            while ((n = unzReadCurrentFile(zip, buffer, sizeof buffer)) > 0) {
                if (std::fwrite(buffer, 1, static_cast<std::size_t>(n), out) != static_cast<std::size_t>(n)) n = -1;
            }
            // fclose comes first so that the file is closed even when n is negative, a read error.
            ok = std::fclose(out) == 0 && n == 0 && unzCloseCurrentFile(zip) == UNZ_OK;
        }
        const int next = unzGoToNextFile(zip);
        if (next == UNZ_END_OF_LIST_OF_FILE) break;
        ok = ok && next == UNZ_OK;
    }
    unzClose(zip);
    return ok;
}

}  // namespace bench
