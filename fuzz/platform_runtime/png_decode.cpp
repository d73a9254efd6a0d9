// Arbitrary bytes decoded as a PNG image: an error result or a well-formed RGBA8 image.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/ui/GLSurface.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto image = plat::decodePNG(data, size);
    if (image) {
        const std::size_t expected = static_cast<std::size_t>(image->width) * image->height * 4;
        if (image->width <= 0 || image->height <= 0 || image->rgba.size() != expected) std::abort();
    } else if (image.error().empty()) {
        std::abort();
    }
    return 0;
}
