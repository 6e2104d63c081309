// The Exif Orientation tag. An Exif block is "Exif\0\0" and a TIFF file: a
// byte-order mark, the number 42, and the offset of the first image
// directory, a count of 12-byte entries (tag, type, count, value). The
// Orientation of the picture itself is in that first directory; the reader
// follows no offset beyond it (the next directory is the thumbnail's, the
// sub-directories hold nothing it needs), so a hostile block costs at most
// one pass over its own bytes and cannot lead it round in a loop. The
// segments are read as the library meets them, before the first scan, from
// the stream as it comes: a pipe serves as well as a file.
#include "app/exif_orientation.h"

#include <cstring>

namespace {

constexpr uint8_t EXIF_SIGNATURE[] = {'E', 'x', 'i', 'f', 0, 0};
constexpr size_t SIGNATURE_LENGTH = sizeof EXIF_SIGNATURE;
constexpr size_t TIFF_HEADER_LENGTH = 8;  // byte order, 42, first directory
constexpr uint32_t TIFF_MAGIC = 42;
constexpr size_t ENTRY_LENGTH = 12;
constexpr uint32_t TAG_ORIENTATION = 0x0112;
constexpr uint32_t TYPE_SHORT = 3;
constexpr int APP1 = JPEG_APP0 + 1;
constexpr size_t LONGEST_PAYLOAD = 65533;  // a segment's 16-bit length counts its own 2 bytes
// APP1 segments read before the first sound tag; the others are skipped.
// A camera writes its Exif block first, often an XMP block or two behind it.
constexpr int APP1_READ_AT_MOST = 8;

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

// What the search through the file's APP1 segments has found so far.
struct ExifSearch {
    int orientation = 0;  // the first sound tag, or 0
    int segments_read = 0;
};
ExifSearch exif_search;
uint8_t payload[LONGEST_PAYLOAD];  // the segment being read

bool read_byte(j_decompress_ptr cinfo, uint8_t& byte) {
    jpeg_source_mgr* src = cinfo->src;
    if (src->bytes_in_buffer == 0 && !(*src->fill_input_buffer)(cinfo)) return false;
    byte = *src->next_input_byte++;
    --src->bytes_in_buffer;
    return true;
}

bool read_bytes(j_decompress_ptr cinfo, uint8_t* to, size_t count) {
    jpeg_source_mgr* src = cinfo->src;
    for (size_t done = 0; done < count;) {
        if (src->bytes_in_buffer == 0 && !(*src->fill_input_buffer)(cinfo)) return false;
        const size_t chunk = src->bytes_in_buffer < count - done ? src->bytes_in_buffer : count - done;
        std::memcpy(to + done, src->next_input_byte, chunk);
        src->next_input_byte += chunk;
        src->bytes_in_buffer -= chunk;
        done += chunk;
    }
    return true;
}

// The library's processor for APP1 segments in place of its own skipping:
// until a sound tag is found, the first few segments are read into one
// buffer and looked at; every other byte is skipped as the library skips
// any segment it does not keep. However many Exif blocks a file carries,
// the memory is the one buffer and the work a pass over a few segments.
// The picture file's source never suspends, so neither does this.
boolean read_app1_segment(j_decompress_ptr cinfo) {
    uint8_t high = 0, low = 0;
    if (!read_byte(cinfo, high) || !read_byte(cinfo, low)) return FALSE;
    const long length = (long{high} << 8 | low) - 2;
    if (length <= 0) return TRUE;
    if (exif_search.orientation != 0 || exif_search.segments_read >= APP1_READ_AT_MOST) {
        (*cinfo->src->skip_input_data)(cinfo, length);
        return TRUE;
    }
    ++exif_search.segments_read;
    if (!read_bytes(cinfo, payload, static_cast<size_t>(length))) return FALSE;
    exif_search.orientation = exif_block_orientation(payload, static_cast<size_t>(length));
    return TRUE;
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

void look_for_orientation(j_decompress_ptr cinfo) {
    exif_search = ExifSearch{};
    jpeg_set_marker_processor(cinfo, APP1, read_app1_segment);
}

int picture_orientation() { return exif_search.orientation != 0 ? exif_search.orientation : ORIENTATION_AS_STORED; }
