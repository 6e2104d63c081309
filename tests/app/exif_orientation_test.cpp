// The Exif Orientation reader: sound blocks in both byte orders, hostile
// blocks that must cost bounded work and give the picture as stored, and
// the choice among several APP1 segments of a real stream.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/exif_orientation.h"
#include "support/exif_block.h"
#include "support/jpeg_edit.h"
#include "support/pictures.h"

namespace {

using support::ExifBlock;
using support::ExifEntry;

// The reader on an exactly sized heap copy, so that AddressSanitizer sees a
// read one byte past the block.
int read_block(const std::vector<uint8_t>& payload) {
    uint8_t* copy = static_cast<uint8_t*>(std::malloc(payload.empty() ? 1 : payload.size()));
    if (!payload.empty()) std::memcpy(copy, payload.data(), payload.size());
    const int orientation = exif_block_orientation(payload.empty() ? nullptr : copy, payload.size());
    std::free(copy);
    return orientation;
}

using support::camera_entries;
using support::exif_with;

TEST(ExifOrientation, ReadsEveryValueInBothByteOrders) {
    for (const bool big_endian : {false, true})
        for (uint32_t value = 1; value <= 8; ++value) {
            EXPECT_EQ(read_block(support::orientation_payload(value, big_endian)), static_cast<int>(value))
                << value << (big_endian ? " big-endian" : " little-endian");
            EXPECT_EQ(read_block(support::exif_payload(exif_with(camera_entries(value), big_endian))),
                      static_cast<int>(value))
                << value << " among other entries" << (big_endian ? ", big-endian" : ", little-endian");
        }
}

TEST(ExifOrientation, HostileBlocksGiveThePictureAsStored) {
    for (const support::HostileExif& c : support::hostile_exif_blocks())
        EXPECT_EQ(read_block(c.payload), c.orientation) << c.name;
}

std::vector<uint8_t> cut(std::vector<uint8_t> payload, size_t length) {
    payload.resize(length);
    return payload;
}

// Every cut of a sound block, and every single byte changed to each value
// at the places that steer the reader, stays inside the block (the heap
// copy is exact) and gives 0 or a value 1 to 8.
TEST(ExifOrientation, EveryCutAndByteGivesAValueInRange) {
    const std::vector<uint8_t> sound = support::exif_payload(exif_with(camera_entries(5), true));
    for (size_t length = 0; length <= sound.size(); ++length) {
        const int o = read_block(cut(sound, length));
        EXPECT_TRUE(o >= 0 && o <= 8) << "cut to " << length;
    }
    for (size_t at = 6; at < 6 + 8 + 2 + 3 * 12; ++at)
        for (int value = 0; value < 256; ++value) {
            std::vector<uint8_t> changed = sound;
            changed[at] = static_cast<uint8_t>(value);
            const int o = read_block(changed);
            ASSERT_TRUE(o >= 0 && o <= 8) << "byte " << at << " = " << value;
        }
}

// The orientation the reader finds in a whole stream, read through the
// library as the program reads it.
int stream_orientation(const std::vector<uint8_t>& jpeg) {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    look_for_orientation(&cinfo);
    jpeg_read_header(&cinfo, TRUE);
    const int orientation = picture_orientation();
    jpeg_destroy_decompress(&cinfo);
    return orientation;
}

TEST(PictureOrientation, TakesTheFirstSoundTagAmongTheApp1Segments) {
    const std::vector<uint8_t> plain = support::encode_jpeg(support::make_photo(32, 16));
    std::vector<uint8_t> xmp = {'h', 't', 't', 'p', ':', '/', '/', 0};
    struct Case {
        const char* name;
        std::vector<std::vector<uint8_t>> blocks;  // in file order
        int expected;
    };
    const Case cases[] = {
        {"no APP1", {}, 1},
        {"one block", {support::orientation_payload(6)}, 6},
        {"XMP, then Exif", {xmp, support::orientation_payload(8, true)}, 8},
        {"Exif 5, then Exif 7", {support::orientation_payload(5), support::orientation_payload(7)}, 5},
        {"Exif 9, then Exif 3", {support::orientation_payload(9), support::orientation_payload(3)}, 3},
        {"Exif 0 alone", {support::orientation_payload(0)}, 1},
        {"a block of the longest length",
         {[] {
             std::vector<uint8_t> big = support::orientation_payload(2);
             big.resize(65533, 0xFF);
             return big;
         }()},
         2},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> jpeg = plain;
        // Each block in front of the later ones: insert in reverse order.
        for (auto block = c.blocks.rbegin(); block != c.blocks.rend(); ++block) jpeg = support::with_app1(jpeg, *block);
        EXPECT_EQ(stream_orientation(jpeg), c.expected) << c.name;
    }
}

}  // namespace
