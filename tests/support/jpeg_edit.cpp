// The JPEG-editing kit of the end-to-end tests.
#include "support/jpeg_edit.h"

#include <cstring>
#include <iterator>

#include <gtest/gtest.h>

namespace support {

// Offsets come from the length fields alone. A length is big-endian and counts its own two bytes
// but not the marker's: FF E0 00 10 at offset 2 gives length 16 and end 20. The offsets hold only
// until bytes are inserted or removed before them.
std::vector<Segment> header_segments(const std::vector<uint8_t>& jpeg)
{
    std::vector<Segment> segments;
    size_t at = 2;  // behind SOI
    // A stream too short for another four-byte marker head, or a byte other than 0xFF, ends the
    // walk and leaves the segments found so far; an empty stream yields none.
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF) {
        const uint8_t code = jpeg[at + 1];
        const size_t length = size_t{jpeg[at + 2]} << 8 | jpeg[at + 3];
        segments.push_back({code, at, at + 2 + length});
        at += 2 + length;
        // SOS is still recorded, as scan_data needs its end, but entropy data has no length field
        // to walk by.
        if (code == 0xDA) break;  // the scan's data follows
    }
    return segments;
}

size_t end_of_last(const std::vector<uint8_t>& jpeg, uint8_t code)
{
    // 0 can stand for "not found" because a segment found here ends at 4 or later.
    size_t end = 0;
    for (const Segment& s : header_segments(jpeg))
        if (s.code == code) end = s.end;
    EXPECT_GT(end, 0u) << "no marker 0x" << std::hex << int{code};
    return end;
}

size_t start_of_first(const std::vector<uint8_t>& jpeg, uint8_t code)
{
    for (const Segment& s : header_segments(jpeg))
        if (s.code == code) return s.start;
    // The failure is recorded without stopping the test, so the caller goes on with offset 0.
    ADD_FAILURE() << "no marker 0x" << std::hex << int{code};
    return 0;
}

std::vector<uint8_t> cut_at(const std::vector<uint8_t>& jpeg, size_t length)
{
    return std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + static_cast<long>(length));
}

std::pair<size_t, size_t> scan_data(const std::vector<uint8_t>& jpeg)
{
    const size_t from = end_of_last(jpeg, 0xDA);
    size_t to = from;
    // FF 00 is a stuffed data byte and FF D0 to FF D7 are restarts, so both are passed over, while
    // FF D9 stops the loop at its FF.
    while (to + 1 < jpeg.size() &&
           !(jpeg[to] == 0xFF && jpeg[to + 1] != 0x00 && (jpeg[to + 1] < 0xD0 || jpeg[to + 1] > 0xD7)))
        ++to;
    return {from, to};
}

std::vector<uint8_t> with_size(std::vector<uint8_t> jpeg, uint32_t width, uint32_t height)
{
    for (const Segment& s : header_segments(jpeg)) {
        // C4, C8 and CC lie within the SOF range but are no frame headers (C4 holds Huffman
        // tables, CC arithmetic conditioning).
        if (s.code < 0xC0 || s.code > 0xCF || s.code == 0xC4 || s.code == 0xC8 || s.code == 0xCC) continue;
        // Marker, length and precision take the first five bytes, then come height and width, high
        // byte first: a height of 300 is stored as 01 2C. Only the low 16 bits of each fit.
        jpeg[s.start + 5] = static_cast<uint8_t>(height >> 8);
        jpeg[s.start + 6] = static_cast<uint8_t>(height & 0xFF);
        jpeg[s.start + 7] = static_cast<uint8_t>(width >> 8);
        jpeg[s.start + 8] = static_cast<uint8_t>(width & 0xFF);
        return jpeg;
    }
    ADD_FAILURE() << "no SOF marker";
    return jpeg;
}

std::vector<uint8_t> with_precision(std::vector<uint8_t> jpeg, uint8_t bits)
{
    jpeg[start_of_first(jpeg, 0xC0) + 4] = bits;
    return jpeg;
}

std::vector<uint8_t> with_corrupt_entropy(std::vector<uint8_t> jpeg)
{
    const auto [from, to] = scan_data(jpeg);
    uint32_t state = 12345;
    // With data from 600 to 900, bytes 700 to 799 are overwritten. The fixed seed repeats the same
    // damage in each run.
    for (size_t i = from + (to - from) / 3; i < from + 2 * (to - from) / 3; ++i) {
        state = state * 1103515245u + 12345u;
        jpeg[i] = static_cast<uint8_t>((state >> 16) % 0xFF);  // never 0xFF
    }
    return jpeg;
}

std::vector<uint8_t> with_damaged_restarts(std::vector<uint8_t> jpeg)
{
    const auto [from, to] = scan_data(jpeg);
    int seen = 0;
    size_t first = 0;
    for (size_t i = from; i + 1 < to; ++i) {
        if (jpeg[i] != 0xFF || jpeg[i + 1] < 0xD0 || jpeg[i + 1] > 0xD7) continue;
        // The count already includes this marker, so the second, fourth and sixth change while the
        // third and fifth stay. The number moves on by 3 modulo 8: D6 becomes D1.
        if (seen++ == 0) first = i;
        else if (seen % 2 == 0) jpeg[i + 1] = static_cast<uint8_t>(0xD0 + (jpeg[i + 1] - 0xD0 + 3) % 8);
    }
    EXPECT_GE(seen, 3) << "the picture has too few restart markers";
    const uint8_t noise[] = {0x13, 0x57, 0x9B, 0xDF};
    // Inserting comes last, since it shifts the offsets the loop works with.
    jpeg.insert(jpeg.begin() + static_cast<long>(first), std::begin(noise), std::end(noise));
    return jpeg;
}

std::vector<uint8_t> header_then_garbage()
{
    std::vector<uint8_t> file(400, 'Z');
    for (size_t i = 0; i < 128; ++i) file[i] = static_cast<uint8_t>('A' + i % 23);
    std::memcpy(file.data() + 134, "JFIF", 4);
    return file;
}

std::vector<uint8_t> warned_picture(uint32_t width, uint32_t height)
{
    EncodeOptions options;
    options.restart_rows = 1;
    std::vector<uint8_t> jpeg = encode_jpeg(make_photo(width, height, 12), options);
    const auto [from, to] = scan_data(jpeg);
    for (size_t i = from; i + 1 < to; ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xD0) {
            const uint8_t noise[] = {0x21, 0x43, 0x65, 0x87, 0xA9, 0xCB, 0xED, 0x0F, 0x31, 0x53, 0x75, 0x97};
            jpeg.insert(jpeg.begin() + static_cast<long>(i), std::begin(noise), std::end(noise));
            // One insertion is enough, and the loop must end here: D0 comes round again after
            // eight restarts, and the insertion has made the range stale.
            break;
        }
    return jpeg;
}

std::vector<uint8_t> encode_with(const Picture& picture, const std::function<void(jpeg_compress_struct&)>& tweak)
{
    EncodeOptions options;
    options.tweak = tweak;
    return encode_jpeg(picture, options);
}

std::vector<uint8_t> decoder_input(const std::vector<uint8_t>& file)
{
    // The size test comes first so that the comparison stays within bytes 134 to 137.
    if (file.size() >= 138 && std::memcmp(file.data() + 134, "JFIF", 4) == 0)
        return std::vector<uint8_t>(file.begin() + 128, file.end());
    return file;
}

}  // namespace support
