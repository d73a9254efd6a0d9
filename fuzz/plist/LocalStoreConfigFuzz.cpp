// Arbitrary bytes read as the local store's product file: never a crash, and a file that reads
// gives products with identifiers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/services/LocalStore.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto config = plat::parseLocalStoreConfig(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!config) return 0;
    for (const plat::LocalStoreProduct& p : config->products) {
        if (p.product.productIdentifier.empty()) std::abort();
    }
    return 0;
}
