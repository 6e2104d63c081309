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

ExifBlock with_entries(std::vector<ExifEntry> entries, bool big_endian = false) {
    ExifBlock block;
    block.big_endian = big_endian;
    block.entries = std::move(entries);
    return block;
}

// Entries a camera writes around the Orientation: make, model, resolution.
std::vector<ExifEntry> camera_entries(uint32_t orientation) {
    return {{0x010F, 2, 6, 0x100}, {0x0110, 2, 8, 0x110}, {support::EXIF_TAG_ORIENTATION, 3, 1, orientation},
            {0x011A, 5, 1, 0x120}, {0x011B, 5, 1, 0x128}, {0x0128, 3, 1, 2}};
}

TEST(ExifOrientation, ReadsEveryValueInBothByteOrders) {
    for (const bool big_endian : {false, true})
        for (uint32_t value = 1; value <= 8; ++value) {
            EXPECT_EQ(read_block(support::orientation_payload(value, big_endian)), static_cast<int>(value))
                << value << (big_endian ? " big-endian" : " little-endian");
            EXPECT_EQ(read_block(support::exif_payload(with_entries(camera_entries(value), big_endian))),
                      static_cast<int>(value))
                << value << " among other entries" << (big_endian ? ", big-endian" : ", little-endian");
        }
}

struct HostileCase {
    const char* name;
    std::vector<uint8_t> payload;
    int expected;  // 0: no sound tag, the picture as stored
};

std::vector<uint8_t> cut(std::vector<uint8_t> payload, size_t length) {
    payload.resize(length);
    return payload;
}

std::vector<HostileCase> hostile_cases() {
    const std::vector<uint8_t> sound = support::orientation_payload(6);
    const size_t entry_end = 6 + 8 + 2 + 12;  // signature, header, count, one entry
    std::vector<HostileCase> cases = {
        {"orientation 0", support::orientation_payload(0), 0},
        {"orientation 9", support::orientation_payload(9), 0},
        {"orientation 65535", support::orientation_payload(65535, true), 0},
        {"orientation 6 as a LONG", support::exif_payload(with_entries({{0x0112, 4, 1, 6}})), 0},
        {"orientation 6 with a count of 2", support::exif_payload(with_entries({{0x0112, 3, 2, 6}})), 0},
        {"the first of two Orientation entries counts",
         support::exif_payload(with_entries({{0x0112, 3, 1, 9}, {0x0112, 3, 1, 6}})), 0},
        {"no Orientation tag", support::exif_payload(with_entries({{0x010F, 2, 6, 0x100}})), 0},
        {"an empty directory", support::exif_payload(with_entries({})), 0},
        {"the directory past the block",
         [] {
             ExifBlock b = with_entries({{0x0112, 3, 1, 6}});
             b.first_directory = 5000;
             return support::exif_payload(b);
         }(),
         0},
        {"the directory at the last byte",
         [] {
             ExifBlock b = with_entries({});
             b.first_directory = 0xFFFFFFFF;
             return support::exif_payload(b);
         }(),
         0},
        {"the directory pointing back into the header",
         [] {
             ExifBlock b = with_entries({{0x0112, 3, 1, 6}});
             b.first_directory = 0;
             return support::exif_payload(b);
         }(),
         0},
        {"a next-directory link back to itself",
         [] {
             ExifBlock b = with_entries({{0x010F, 2, 6, 0x100}});
             b.next_directory = b.first_directory;
             return support::exif_payload(b);
         }(),
         0},
        {"a link back to itself behind a sound tag",
         [] {
             ExifBlock b = with_entries(camera_entries(8), true);
             b.next_directory = b.first_directory;
             return support::exif_payload(b);
         }(),
         8},
        {"cut inside the header", cut(sound, 10), 0},
        {"cut inside the count", cut(sound, 6 + 8 + 1), 0},
        {"cut inside the entry", cut(sound, entry_end - 1), 0},
        {"cut right behind the entry", cut(sound, entry_end), 6},
        {"a count of 65535 in a block of one entry",
         [] {
             ExifBlock b = with_entries({{0x0112, 3, 1, 3}});
             b.claimed_count = 65535;
             return support::exif_payload(b);
         }(),
         3},
        {"no Exif signature (XMP)",
         [] {
             const std::string xmp = "http://ns.adobe.com/xap/1.0/";
             std::vector<uint8_t> p(xmp.begin(), xmp.end());
             p.push_back(0);
             const std::vector<uint8_t> block = support::orientation_payload(6);
             p.insert(p.end(), block.begin(), block.end());
             return p;
         }(),
         0},
        {"a signature without the TIFF header", cut(sound, 6), 0},
        {"no byte order",
         [] {
             std::vector<uint8_t> p = support::orientation_payload(6);
             p[6] = 'I';
             p[7] = 'M';
             return p;
         }(),
         0},
        {"not 42",
         [] {
             std::vector<uint8_t> p = support::orientation_payload(6);
             p[8] = 43;
             return p;
         }(),
         0},
        {"nothing at all", {}, 0},
    };
    // 200 entries, the Orientation the last of them, and 200 entries
    // claimed in a block that holds 199 of them.
    std::vector<ExifEntry> many;
    for (uint16_t tag = 0x0200; many.size() < 199; ++tag) many.push_back({tag, 3, 1, 1});
    many.push_back({0x0112, 3, 1, 7});
    cases.push_back({"200 entries, the Orientation last", support::exif_payload(with_entries(many, true)), 7});
    ExifBlock short_of_one = with_entries(many);
    short_of_one.cut_to = 6 + 8 + 2 + 199 * 12 + 11;
    cases.push_back({"200 entries claimed, 199 whole", support::exif_payload(short_of_one), 0});
    return cases;
}

TEST(ExifOrientation, HostileBlocksGiveThePictureAsStored) {
    for (const HostileCase& c : hostile_cases()) EXPECT_EQ(read_block(c.payload), c.expected) << c.name;
}

// Every cut of a sound block, and every single byte changed to each value
// at the places that steer the reader, stays inside the block (the heap
// copy is exact) and gives 0 or a value 1 to 8.
TEST(ExifOrientation, EveryCutAndByteGivesAValueInRange) {
    const std::vector<uint8_t> sound = support::exif_payload(with_entries(camera_entries(5), true));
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
    keep_exif_blocks(&cinfo);
    jpeg_read_header(&cinfo, TRUE);
    const int orientation = picture_orientation(&cinfo);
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
