// The sample store's readers of outside input: arbitrary bytes as a request packet answered
// with fixed answers, and as the text of an answers file.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>

#include "SampleStore.h"
#include "StorePackets.h"
#include "TempFolder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static TempFolder* folder = new TempFolder("fuzz-sample-store");  // kept for the whole run
    static store::SampleStore& shop = [] () -> store::SampleStore& {
        std::ofstream(folder->path() + "/answers.conf") << "game_status = 3\ncomponent_status = 0\ncomponent_version = 1.7.0\n";
        std::ofstream(folder->path() + "/component.zip") << "archive";
        return *new store::SampleStore(folder->path() + "/answers.conf", folder->path(), "https://127.0.0.1:1");
    }();

    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    store::requestCommand(bytes);
    shop.answer(bytes);
    std::string error;
    store::parseAnswers(bytes, &error);
    store::isServedName(bytes);
    return 0;
}
