// The viewer's screens worked out from the decoded samples: placement, pan,
// magnification by pixel replication, the quarter turn, the area-weighted
// fit scaling and the subsampling while decoding, each drawn into an RGB
// screen through the mode's pixel form as the snapshots read it back.

#include "support/view_model.h"

#include <iterator>
#include <sstream>

#include "support/viewer.h"

namespace support {

namespace {

// Expects a value of at most 63. Copying the top two bits into the gap makes both ends come out
// exact: 0 stays 0, and 63 gives 252 | 3 = 255 where a plain shift would stop at 252.
uint8_t widen6(uint8_t v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }
uint8_t widen5(uint8_t v) { return static_cast<uint8_t>((v << 3) | (v >> 2)); }
// Loses the low two bits for good, so neighbouring levels merge: 200 to 203 all become 50 and come
// back as 200 | 3 = 203.
uint8_t through_dac(uint8_t v) { return widen6(static_cast<uint8_t>(v >> 2)); }

// Maps 0..255 onto 48..240, truncating, so that no sample stays near black: 128 becomes 48 + 96 =
// 144. The product is taken in int and can't overflow a byte on the way.
uint8_t brighten(uint8_t v) { return static_cast<uint8_t>(48 + v * 192 / 255); }

Picture brightened(Picture p)
{
    for (auto& v : p.samples) v = brighten(v);
    return p;
}

// Area-weighted resampling of one line of `from` samples to `to` samples:
// sample k covers the units [k * from, (k + 1) * from), source sample i the
// units [i * to, (i + 1) * to); the result is the overlap-weighted sum over
// `from`, truncated. The same rule shrinks and enlarges.
struct Overlap {
    uint32_t index;
    // Length of the shared stretch, in the units in which a source sample is `to` long and a
    // result sample `from` long.
    uint64_t weight;
};

// The weights of one result sample add up to `from`, which is why the callers divide by it. From 3
// samples to 2, result 0 covers units 0..3 and takes source 0 with weight 2 and source 1 with
// weight 1; result 1 takes source 1 with weight 1 and source 2 with weight 2. With `to` at 0 the
// table is empty and the division below is never reached.
std::vector<std::vector<Overlap>> overlaps(uint32_t from, uint32_t to)
{
    std::vector<std::vector<Overlap>> table(to);
    for (uint32_t k = 0; k < to; ++k) {
        const uint64_t lo = uint64_t{k} * from, hi = uint64_t{k + 1} * from;
        for (uint64_t i = lo / to; i * to < hi && i < from; ++i) {
            const uint64_t a = i * to > lo ? i * to : lo;
            const uint64_t b = (i + 1) * to < hi ? (i + 1) * to : hi;
            if (b > a) table[k].push_back({static_cast<uint32_t>(i), b - a});
        }
    }
    return table;
}

}  // namespace

// Brings every kind of picture to three bytes a pixel, so the drawing and scaling code needs no
// cases of its own. Colour is kept blue first; a grey level or a palette index is repeated in all
// three bytes, so reading any one of them gives it back.
StoredPicture stored_picture(const Decoded& picture, int bpp)
{
    StoredPicture s{picture.width, picture.height, {}};
    s.pixels.resize(size_t{picture.width} * picture.height);
    for (size_t i = 0; i < s.pixels.size(); ++i) {
        if (picture.components == 1) {
            uint8_t g = picture.samples[i];
            // A grey picture in 8 bpp is stored as the levels its map stands for.
            if (picture.colour_mapped) g = picture.colormap[0][g];
            s.pixels[i] = {g, g, g};
        } else if (bpp == 8) {
            // At 8 bpp a colour picture must come colour-mapped, with one index byte per pixel.
            const uint8_t index = picture.samples[i];
            s.pixels[i] = {index, index, index};
        } else {
            const uint8_t* rgb = &picture.samples[i * 3];
            s.pixels[i] = {rgb[2], rgb[1], rgb[0]};
        }
    }
    return s;
}

// Turns clockwise: row y becomes column height - 1 - y, counted in the old height. In a 3 x 2
// picture the top-left pixel goes to column 1 of row 0, the new top right, and the bottom-left one
// to the new top left.
StoredPicture quarter_turn(const StoredPicture& p)
{
    StoredPicture t{p.height, p.width, std::vector<Rgb>(p.pixels.size())};
    for (uint32_t y = 0; y < p.height; ++y)
        for (uint32_t x = 0; x < p.width; ++x) t.pixels[size_t{x} * t.width + (p.height - 1 - y)] = p.at(x, y);
    return t;
}

Decoded decode_for(const std::vector<uint8_t>& jpeg, int bpp, bool grey_option)
{
    DecodeParams params = params_for(bpp);
    // Set after params_for, so the option decides whatever that chose for the depth.
    params.grey = grey_option;
    return reference_decode(jpeg, params);
}

Picture make_bright(uint32_t width, uint32_t height, uint32_t seed)
{
    return brightened(make_photo(width, height, seed));
}

Picture make_bright_grey(uint32_t width, uint32_t height, uint32_t seed)
{
    return brightened(make_grey(width, height, seed));
}

std::ostream& operator<<(std::ostream& out, const Box& box)
{
    return out << box.width << " x " << box.height << " at (" << box.left << ", " << box.top << ")";
}

// Pixels of the background colour inside the picture do no harm, but a picture edge entirely in
// that colour makes the box smaller.
Box content_box(const RgbImage& image, Rgb background)
{
    uint32_t x0 = image.width, y0 = image.height, x1 = 0, y1 = 0;
    bool any = false;
    for (uint32_t y = 0; y < image.height; ++y)
        for (uint32_t x = 0; x < image.width; ++x) {
            const size_t i = (size_t{y} * image.width + x) * 3;
            if (image.rgb[i] == background[0] && image.rgb[i + 1] == background[1] && image.rgb[i + 2] == background[2])
                continue;
            any = true;
            if (x < x0) x0 = x;
            if (y < y0) y0 = y;
            if (x > x1) x1 = x;
            if (y > y1) y1 = y;
        }
    // Without a single content pixel the corners still hold their start values, and the
    // subtraction below would wrap around.
    if (!any) return {};
    // Both corners are inclusive, hence the + 1: content in columns 2 to 5 is 4 wide.
    return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

ViewModel::ViewModel(const Decoded& picture, const VideoMode& mode, bool swap_option)
    : mode_(mode),
      // -s on a mode whose masks put blue low shows red and blue exchanged; a
      // red-first mode has the viewer exchange them to match its masks.
      exchanged_(swap_option && !mode.red_first),
      picture_(stored_picture(picture, mode.bpp))
{
    for (int i = 0; i < 256; ++i) {
        if (picture.components == 1) {
            const uint8_t g = through_dac(static_cast<uint8_t>(i));
            palette_[i] = {g, g, g};
        } else if (i < picture.colours) {
            palette_[i] = {through_dac(picture.colormap[0][i]), through_dac(picture.colormap[1][i]),
                           through_dac(picture.colormap[2][i])};
        }
    }
    // The pixel buffer needs its full size before clear(), which fills only what is there.
    screen_ = RgbImage{mode.width, mode.height, std::vector<uint8_t>(size_t{mode.width} * mode.height * 3)};
    clear();
}

// Takes a pixel as stored, blue first, so w[2] is red. At 8 bpp the byte is an index into the
// palette. At 16 bpp a level of 200 shows as 206 in red or blue (25 widened) but as 203 in green,
// which keeps six bits. The exchange counts only at 24 and 32 bpp.
Rgb ViewModel::shown(const Rgb& w) const
{
    switch (mode_.bpp) {
    case 8: return palette_[w[0]];
    case 15: return {widen5(w[2] >> 3), widen5(w[1] >> 3), widen5(w[0] >> 3)};
    case 16: return {widen5(w[2] >> 3), widen6(w[1] >> 2), widen5(w[0] >> 3)};
    default: return exchanged_ ? Rgb{w[0], w[1], w[2]} : Rgb{w[2], w[1], w[0]};
    }
}

// A position off the screen fails the test but doesn't end it, and returning here keeps the write
// inside the buffer.
void ViewModel::put(uint32_t x, uint32_t y, const Rgb& written)
{
    if (x >= mode_.width || y >= mode_.height) {
        ADD_FAILURE() << "the model drew outside the screen at (" << x << ", " << y << ")";
        return;
    }
    const Rgb c = shown(written);
    const size_t i = (size_t{y} * mode_.width + x) * 3;
    screen_.rgb[i] = c[0];
    screen_.rgb[i + 1] = c[1];
    screen_.rgb[i + 2] = c[2];
}

ViewModel& ViewModel::clear()
{
    const Rgb bg = background();
    for (size_t i = 0; i < screen_.rgb.size(); i += 3) {
        screen_.rgb[i] = bg[0];
        screen_.rgb[i + 1] = bg[1];
        screen_.rgb[i + 2] = bg[2];
    }
    return *this;
}

// Each axis is centred or cropped on its own. The pan must leave a full visible width and height
// inside the picture, since it isn't clamped here. Rows past `rows` keep what the screen showed
// before.
ViewModel& ViewModel::normal(uint32_t px, uint32_t py, uint32_t rows)
{
    const uint32_t w = picture_.width, h = picture_.height;
    const uint32_t sw = mode_.width, sh = mode_.height;
    const uint32_t vis_w = w < sw ? w : sw, vis_h = h < sh ? h : sh;
    const uint32_t left = w < sw ? (sw - w) / 2 : 0, top = h < sh ? (sh - h) / 2 : 0;
    for (uint32_t r = 0; r < vis_h && r < rows; ++r)
        for (uint32_t c = 0; c < vis_w; ++c) put(left + c, top + r, picture_.at(px + c, py + r));
    return *this;
}

ViewModel& ViewModel::magnified(uint32_t f, uint32_t px, uint32_t py, uint32_t groups)
{
    const uint32_t mag_w = picture_.width * f, mag_h = picture_.height * f;
    const uint32_t sw = mode_.width, sh = mode_.height;
    // A picture that overfills the screen is cut to whole blocks: at f = 3 on 640 columns, 639 are
    // drawn and the last keeps its old content.
    const uint32_t shown_w = mag_w < sw ? mag_w : sw - sw % f;
    const uint32_t shown_h = mag_h < sh ? mag_h : sh - sh % f;
    const uint32_t left = mag_w < sw ? (sw - mag_w) / 2 : 0;
    const uint32_t top = mag_h < sh ? (sh - mag_h) / 2 : 0;
    // The pan counts picture pixels, not screen pixels, and `groups` counts picture rows, each
    // drawn f times.
    for (uint32_t i = 0; i < shown_h && i / f < groups; ++i)
        for (uint32_t c = 0; c < shown_w; ++c) put(left + c, top + i, picture_.at(px + c / f, py + i / f));
    return *this;
}

// Both fit views: scale by n/1024 to fw x fh, centred. A shrink stopped by a
// key has seen `limit` picture rows, an enlargement has written `limit` rows.
void ViewModel::draw_scaled(uint32_t n, uint32_t limit, bool limit_by_source)
{
    const uint32_t w = picture_.width, h = picture_.height;
    // 1000 x 700 on a 640 x 480 screen gets n = 656, so fw = 640 and fh = 448, with top at 16. A
    // side that scales to 0 draws nothing.
    const uint32_t fw = w * n / 1024, fh = h * n / 1024;
    // Unsigned, so the scaled size must not exceed the screen; the searches in shrink() and
    // enlarge() see to that.
    const uint32_t left = (mode_.width - fw) / 2, top = (mode_.height - fh) / 2;
    const auto across = overlaps(w, fw);
    const auto down = overlaps(h, fh);
    // Each picture row scaled across first, each component kept in a byte.
    std::vector<std::vector<Rgb>> scaled(h, std::vector<Rgb>(fw));
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t k = 0; k < fw; ++k)
            for (int c = 0; c < 3; ++c) {
                uint64_t sum = 0;
                for (const Overlap& o : across[k]) sum += uint64_t{picture_.at(o.index, y)[c]} * o.weight;
                // The weights add up to w, so the quotient fits a byte. Truncating here and again
                // after the vertical pass is part of the result: one combined division could come
                // out higher.
                scaled[y][k][c] = static_cast<uint8_t>(sum / w);
            }
    for (uint32_t row = 0; row < fh; ++row) {
        // With h = 700, fh = 448 and 100 picture rows seen, 100 * 448 / 700 = 64 rows are finished
        // and drawn.
        if (limit_by_source) {
            // A shrink row is finished by the last picture row it covers.
            if (limit != ALL && uint64_t{row + 1} * h > uint64_t{limit} * fh) break;
        } else if (row >= limit) {
            break;
        }
        for (uint32_t k = 0; k < fw; ++k) {
            Rgb out{};
            for (int c = 0; c < 3; ++c) {
                uint64_t sum = 0;
                for (const Overlap& o : down[row]) sum += uint64_t{scaled[o.index][k][c]} * o.weight;
                out[c] = static_cast<uint8_t>(sum / h);
            }
            // The pixel form is applied only now, after scaling; the sums above work on stored
            // bytes.
            put(left + k, top + row, out);
        }
    }
}

// Leaves the screen untouched when the picture fits already, unlike reduced(), which then draws
// the normal view.
ViewModel& ViewModel::shrink(uint32_t source_rows)
{
    uint32_t n = 1024;
    while (n > 0 && (picture_.width * n / 1024 > mode_.width || picture_.height * n / 1024 > mode_.height)) --n;
    if (n != 0 && n != 1024) draw_scaled(n, source_rows, true);
    return *this;
}

// Tests n + 1, so n stops at the last ratio where both sides fit. Because sizes truncate, that can
// pass the even factor: 320 x 200 on 640 x 480 gives 2051, not 2048, and 640 x 400 pixels. A
// picture too large to grow draws nothing.
ViewModel& ViewModel::enlarge(uint32_t output_rows)
{
    uint32_t n = 1024;
    while (picture_.width * (n + 1) / 1024 <= mode_.width && picture_.height * (n + 1) / 1024 <= mode_.height) ++n;
    if (n != 1024) draw_scaled(n, output_rows, false);
    return *this;
}

ViewModel& ViewModel::reduced()
{
    const uint32_t w = picture_.width, h = picture_.height;
    const uint32_t n = reduction_ratio(w, h, mode_.width, mode_.height);
    if (n == 0 || n == 1024) return normal(0, 0);
    const std::array<bool, 1024> keep = keep_table(n);
    const uint32_t left = (mode_.width - w * n / 1024) >> 1;
    const uint32_t top = (mode_.height - h * n / 1024) >> 1;
    uint32_t sy = top;
    for (uint32_t y = 0; y < h; ++y) {
        // A dropped row doesn't advance sy, so the kept ones close up. The pattern repeats every
        // 1024 rows.
        if (!keep[y % 1024]) continue;
        uint32_t sx = left;
        for (uint32_t x = 0; x < w; ++x) {
            if (!keep[x % 1024]) continue;
            // The one column and row past the screen that the mask can keep
            // are not shown.
            if (sx < mode_.width && sy < mode_.height) put(sx, sy, picture_.at(x, y));
            ++sx;
        }
        ++sy;
    }
    return *this;
}

// Later draws and turns start from the turned picture; the screen changes only with the next draw.
ViewModel& ViewModel::rotate()
{
    picture_ = quarter_turn(picture_);
    return *this;
}

ViewModel& ViewModel::shot()
{
    // Stores a copy, so drawing on afterwards leaves earlier shots as they were.
    shots.push_back(screen_);
    return *this;
}

::testing::AssertionResult same_snapshots(const std::vector<RgbImage>& expected, const std::vector<std::string>& files)
{
    // Images are compared before the counts, so a wrong picture is reported ahead of a missing or
    // extra one.
    for (size_t i = 0; i < expected.size() && i < files.size(); ++i) {
        const ::testing::AssertionResult same = same_image(expected[i], read_png(files[i]));
        if (!same)
            return ::testing::AssertionFailure()
                   << "snapshot " << i + 1 << " of " << files.size() << ": " << same.message();
    }
    if (expected.size() != files.size())
        return ::testing::AssertionFailure() << files.size() << " snapshots, expected " << expected.size();
    return ::testing::AssertionSuccess();
}

// `n` counts from 0: the result holds the lines between KEY line n and the next one, without
// either. It's empty when the log has too few keys.
std::vector<std::string> lines_after_key(const std::vector<std::string>& log, size_t n)
{
    std::vector<std::string> lines;
    size_t seen = 0;
    for (const std::string& line : log) {
        const bool key = line.rfind("KEY ", 0) == 0;
        if (key) {
            if (seen++ > n) break;
            continue;
        }
        if (seen == n + 1) lines.push_back(line);
    }
    return lines;
}

std::vector<int> keys_read(const std::vector<std::string>& log)
{
    std::vector<int> keys;
    for (const std::string& line : log)
        if (line.rfind("KEY ", 0) == 0) keys.push_back(std::stoi(line.substr(4)));
    // std::stoi throws if no number follows the prefix.
    return keys;
}

// `args` and `env` are copies, so the caller's lists don't grow. The file name goes in after the
// options.
ViewerRun view_file(const TempDir& dir, const std::vector<uint8_t>& jpeg, std::vector<std::string> args,
                    const std::string& keys, Env env)
{
    const std::string file = dir.file("picture.jpg");
    write_file(file, jpeg);
    args.push_back(file);
    if (!keys.empty()) env.emplace_back("MORVANE_KEYS", keys);
    return run_viewer(dir, args, env);
}

bool any_line_starting(const std::vector<std::string>& lines, const std::string& prefix)
{
    // rfind from position 0 can match only at the start of the line, so it doesn't search the
    // rest.
    for (const std::string& line : lines)
        if (line.rfind(prefix, 0) == 0) return true;
    return false;
}

std::vector<DepthCase> with_wide_depths(std::vector<DepthCase> own)
{
    // The flags after the arguments are, in order, grey file, -g and -s. They must agree with the
    // arguments beside them.
    const DepthCase wide[] = {
        {"15 bpp", 0x110, {}},
        {"16 bpp", 0x111, {}},
        {"16 bpp grey file", 0x111, {}, true},
        {"24 bpp", 0x112, {}},
        {"24 bpp -s", 0x112, {"-s"}, false, false, true},
        {"24 bpp -g", 0x112, {"-g"}, false, true},
        {"24 bpp -g -s", 0x112, {"-g", "-s"}, false, true, true},
        {"24 bpp red-first", 0x121, {}},
        {"32 bpp", 0x120, {}},
        {"32 bpp -s", 0x120, {"-s"}, false, false, true},
        {"32 bpp grey file", 0x120, {}, true},
        {"32 bpp red-first", 0x122, {}},
        {"32 bpp red-first -s", 0x122, {"-s"}, false, false, true},
    };
    own.insert(own.end(), std::begin(wide), std::end(wide));
    return own;
}

}  // namespace support
