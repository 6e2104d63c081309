// Exif blocks written at test time: a TIFF directory of chosen entries in
// either byte order, with the faults a hostile file may carry (a count that
// claims more than the block holds, offsets that point past it or back into
// it, a block cut short), and the block put into a JPEG stream as an APP1
// segment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace support {

constexpr uint16_t EXIF_TAG_ORIENTATION = 0x0112;
constexpr uint16_t EXIF_TYPE_SHORT = 3;
constexpr uint16_t EXIF_TYPE_LONG = 4;

// One 12-byte directory entry. A SHORT with a count of 1 or 2 sits in the
// first bytes of the value field, anything else fills the field as a LONG.
struct ExifEntry {
    uint16_t tag = EXIF_TAG_ORIENTATION;
    uint16_t type = EXIF_TYPE_SHORT;
    uint32_t count = 1;
    uint32_t value = 1;
};

struct ExifBlock {
    bool big_endian = false;
    std::vector<ExifEntry> entries;
    uint32_t first_directory = 8;  // offset from the TIFF header; 8 = right behind it
    int claimed_count = -1;        // the directory's count field; -1 = the number of entries
    uint32_t next_directory = 0;   // the link behind the entries; 0 = none
    size_t cut_to = SIZE_MAX;      // the payload cut to this many bytes
};

// "Exif\0\0" and the TIFF file: the APP1 segment's payload.
std::vector<uint8_t> exif_payload(const ExifBlock& block);
// A block whose first directory holds only the Orientation tag, as a SHORT.
std::vector<uint8_t> orientation_payload(uint32_t value, bool big_endian = false);
ExifBlock exif_with(std::vector<ExifEntry> entries, bool big_endian = false);
// Entries a camera writes around the Orientation: make, model, resolution.
std::vector<ExifEntry> camera_entries(uint32_t orientation);

// Blocks a hostile or careless writer makes: values outside the eight,
// offsets past the block or back into it, a directory linked to itself,
// blocks cut short, counts that claim more than the block holds, 200
// entries, both byte orders. `orientation` is what the first directory
// soundly says, 0 for nothing: the picture as stored.
struct HostileExif {
    const char* name;
    std::vector<uint8_t> payload;
    int orientation;
};
std::vector<HostileExif> hostile_exif_blocks();

// `payload` as an APP1 segment behind SOI and any APP0 segments, in front of
// the others (where cameras write it).
std::vector<uint8_t> with_app1(const std::vector<uint8_t>& jpeg, const std::vector<uint8_t>& payload);

}  // namespace support
