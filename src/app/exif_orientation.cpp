// The Exif Orientation tag. An Exif block is "Exif\0\0" and a TIFF file: a
// byte-order mark, the number 42, and the offset of the first image
// directory, a count of 12-byte entries (tag, type, count, value). The
// Orientation of the picture itself is in that first directory; the reader
// follows no offset beyond it (the next directory is the thumbnail's, the
// sub-directories hold nothing it needs), so a hostile block costs at most
// one pass over its own bytes and cannot lead it round in a loop.
#include "app/exif_orientation.h"

namespace {

constexpr uint8_t EXIF_SIGNATURE[] = {'E', 'x', 'i', 'f', 0, 0};
constexpr size_t SIGNATURE_LENGTH = sizeof EXIF_SIGNATURE;
constexpr size_t TIFF_HEADER_LENGTH = 8;  // byte order, 42, first directory
constexpr uint32_t TIFF_MAGIC = 42;
constexpr size_t ENTRY_LENGTH = 12;
constexpr uint32_t TAG_ORIENTATION = 0x0112;
constexpr uint32_t TYPE_SHORT = 3;
constexpr unsigned int APP1 = JPEG_APP0 + 1;
constexpr unsigned int LONGEST_SEGMENT = 0xFFFF;  // the library keeps at most a segment's payload

// The TIFF part of a block, read in its own byte order; every read is
// inside `length`, which the callers check first.
struct Tiff {
    const uint8_t* bytes;
    size_t length;
    bool big_endian;

    uint32_t u16(size_t at) const {
        const uint32_t a = bytes[at];
        const uint32_t b = bytes[at + 1];
        return big_endian ? (a << 8 | b) : (b << 8 | a);
    }
    uint32_t u32(size_t at) const {
        const uint32_t high = u16(big_endian ? at : at + 2);
        const uint32_t low = u16(big_endian ? at + 2 : at);
        return high << 16 | low;
    }
};

bool has_exif_signature(const uint8_t* data, size_t length) {
    if (length < SIGNATURE_LENGTH) return false;
    for (size_t i = 0; i < SIGNATURE_LENGTH; ++i)
        if (data[i] != EXIF_SIGNATURE[i]) return false;
    return true;
}

// The byte order of a TIFF header: "II" little-endian, "MM" big-endian.
bool read_byte_order(const uint8_t* bytes, bool& big_endian) {
    if (bytes[0] == 'I' && bytes[1] == 'I') big_endian = false;
    else if (bytes[0] == 'M' && bytes[1] == 'M') big_endian = true;
    else return false;
    return true;
}

// The Orientation entry's value, 1 to 8, or 0: an entry of another type or
// count, or a value outside the eight, is no sound tag.
int entry_orientation(const Tiff& tiff, size_t entry) {
    if (tiff.u16(entry + 2) != TYPE_SHORT || tiff.u32(entry + 4) != 1) return 0;
    const uint32_t value = tiff.u16(entry + 8);  // a short sits in the first two bytes of the field
    return value >= ORIENTATION_AS_STORED && value <= ORIENTATION_LAST ? static_cast<int>(value) : 0;
}

}  // namespace

int exif_block_orientation(const uint8_t* data, size_t length) {
    if (data == nullptr || !has_exif_signature(data, length)) return 0;
    Tiff tiff{data + SIGNATURE_LENGTH, length - SIGNATURE_LENGTH, false};
    if (tiff.length < TIFF_HEADER_LENGTH || !read_byte_order(tiff.bytes, tiff.big_endian)) return 0;
    if (tiff.u16(2) != TIFF_MAGIC) return 0;
    const uint64_t directory = tiff.u32(4);
    if (directory + 2 > tiff.length) return 0;  // past the block, or its count cut off
    // Only the entries that lie whole inside the block, however many the count claims.
    const uint64_t claimed = tiff.u16(static_cast<size_t>(directory));
    const uint64_t room = (tiff.length - directory - 2) / ENTRY_LENGTH;
    const uint64_t entries = claimed < room ? claimed : room;
    for (uint64_t i = 0; i < entries; ++i) {
        const size_t entry = static_cast<size_t>(directory + 2 + i * ENTRY_LENGTH);
        if (tiff.u16(entry) == TAG_ORIENTATION) return entry_orientation(tiff, entry);
    }
    return 0;
}

void keep_exif_blocks(j_decompress_ptr cinfo) { jpeg_save_markers(cinfo, APP1, LONGEST_SEGMENT); }

int picture_orientation(j_decompress_ptr cinfo) {
    for (jpeg_saved_marker_ptr marker = cinfo->marker_list; marker != nullptr; marker = marker->next) {
        if (marker->marker != APP1) continue;
        const int orientation = exif_block_orientation(marker->data, marker->data_length);
        if (orientation != 0) return orientation;
    }
    return ORIENTATION_AS_STORED;
}
