// The BIOS log: one line per call in the fixed formats, with the registers
// as the program passed them, in memory and in the log file.

#include <gtest/gtest.h>

#include "support/bios_helpers.h"
#include "support/run_program.h"

namespace {

using namespace platform_test;

// Boots the simulated machine from a pc::Config, makes a fixed series of calls and compares
// pc::bios_log() with the exact lines expected, in call order. The boot comes first because the
// key script, log path and DOS memory reach the machine through it. One test mixes the kinds of
// call and also reads the log file back; the other looks at how register and key values are
// printed.
TEST(BiosLog, EveryKindOfCallIsLoggedInOrder)
{
    support::TempDir dir;
    pc::Config config;
    config.bios_log_path = dir.file("bios.log");
    config.key_script = "esc";
    config.dos_memory = 1024;
    pc::boot(config);
    unsetenv("COMSPEC");

    int10(0x4F02, 0x0112);
    const Block ok = alloc_paragraphs(0x12);
    // The 1024 bytes of DOS memory are 64 paragraphs. The first block takes 0x12 (18) and leaves
    // 46, so asking for 0x2F (47) fails by one.
    const Block fail = alloc_paragraphs(0x2F);
    real_int10(0x4F01, 0, 0x0112, 0, ok.segment, 0);
    real_int10(0x1012, 0x0010, 0x0020, 0x0000, ok.segment, 0);
    int10(0x4F05, 0, 0, 0x0003);
    free_block(ok.selector);
    pc::run_command("chev us /f >nul");
    pc::key_read();
    ASSERT_TRUE(ok.ok);
    ASSERT_FALSE(fail.ok);

    char dpmi_ok[80], dpmi_free[40];
    std::snprintf(dpmi_ok, sizeof dpmi_ok, "DPMI AX=0100 BX=0012 -> OK SEG=1000 SEL=%04X", unsigned{ok.selector});
    std::snprintf(dpmi_free, sizeof dpmi_free, "DPMI AX=0101 DX=%04X", unsigned{ok.selector});
    const std::vector<std::string> expected = {
        "INT10 AX=4F02 BX=0112 CX=0000 DX=0000",
        dpmi_ok,
        "DPMI AX=0100 BX=002F -> FAIL",
        "RMINT10 AX=4F01 BX=0000 CX=0112 DX=0000",
        "RMINT10 AX=1012 BX=0010 CX=0020 DX=0000",
        "INT10 AX=4F05 BX=0000 CX=0000 DX=0003",
        dpmi_free,
        "EXEC chev us /f >nul",
        "KEY 27",
    };
    EXPECT_EQ(pc::bios_log(), expected);
    std::string file_text;
    for (const std::string& line : expected) file_text += line + "\n";
    EXPECT_EQ(support::read_text(dir.file("bios.log")), file_text) << "written as it happens";
}

TEST(BiosLog, RegistersAreLoggedAsPassedAndKeysInDecimal)
{
    pc::Config config;
    config.key_script = "up";
    pc::boot(config);
    // Only the low 16 bits of each register are logged: 0xABCD4F01 appears as 4F01.
    int10(0xABCD4F01, 0x1234FFFF, 0x00010112, 0xFFFF0001);
    pc::key_read();
    // An extended key takes two reads, first 0 and then its scan code, 72 for up.
    pc::key_read();
    const std::vector<std::string> expected = {
        "INT10 AX=4F01 BX=FFFF CX=0112 DX=0001",
        "KEY 0",
        "KEY 72",
    };
    EXPECT_EQ(pc::bios_log(), expected);
}

}  // namespace
