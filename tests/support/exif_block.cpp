// The Exif block writer of the tests.
#include "support/exif_block.h"

#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "support/jpeg_edit.h"

namespace support {

namespace {

// Builds Exif blocks byte by byte, sound ones and damaged ones, and puts them into JPEG files. The
// writer appends numbers in the block's byte order, and exif_payload uses it to lay out the
// signature, the TIFF header, one directory and the link to the next. The other builders fill in
// an ExifBlock and pass it through there, and the damaged cases come from false header fields,
// from cuts or from bytes changed afterwards.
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

std::vector<uint8_t> cut(std::vector<uint8_t> payload, size_t length)
{
    payload.resize(length);
    return payload;
}

}  // namespace

// Writes the fields as given, without checking that they agree, so that a test can claim a false
// offset or count.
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
    // A claimed count of 0 or more replaces the true number of entries; a negative one leaves the
    // true number.
    tiff.u16(block.claimed_count >= 0 ? static_cast<uint32_t>(block.claimed_count)
                                      : static_cast<uint32_t>(block.entries.size()));
    for (const ExifEntry& e : block.entries) {
        tiff.u16(e.tag);
        tiff.u16(e.type);
        tiff.u32(e.count);
        // Short values sit at the front of the four-byte field, each in the block's byte order. A
        // big-endian 6 has to be 00 06 00 00; written as one 32-bit number it would be 00 00 00 06
        // and read as 0.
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
    // The cut comes last and counts from the start of the payload, the six signature bytes
    // included.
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

ExifBlock exif_with(std::vector<ExifEntry> entries, bool big_endian)
{
    ExifBlock block;
    block.big_endian = big_endian;
    block.entries = std::move(entries);
    return block;
}

// The Orientation is third among six entries, so a reader has to step over others to reach it. The
// text and rational entries hold offsets such as 0x100, which lie past the end of this short
// block: there is no data behind them.
std::vector<ExifEntry> camera_entries(uint32_t orientation)
{
    return {{0x010F, 2, 6, 0x100}, {0x0110, 2, 8, 0x110}, {EXIF_TAG_ORIENTATION, 3, 1, orientation},
            {0x011A, 5, 1, 0x120}, {0x011B, 5, 1, 0x128}, {0x0128, 3, 1, 2}};
}

// Each case pairs a payload with the orientation expected from it, 0 where none is to be found.
std::vector<HostileExif> hostile_exif_blocks()
{
    const std::vector<uint8_t> sound = orientation_payload(6);
    // This is 28. A cut there takes away only the link to the next directory, and the 6 still
    // counts; a cut at 27 takes the entry's last byte, and it does not.
    const size_t entry_end = 6 + 8 + 2 + 12;  // signature, header, count, one entry
    std::vector<HostileExif> cases = {
        {"orientation 0", orientation_payload(0), 0},
        {"orientation 9", orientation_payload(9), 0},
        {"orientation 65535", orientation_payload(65535, true), 0},
        {"orientation 6 as a LONG", exif_payload(exif_with({{0x0112, 4, 1, 6}})), 0},
        {"orientation 6 with a count of 2", exif_payload(exif_with({{0x0112, 3, 2, 6}})), 0},
        {"the first of two Orientation entries counts", exif_payload(exif_with({{0x0112, 3, 1, 9}, {0x0112, 3, 1, 6}})),
         0},
        {"no Orientation tag", exif_payload(exif_with({{0x010F, 2, 6, 0x100}})), 0},
        {"an empty directory", exif_payload(exif_with({})), 0},
        {"the directory past the block",
         [] {
             // The entry still follows the header directly, so a reader that ignored the offset
             // would find the 6.
             ExifBlock b = exif_with({{0x0112, 3, 1, 6}});
             b.first_directory = 5000;
             return exif_payload(b);
         }(),
         0},
        {"the directory at the last byte",
         [] {
             // The largest 32-bit offset: adding the two bytes of the count to it in 32 bits would
             // wrap round to 1 and seem to lie inside the block.
             ExifBlock b = exif_with({});
             b.first_directory = 0xFFFFFFFF;
             return exif_payload(b);
         }(),
         0},
        {"the directory pointing back into the header",
         [] {
             ExifBlock b = exif_with({{0x0112, 3, 1, 6}});
             b.first_directory = 0;
             return exif_payload(b);
         }(),
         0},
        {"a next-directory link back to itself",
         [] {
             ExifBlock b = exif_with({{0x010F, 2, 6, 0x100}});
             b.next_directory = b.first_directory;
             return exif_payload(b);
         }(),
         0},
        {"a link back to itself behind a sound tag",
         [] {
             ExifBlock b = exif_with(camera_entries(8), true);
             b.next_directory = b.first_directory;
             return exif_payload(b);
         }(),
         8},
        {"cut inside the header", cut(sound, 10), 0},
        {"cut inside the count", cut(sound, 6 + 8 + 1), 0},
        {"cut inside the entry", cut(sound, entry_end - 1), 0},
        {"cut right behind the entry", cut(sound, entry_end), 6},
        {"a count of 65535 in a block of one entry",
         [] {
             // The one entry present is whole and comes first, so its value counts in spite of the
             // false count.
             ExifBlock b = exif_with({{0x0112, 3, 1, 3}});
             b.claimed_count = 65535;
             return exif_payload(b);
         }(),
         3},
        {"no Exif signature (XMP)",
         [] {
             // A complete Exif payload with orientation 6 follows the foreign signature, so the
             // case fails if the reader searches for the signature beyond the start of the
             // segment.
             const std::string xmp = "http://ns.adobe.com/xap/1.0/";
             std::vector<uint8_t> p(xmp.begin(), xmp.end());
             p.push_back(0);
             const std::vector<uint8_t> block = orientation_payload(6);
             p.insert(p.end(), block.begin(), block.end());
             return p;
         }(),
         0},
        {"a signature without the TIFF header", cut(sound, 6), 0},
        {"no byte order",
         [] {
             std::vector<uint8_t> p = orientation_payload(6);
             // The signature takes bytes 0 to 5, so 6 and 7 are the byte order mark, here neither
             // "II" nor "MM".
             p[6] = 'I';
             p[7] = 'M';
             return p;
         }(),
         0},
        {"not 42",
         [] {
             std::vector<uint8_t> p = orientation_payload(6);
             p[8] = 43;
             return p;
         }(),
         0},
        {"nothing at all", {}, 0},
    };
    // 200 entries, the Orientation the last of them, and 200 entries
    // claimed in a block that holds 199 of them.
    std::vector<ExifEntry> many;
    // The filler tags run from 0x0200 to 0x02C6 and never meet 0x0112. The Orientation behind them
    // is out of tag order, so a reader that stops at the first higher tag misses it.
    for (uint16_t tag = 0x0200; many.size() < 199; ++tag) many.push_back({tag, 3, 1, 1});
    many.push_back({0x0112, 3, 1, 7});
    cases.push_back({"200 entries, the Orientation last", exif_payload(exif_with(many, true)), 7});
    ExifBlock short_of_one = exif_with(many);
    // One byte short of the end of the 200th entry, which is the Orientation.
    short_of_one.cut_to = 6 + 8 + 2 + 199 * 12 + 11;
    cases.push_back({"200 entries claimed, 199 whole", exif_payload(short_of_one), 0});
    return cases;
}

// Inserts the segment behind the start marker and any APP0 segments that directly follow it, and
// leaves the other bytes as they were.
std::vector<uint8_t> with_app1(const std::vector<uint8_t>& jpeg, const std::vector<uint8_t>& payload)
{
    EXPECT_LE(payload.size() + 2, 0xFFFFu) << "an APP1 payload longer than a segment";
    size_t at = 2;
    for (const Segment& s : header_segments(jpeg)) {
        if (s.code != 0xE0) break;
        at = s.end;
    }
    // The length field counts its own two bytes and is big-endian whatever the order inside the
    // block: a payload of 32 bytes gives 00 22.
    const size_t length = payload.size() + 2;
    std::vector<uint8_t> segment = {0xFF, 0xE1, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
    segment.insert(segment.end(), payload.begin(), payload.end());
    std::vector<uint8_t> out(jpeg.begin(), jpeg.begin() + static_cast<long>(at));
    out.insert(out.end(), segment.begin(), segment.end());
    out.insert(out.end(), jpeg.begin() + static_cast<long>(at), jpeg.end());
    return out;
}

}  // namespace support
