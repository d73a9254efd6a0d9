// chunkpack: makes the game's encrypted script chunks and chunk zips with the build's key.
//   chunkpack encrypt IN OUT
//   chunkpack zip [--plain-entries] [--encrypt-zip] FOLDER OUT.zip
// --key-file PATH reads the key from a file in place of the build setting.
#include <cstdio>
#include <string>
#include <vector>

#include "ChunkPack.h"
#include "platform/files/FileSystem.h"

namespace {

int usage()
{
    std::fprintf(stderr,
                 "usage: chunkpack [--key-file PATH] encrypt IN OUT\n"
                 "       chunkpack [--key-file PATH] zip [--plain-entries] [--encrypt-zip] FOLDER OUT.zip\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    chunkpack::KeyAndSign ks = chunkpack::buildKeyAndSign();
    chunkpack::PackOptions options;
    std::vector<std::string> positional;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--key-file" && i + 1 < args.size()) {
            auto key = plat::fs::readFile(args[++i]);
            if (!key) {
                std::fprintf(stderr, "chunkpack: %s\n", key.error().c_str());
                return 1;
            }
            ks.key.assign(key->begin(), key->end());
            while (!ks.key.empty() && (ks.key.back() == '\n' || ks.key.back() == '\r')) ks.key.pop_back();
        } else if (args[i] == "--plain-entries") {
            options.encryptEntries = false;
        } else if (args[i] == "--encrypt-zip") {
            options.encryptZip = true;
        } else if (!args[i].empty() && args[i][0] == '-') {
            return usage();
        } else {
            positional.push_back(args[i]);
        }
    }
    if (positional.size() != 3) return usage();
    plat::Status status;
    if (positional[0] == "encrypt") {
        status = chunkpack::encryptFile(positional[1], positional[2], ks);
    } else if (positional[0] == "zip") {
        status = chunkpack::packFolder(positional[1], positional[2], ks, options);
    } else {
        return usage();
    }
    if (!status) {
        std::fprintf(stderr, "chunkpack: %s\n", status.error.c_str());
        return 1;
    }
    return 0;
}
