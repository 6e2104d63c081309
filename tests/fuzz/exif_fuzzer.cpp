// Exif blocks: the APP1 payload from the input, read by the program's
// Orientation reader on an exactly sized copy (the sanitizers see any read
// past it) and compared with a plain model of the same rule here.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "app/exif_orientation.h"
#include "harness.h"

namespace {

// The rule, written for clarity rather than speed: the first directory's
// first Orientation entry, if whole inside the block, a SHORT of count 1
// with a value 1 to 8.
struct Model {
    std::vector<uint8_t> tiff;
    bool big = false;

    std::optional<uint32_t> get(uint64_t at, int bytes) const
    {
        if (at + static_cast<uint64_t>(bytes) > tiff.size()) return std::nullopt;
        uint32_t value = 0;
        for (int i = 0; i < bytes; ++i) {
            const int index = big ? i : bytes - 1 - i;
            value = value << 8 | tiff[static_cast<size_t>(at) + static_cast<size_t>(index)];
        }
        return value;
    }

    int orientation() const
    {
        const auto magic = get(2, 2);
        const auto directory = get(4, 4);
        if (!magic || *magic != 42 || !directory) return 0;
        const auto count = get(*directory, 2);
        if (!count) return 0;
        for (uint32_t i = 0; i < *count; ++i) {
            const uint64_t entry = *directory + 2 + uint64_t{i} * 12;
            if (entry + 12 > tiff.size()) return 0;
            if (*get(entry, 2) != 0x0112) continue;
            const uint32_t value = *get(entry + 8, 2);
            return *get(entry + 2, 2) == 3 && *get(entry + 4, 4) == 1 && value >= 1 && value <= 8
                       ? static_cast<int>(value)
                       : 0;
        }
        return 0;
    }
};

int model_orientation(const uint8_t* data, size_t size)
{
    static const uint8_t signature[] = {'E', 'x', 'i', 'f', 0, 0};
    if (size < sizeof signature + 2 || std::memcmp(data, signature, sizeof signature) != 0) return 0;
    Model model;
    model.tiff.assign(data + sizeof signature, data + size);
    if (model.tiff[0] == 'M' && model.tiff[1] == 'M') model.big = true;
    else if (!(model.tiff[0] == 'I' && model.tiff[1] == 'I')) return 0;
    return model.orientation();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    uint8_t* copy = static_cast<uint8_t*>(std::malloc(size == 0 ? 1 : size));
    if (size > 0) std::memcpy(copy, data, size);
    const int read = exif_block_orientation(size == 0 ? nullptr : copy, size);
    std::free(copy);
    if (read != model_orientation(data, size)) harness::fail("the Orientation reader and its model disagree");
    return 0;
}
