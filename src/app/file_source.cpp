// The picture file and the decoder's data source on it.
#include "app/file_source.h"

#include "app/decode_passes.h"

#include <jerror.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/pc.h"
#include "vesa/messages.h"

PictureFile picture_file;

namespace {

constexpr uint32_t PROBE_NEEDED = 138;  // enough to hold the tag at 134..137
constexpr uint32_t JFIF_TAG_AT = 134;   // where the tag lies behind a header
constexpr uint32_t HEADER_BYTES = 128;
constexpr uint32_t INPUT_BLOCK = 4096;
// Read by the library without a key test of the decode, this much makes the
// source test itself: about a millisecond of junk skipped.
constexpr uint64_t BYTES_BETWEEN_TESTS = 256 * 1024;

// Text mode is still up: the message goes out at once. The name is shown as
// the console can show it: its control bytes must not act on the terminal.
[[noreturn]] void cannot_open() {
    picture_file.open_error = errno != 0 ? errno : EIO;
    std::fprintf(stderr, "can't open %s\n", pc::printable_name(picture_file.name).c_str());
    std::exit(1);
}

// A user who stops the program while it waits for the file's first bytes
// (a FIFO nobody writes to yet) is told why it ended.
[[noreturn]] void stopped_before_graphics() {
    std::fprintf(stderr, "interrupted while reading %s\n", pc::printable_name(picture_file.name).c_str());
    std::exit(1);
}

// The same while decoding: the screen is in graphics, so the text is held,
// and the run ends as Esc while decoding does.
[[noreturn]] void stopped_while_decoding(j_decompress_ptr cinfo) {
    char name[500];  // a longer name is cut short, the line end kept
    pc::printable_name(picture_file.name, name, sizeof name);
    char text[600];
    std::snprintf(text, sizeof text, "interrupted while reading %s\n", name);
    hold_message(text);
    jpeg_destroy(reinterpret_cast<j_common_ptr>(cinfo));
    std::exit(255);
}

struct FileSource {
    jpeg_source_mgr pub;
    JOCTET* block;
    bool ahead_given;
    bool start_of_file;       // nothing handed to the library yet
    bool ended;               // a read met the end (or failed): the file is not read again
    uint64_t tests_seen;      // escape_tests when the source last looked
    uint64_t bytes_untested;  // read since then
    bool read_once;           // the decoder has read from the file itself
};

FileSource* source_of(j_decompress_ptr cinfo) { return reinterpret_cast<FileSource*>(cinfo->src); }

// A stop signal seen as the decoder reads: while it waits for a stream's
// bytes, or before its first read, it is told as the interrupted read it
// is. A file at hand never makes a read wait, so once the decoder has read
// from it the signal is the keyboard's Esc, as at the decode's own key
// tests: which of the two sees it first is chance, the end must not be.
[[noreturn]] void stopped_reading(j_decompress_ptr cinfo, const FileSource* src) {
    if (src->read_once && pc::regular_file_length(picture_file.handle) >= 0) listen_for_escape();
    stopped_while_decoding(cinfo);
}

void init_source(j_decompress_ptr cinfo) {
    FileSource* src = source_of(cinfo);
    src->start_of_file = true;
}

// The next block of the file. The keyboard is tested while its bytes are
// slow to come (a pipe, a FIFO, a terminal), at each pause of the wait, and
// when the library has read long without a test of the decode in between
// (skipping a run of junk in search of a marker, all in one step).
int64_t read_block(j_decompress_ptr cinfo, FileSource* src) {
    if (src->tests_seen == escape_tests && src->bytes_untested >= BYTES_BETWEEN_TESTS) listen_for_escape();
    for (;;) {
        const pc::FileWait wait = pc::wait_for_file(picture_file.handle);
        if (wait == pc::FileWait::ready) break;
        if (wait == pc::FileWait::stopped) stopped_reading(cinfo, src);
        // A stop signal that came as the slice ended reaches the key test
        // as Esc: it is still the wait that was stopped.
        if (escape_pressed()) {
            if (pc::interrupt_requested()) stopped_while_decoding(cinfo);
            std::exit(255);
        }
    }
    if (src->tests_seen != escape_tests) {
        src->tests_seen = escape_tests;
        src->bytes_untested = 0;
    }
    bool interrupted = false;
    const int64_t got = pc::read_file(picture_file.handle, src->block, INPUT_BLOCK, interrupted);
    if (interrupted) stopped_reading(cinfo, src);
    src->read_once = true;
    if (got > 0) src->bytes_untested += static_cast<uint64_t>(got);
    return got;
}

// As the library's own file source: at the end of the file a warning and an
// end-of-image marker, and an error when the file held nothing at all.
boolean fill_input_buffer(j_decompress_ptr cinfo) {
    FileSource* src = source_of(cinfo);
    if (!src->ahead_given) {
        src->ahead_given = true;
        if (picture_file.ahead_count > picture_file.ahead_start) {
            src->pub.next_input_byte = picture_file.ahead + picture_file.ahead_start;
            src->pub.bytes_in_buffer = picture_file.ahead_count - picture_file.ahead_start;
            src->start_of_file = false;
            return TRUE;
        }
    }
    int64_t got = src->ended ? 0 : read_block(cinfo, src);
    if (got <= 0) {
        // A terminal ends once for each Ctrl+D: asked again, it would wait
        // for another.
        src->ended = true;
        if (src->start_of_file) ERREXIT(cinfo, JERR_INPUT_EMPTY);
        WARNMS(cinfo, JWRN_JPEG_EOF);
        src->block[0] = 0xFF;
        src->block[1] = JPEG_EOI;
        got = 2;
    }
    src->pub.next_input_byte = src->block;
    src->pub.bytes_in_buffer = static_cast<size_t>(got);
    src->start_of_file = false;
    return TRUE;
}

void skip_input_data(j_decompress_ptr cinfo, long count) {
    if (count <= 0) return;
    jpeg_source_mgr* src = cinfo->src;
    while (count > static_cast<long>(src->bytes_in_buffer)) {
        count -= static_cast<long>(src->bytes_in_buffer);
        (*src->fill_input_buffer)(cinfo);
    }
    src->next_input_byte += count;
    src->bytes_in_buffer -= static_cast<size_t>(count);
}

void term_source(j_decompress_ptr) {}

}  // namespace

