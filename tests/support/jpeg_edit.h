// JPEG streams taken apart and put together again, for tests that feed the
// viewer damaged or unusual files: the marker segments before the entropy
// data, cuts, and edits of the size, the precision, the entropy data and the
// restart markers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "support/pictures.h"

namespace support {

// One marker segment before the entropy data: its code and where it starts
// and ends (the end is the first byte after it).
struct Segment {
    uint8_t code;
    size_t start;
    size_t end;
};

std::vector<Segment> header_segments(const std::vector<uint8_t>& jpeg);
// The end of the last segment with `code`; the test fails when there is none.
size_t end_of_last(const std::vector<uint8_t>& jpeg, uint8_t code);
size_t start_of_first(const std::vector<uint8_t>& jpeg, uint8_t code);
std::vector<uint8_t> cut_at(const std::vector<uint8_t>& jpeg, size_t length);
// The first scan's entropy-coded data: from behind the SOS segment to the
// next marker that is neither stuffing nor a restart.
std::pair<size_t, size_t> scan_data(const std::vector<uint8_t>& jpeg);
// Width and height written into the SOF segment (any SOFn).
std::vector<uint8_t> with_size(std::vector<uint8_t> jpeg, uint32_t width, uint32_t height);
std::vector<uint8_t> with_precision(std::vector<uint8_t> jpeg, uint8_t bits);
// Entropy data overwritten in its middle third with bytes that are no
// marker, so that the Huffman decoder meets codes it cannot make sense of.
std::vector<uint8_t> with_corrupt_entropy(std::vector<uint8_t> jpeg);
// The restart markers renumbered from the second on, and bytes of noise in
// front of the first: the decoder must resynchronise.
std::vector<uint8_t> with_damaged_restarts(std::vector<uint8_t> jpeg);
// A 128-byte header whose bytes 134..137 read "JFIF" (so the viewer skips
// it), behind which come bytes that are no JPEG stream: "ZZZZZZJFIF" and more.
std::vector<uint8_t> header_then_garbage();
// A picture with a corrupt-data warning near its top (at the first restart,
// 16 rows down).
std::vector<uint8_t> warned_picture(uint32_t width, uint32_t height);
// encode_jpeg with one setting of the library's own changed last.
std::vector<uint8_t> encode_with(const Picture& picture, const std::function<void(jpeg_compress_struct&)>& tweak);
// What the decoder reads of a file: all of it, or what follows a 128-byte
// header when bytes 134..137 read "JFIF".
std::vector<uint8_t> decoder_input(const std::vector<uint8_t>& file);

}  // namespace support
