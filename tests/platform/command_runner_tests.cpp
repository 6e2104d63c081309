// The command runner: the built-in stand-in for COMMAND.COM, and COMSPEC run
// with "/c" and the line, never through a host shell.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/machine.h"
#include "platform/pc.h"
#include "support/run_program.h"

namespace {

// Runs `body` with the current directory in `dir` and COMSPEC as given.
class CommandRunner : public testing::Test {
protected:
    // The old directory and COMSPEC are saved before either is changed, so TearDown can put both
    // back. COMSPEC is then unset, which means a test gets the built-in runner unless it sets
    // COMSPEC itself.
    void SetUp() override
    {
        old_cwd_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_.path());
        const char* comspec = std::getenv("COMSPEC");
        // A null pointer means unset, while an empty COMSPEC still counts as set. The flag keeps
        // the two apart, so an empty value is restored as empty. The text is copied because
        // unsetenv may invalidate the pointer from getenv.
        had_comspec_ = comspec != nullptr;
        if (comspec) old_comspec_ = comspec;
        unsetenv("COMSPEC");
        pc::boot(pc::Config{});
    }
    void TearDown() override
    {
        // TearDown runs before dir_ is destroyed, so the process has left the temporary directory
        // by then.
        std::filesystem::current_path(old_cwd_);
        if (had_comspec_) setenv("COMSPEC", old_comspec_.c_str(), 1);
        else unsetenv("COMSPEC");
    }
    std::string run_captured(const char* line)
    {
        testing::internal::CaptureStdout();
        pc::run_command(line);
        return testing::internal::GetCapturedStdout();
    }
    support::TempDir dir_;
    std::filesystem::path old_cwd_;
    bool had_comspec_ = false;
    std::string old_comspec_;
};

TEST_F(CommandRunner, BuiltInKnowsChevAndCreatesNoNulFile)
{
    struct Case {
        const char* line;
        uint16_t code_page;
        const char* output;
    };
    // The rows share one boot and their order matters, since the code page carries over: "dir"
    // expects 437 only because "chev us" ran just before it.
    const Case cases[] = {
        {"chev jp /f >nul", 932, ""},
        {"chev us /f >nul", 437, ""},
        {"CHEV JP", 932, ""},
        {"chev us", 437, ""},
        {"dir", 437, "Bad command or file name\n"},
        {"dir /w >nul", 437, ""},
        {"dir > NUL", 437, ""},
        {"chev fr", 437, "Bad command or file name\n"},
        {"", 437, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(run_captured(c.line), c.output);
        EXPECT_EQ(pc::console_code_page(), c.code_page);
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir_.path())) << "no file named nul or anything else";
}

TEST_F(CommandRunner, BuiltInStartsNoHostShell)
{
    // A shell would run this and create the file.
    EXPECT_EQ(run_captured("touch made_by_shell; echo hi"), "Bad command or file name\n");
    // The current directory is dir_, so the relative name in the touch command would land here.
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "made_by_shell"));
}

TEST_F(CommandRunner, ComspecReceivesSlashCAndTheLine)
{
    const std::string script = dir_.file("comspec.sh");
    const std::string out = dir_.file("args.txt");
    // Each argument gets its own brackets, which shows that the line arrives as one argument with
    // its spaces and ">nul" intact. The script's ">" truncates args.txt, so each read sees the
    // latest run only.
    support::write_text(script, "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > " + out + "\n");
    chmod(script.c_str(), 0755);
    setenv("COMSPEC", script.c_str(), 1);
    pc::run_command("chev us /f >nul");
    EXPECT_EQ(support::read_text(out), "[/c]\n[chev us /f >nul]\n");
    EXPECT_EQ(pc::console_code_page(), 437) << "COMSPEC runs instead of the stand-in";
    pc::run_command("chev jp /f >nul");
    EXPECT_EQ(support::read_text(out), "[/c]\n[chev jp /f >nul]\n") << "waited for each run";
    EXPECT_EQ(pc::console_code_page(), 437);
}

TEST_F(CommandRunner, AMissingComspecIsNotReported)
{
    setenv("COMSPEC", dir_.file("no-such-program").c_str(), 1);
    pc::run_command("chev us /f >nul");
    // The EXEC entry is still the last one, so the failed start logged nothing after it.
    EXPECT_EQ(pc::bios_log().back(), "EXEC chev us /f >nul");
}

}  // namespace
