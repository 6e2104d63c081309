// The Exif block writer of the tests.
#include "support/exif_block.h"

#include <gtest/gtest.h>

#include "support/jpeg_edit.h"

namespace support {

namespace {

struct Writer {
    bool big_endian;
    std::vector<uint8_t> bytes;

    void u16(uint32_t value)
    {
        const uint8_t high = static_cast<uint8_t>(value >> 8), low = static_cast<uint8_t>(value);
        bytes.push_back(big_endian ? high : low);
        bytes.push_back(big_endian ? low : high);
    }
    void u32(uint32_t value)
    {
        if (big_endian) {
            u16(value >> 16);
            u16(value & 0xFFFF);
        } else {
            u16(value & 0xFFFF);
            u16(value >> 16);
        }
    }
};

}  // namespace

std::vector<uint8_t> exif_payload(const ExifBlock& block)
{
    Writer tiff{block.big_endian, {}};
    tiff.bytes = {block.big_endian ? uint8_t{'M'} : uint8_t{'I'}, block.big_endian ? uint8_t{'M'} : uint8_t{'I'}};
    tiff.u16(42);
    tiff.u32(block.first_directory);
    // The directory goes where the header says when that lies behind it;
    // an offset pointing back into the header, or past the block, gets no
    // directory of its own there, and the entries follow the header.
    if (block.first_directory >= 8 && block.first_directory < 4096) tiff.bytes.resize(block.first_directory, 0);
    tiff.u16(block.claimed_count >= 0 ? static_cast<uint32_t>(block.claimed_count)
                                      : static_cast<uint32_t>(block.entries.size()));
    for (const ExifEntry& e : block.entries) {
        tiff.u16(e.tag);
        tiff.u16(e.type);
        tiff.u32(e.count);
        if (e.type == EXIF_TYPE_SHORT && e.count <= 2) {
            tiff.u16(e.value & 0xFFFF);
            tiff.u16(e.value >> 16);
        } else {
            tiff.u32(e.value);
        }
    }
    tiff.u32(block.next_directory);
    std::vector<uint8_t> payload = {'E', 'x', 'i', 'f', 0, 0};
    payload.insert(payload.end(), tiff.bytes.begin(), tiff.bytes.end());
    if (block.cut_to < payload.size()) payload.resize(block.cut_to);
    return payload;
}

std::vector<uint8_t> orientation_payload(uint32_t value, bool big_endian)
{
    ExifBlock block;
    block.big_endian = big_endian;
    block.entries = {ExifEntry{EXIF_TAG_ORIENTATION, EXIF_TYPE_SHORT, 1, value}};
    return exif_payload(block);
}

std::vector<uint8_t> with_app1(const std::vector<uint8_t>& jpeg, const std::vector<uint8_t>& payload)
{
    EXPECT_LE(payload.size() + 2, 0xFFFFu) << "an APP1 payload longer than a segment";
    size_t at = 2;
    for (const Segment& s : header_segments(jpeg)) {
        if (s.code != 0xE0) break;
        at = s.end;
    }
    const size_t length = payload.size() + 2;
    std::vector<uint8_t> segment = {0xFF, 0xE1, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
    segment.insert(segment.end(), payload.begin(), payload.end());
    std::vector<uint8_t> out(jpeg.begin(), jpeg.begin() + static_cast<long>(at));
    out.insert(out.end(), segment.begin(), segment.end());
    out.insert(out.end(), jpeg.begin() + static_cast<long>(at), jpeg.end());
    return out;
}

}  // namespace support