void open_picture_file(const char* name) {
    picture_file.name = name;
    pc::name_picture(name);  // the window's title shows it
    bool interrupted = false;
    picture_file.handle = pc::open_file(name, interrupted);
    if (interrupted) stopped_before_graphics();
    if (picture_file.handle < 0) cannot_open();
}

void probe_file_header() {
    uint8_t* probe = static_cast<uint8_t*>(allocate_or_hold(PROBE_BYTES, "J-1"));
    if (probe == nullptr) std::exit(1);
    // A pipe hands out what has been written so far: read until the probe
    // is full or the stream ends.
    uint32_t got = 0;
    picture_file.ended = false;
    while (got < PROBE_BYTES) {
        bool interrupted = false;
        const int64_t n = pc::read_file(picture_file.handle, probe + got, PROBE_BYTES - got, interrupted);
        if (interrupted) stopped_before_graphics();
        // A name that opens but cannot be read (a directory) cannot be
        // opened as a picture either.
        if (n < 0 && got == 0) cannot_open();
        if (n <= 0) {
            picture_file.ended = true;
            break;
        }
        got += static_cast<uint32_t>(n);
    }
    std::memcpy(picture_file.ahead, probe, got);
    picture_file.ahead_count = got;
    const bool behind_header = got >= PROBE_NEEDED && std::memcmp(probe + JFIF_TAG_AT, "JFIF", 4) == 0;
    picture_file.ahead_start = behind_header ? HEADER_BYTES : 0;
    pc::heap_free(probe);
}

void attach_file_source(j_decompress_ptr cinfo) {
    if (cinfo->src == nullptr) {
        FileSource* src = static_cast<FileSource*>(
            (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(FileSource)));
        src->block = static_cast<JOCTET*>(
            (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, INPUT_BLOCK));
        cinfo->src = &src->pub;
    }
    FileSource* src = source_of(cinfo);
    src->pub.init_source = init_source;
    src->pub.fill_input_buffer = fill_input_buffer;
    src->pub.skip_input_data = skip_input_data;
    src->pub.resync_to_restart = jpeg_resync_to_restart;
    src->pub.term_source = term_source;
    src->pub.bytes_in_buffer = 0;
    src->pub.next_input_byte = nullptr;
    src->ahead_given = false;
    src->start_of_file = true;
    src->ended = picture_file.ended;
    src->tests_seen = escape_tests;
    src->bytes_untested = 0;
    src->read_once = false;
}

int64_t picture_bytes_at_hand() {
    const int64_t length = pc::regular_file_length(picture_file.handle);
    return length < 0 ? -1 : length - picture_file.ahead_start;
}
