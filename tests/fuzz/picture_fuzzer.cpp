// Pictures: JPEG bytes decoded and drawn by the whole program, then turned,
// fitted, magnified and panned by a short key script.
//
// The first byte chooses the run: bits 0-2 the depth (taken modulo the five
// depths), bits 3-4 the card layout, bits 5-7 a set of options. The rest is
// the file. Half the sets turn the picture as its Exif block says.
#include <cstddef>
#include <cstdint>

#include "harness.h"

namespace {

const std::vector<std::string> OPTION_SETS[8] = {
    {},
    {"-z", "-a"},
    {"-l"},
    {"-g", "-a"},
    {"-r3"},
    {"-f", "-a"},
    {"-o", "-d0", "-q2", "-n"},
    {"-s", "-c", "-u", "-d1", "-q0", "-a"},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const uint8_t choice = data[0];
    const pc::CardMode mode =
        harness::layout_mode((choice & 7) % harness::DEPTH_COUNT, (choice >> 3) % harness::LAYOUT_COUNT);
    harness::write_picture(data + 1, size - 1);

    pc::Config config;
    config.card = harness::card_of(mode);
    config.key_script = "9 r space 4 right down 8 esc q";
    config.memory_limit = 2u << 20;
    config.keep_bios_log = false;
    std::vector<std::string> args = OPTION_SETS[choice >> 5];
    args.push_back(harness::mode_option(mode.number));
    args.push_back(harness::picture_path());
    harness::run_program_once(config, args);
    return 0;
}
