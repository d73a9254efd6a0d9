// Draws the sample game's images into a folder: res/sun.png (a yellow disc with a darker rim
// on a transparent ground) and res/crate.png (a brown crate with planks).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/ui/GLSurface.h"

namespace {

using Pixels = std::vector<std::uint8_t>;

// Pixels lie row by row, four bytes apiece. With w = 96, the pixel x = 1, y = 2 starts at byte (2
// * 96 + 1) * 4 = 772. Nothing checks x and y here, so callers must keep them inside the image.
void put(Pixels& p, int w, int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a)
{
    std::uint8_t* px = &p[(static_cast<std::size_t>(y) * w + x) * 4];
    px[0] = r;
    px[1] = g;
    px[2] = b;
    px[3] = a;
}

Pixels sun(int size)
{
    Pixels p(static_cast<std::size_t>(size) * size * 4, 0);
    // For size 96 the centre is 47.5, halfway between two pixels, which keeps the disc symmetric.
    // Yellow then reaches a distance of 43.5 and the rim 47.5; the corners keep their zero alpha.
    const double c = (size - 1) / 2.0;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const double d = std::hypot(x - c, y - c);
            if (d <= c - 4) put(p, size, x, y, 255, 215, 40, 255);
            else if (d <= c) put(p, size, x, y, 230, 140, 20, 255);
        }
    }
    // One ray-like notch so the rotation shows.
    for (int y = static_cast<int>(c) - 2; y <= static_cast<int>(c) + 2; ++y)
        for (int x = static_cast<int>(c); x < size - 6; ++x) put(p, size, x, y, 230, 140, 20, 255);
    return p;
}

Pixels crate(int size)
{
    Pixels p(static_cast<std::size_t>(size) * size * 4, 0);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const bool rim = x < 4 || y < 4 || x >= size - 4 || y >= size - 4;
            // With size 48 the darker rows are 12, 13, 24, 25, 36 and 37; rows 0 and 1 match too,
            // but the rim is tested first.
            const bool plank = (y % 12) < 2;
            if (rim) put(p, size, x, y, 90, 50, 20, 255);
            else if (plank) put(p, size, x, y, 120, 70, 30, 255);
            else put(p, size, x, y, 170, 110, 50, 255);
        }
    }
    return p;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: sample_images OUTPUT_FOLDER\n");
        return 2;
    }
    const std::string out = argv[1];
    auto write = [&out](const char* name, const Pixels& pixels, int size) {
        const plat::Status st = plat::writeRgbaPNG(out + "/" + name, pixels.data(), size, size);
        if (!st) std::fprintf(stderr, "sample_images: %s\n", st.error.c_str());
        return static_cast<bool>(st);
    };
    // A failed first write skips the second image and gives exit code 1.
    return write("sun.png", sun(96), 96) && write("crate.png", crate(48), 48) ? 0 : 1;
}
