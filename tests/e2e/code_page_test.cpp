// Option -u: the console's code page switched by the "chev" command through
// the command interpreter, before the graphics mode and after it.

#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "support/viewer.h"

using namespace support;

namespace {

// A stand-in command interpreter that records how it was called.
std::string write_recording_shell(const TempDir& dir, const std::string& record)
{
    const std::string path = dir.file("recording-shell.sh");
    // Writes one line for each call with its arguments joined by spaces, and appends it, so the
    // record keeps both the number and the order of the commands.
    write_text(path, "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + record + "'\n");
    chmod(path.c_str(), 0755);
    return path;
}

// A small picture on the test card, viewed in mode 112h and left at once (-!).
class CodePage : public ::testing::Test {
protected:
    ViewerRun view(std::vector<std::string> options, Env env = {})
    {
        options.insert(options.end(), {"-m112", "-!", file});
        env.emplace_back("MORVANE_CARD", card);
        return run_viewer(dir, options, env);
    }

    TempDir dir;
    const std::string card = write_test_card(dir);
    const std::string file = write_photo(dir.file("photo.jpg"));

private:
    static std::string write_photo(const std::string& path)
    {
        write_file(path, encode_jpeg(make_photo(100, 80)));
        return path;
    }
};

TEST_F(CodePage, ChevRunsAroundTheGraphicsMode)
{
    const std::string record = dir.file("commands.txt");
    const std::string shell = write_recording_shell(dir, record);

    const ViewerRun run = view({"-u"}, {{"COMSPEC", shell}});
    EXPECT_EQ(run.result.exit_code, 0);
    EXPECT_EQ(run.result.err, "");
    EXPECT_EQ(read_text(record), "/c chev us /f >nul\n/c chev jp /f >nul\n");

    const long get_mode = find_line(run.log, "INT10 AX=0F");
    const long us = find_line(run.log, "EXEC chev us /f >nul");
    const long vga12 = find_line(run.log, "INT10 AX=0012");
    const long set = find_line(run.log, vbe_set_line(0x112));
    const long restore = find_text_restore(run.log, set);
    const long jp = find_line(run.log, "EXEC chev jp /f >nul");
    const long restore_again = find_text_restore(run.log, jp);
    ASSERT_GE(get_mode, 0);
    EXPECT_LT(get_mode, us) << "the mode before chev us was not read first";
    ASSERT_GE(us, 0);
    EXPECT_LT(us, vga12);
    EXPECT_LT(vga12, set);
    ASSERT_GT(restore, set);
    EXPECT_LT(restore, jp) << "chev jp ran before the text mode came back";
    EXPECT_GT(restore_again, jp) << "the mode read before chev us was not set again";
    EXPECT_EQ(count_lines(run.log, "EXEC"), 2);
}

// The interpreter is a program of its own: none of the viewer's files (its
// picture, its BIOS log) stays open in it.
TEST_F(CodePage, TheInterpreterInheritsNoFileOfTheProgram)
{
    const std::string record = dir.file("open-files.txt");
    const std::string shell = dir.file("listing-shell.sh");
    write_text(shell, "#!/bin/sh\nfor f in /proc/$$/fd/*; do readlink \"$f\"; done >> '" + record + "'\n");
    chmod(shell.c_str(), 0755);

    const ViewerRun run = view({"-u"}, {{"COMSPEC", shell}});
    EXPECT_EQ(run.result.exit_code, 0);
    const std::string listed = read_text(record);
    ASSERT_NE(listed, "") << "the interpreter did not run";
    for (const std::string& kept : {dir.file("bios.log"), file})
        EXPECT_EQ(listed.find(kept), std::string::npos) << kept << " is open in the interpreter:\n" << listed;
}

TEST_F(CodePage, NoCommandWithoutTheOption)
{
    const std::string record = dir.file("commands.txt");
    const std::string shell = write_recording_shell(dir, record);
    const ViewerRun run = view({}, {{"COMSPEC", shell}});
    EXPECT_EQ(run.result.exit_code, 0);
    EXPECT_EQ(count_lines(run.log, "EXEC"), 0);
    EXPECT_FALSE(std::filesystem::exists(record));
    // Exactly one text-mode restore: no extra mode set for the code page.
    const long restore = find_text_restore(run.log);
    ASSERT_GE(restore, 0);
    EXPECT_EQ(find_text_restore(run.log, restore + 1), -1);
}

TEST_F(CodePage, BuiltInInterpreterCreatesNoFile)
{
    const ViewerRun run = view({"-u"});
    EXPECT_EQ(run.result.exit_code, 0);
    EXPECT_EQ(run.result.err, "");
    EXPECT_EQ(run.result.out, "");
    EXPECT_EQ(count_lines(run.log, "EXEC chev us /f >nul"), 1);
    EXPECT_EQ(count_lines(run.log, "EXEC chev jp /f >nul"), 1);
    for (const char* name : {"nul", "NUL", "nul.txt"}) EXPECT_FALSE(std::filesystem::exists(dir.path() / name)) << name;
}

}  // namespace
