// What a desktop start's message window shows of the program's output: the
// text as it was written, but for what a message window cannot show as it is,
// in lines that fit the window.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/machine.h"

namespace {

std::string lines(int count)
{
    std::string text;
    for (int i = 1; i <= count; ++i) text += "line " + std::to_string(i) + "\n";
    return text;
}

TEST(MessageWindowText, ShowsWhatWasWrittenAsText)
{
    struct Case {
        const char* name;
        std::string written;
        std::string shown;
    };
    const Case cases[] = {
        {"a message", "can't open photo.jpg\n", "can't open photo.jpg"},
        {"blank lines at either end", "\n\nPremature end of JPEG file\n\n", "Premature end of JPEG file"},
        {"tabs to the next stop of eight", "a\tb\n\tc", "a       b\n        c"},
        {"a name in UTF-8", "can't open caf\xc3\xa9.jpg\n", "can't open caf\xc3\xa9.jpg"},
        {"a name's byte of another encoding", "can't open caf\xe9.jpg\n", "can't open caf\\xe9.jpg"},
        {"control bytes", "a\x1b[2Jb\r\n", "a\\x1b[2Jb\\x0d"},
        {"an overlong form and a surrogate", "\xc0\xaf|\xed\xa0\x80", "\\xc0\\xaf|\\xed\\xa0\\x80"},
        {"a C1 control and a direction mark", std::string("\xc2\x9b|\xe2\x80\xae") + "ab",
         "\\xc2\\x9b|\\xe2\\x80\\xaeab"},
        {"exactly as many lines as are shown", lines(60), lines(60).substr(0, lines(60).size() - 1)},
        {"one line more", lines(61), lines(60) + "..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pc::message_window_text(c.written), c.shown);
    }
}

}  // namespace

// A message window as wide and high as the screen allows: long lines are
// broken, at a space where there is one late enough, else at the edge (a
// name), and what is past the last line is cut.
TEST(MessageWindowLines, FitTheWindow)
{
    struct Case {
        const char* name;
        std::string text;
        size_t columns, rows;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"lines that fit stay", "ab cd\nef", 5, 4, {"ab cd", "ef"}},
        {"at the last space that fits", "one two three four", 9, 4, {"one two", "three", "four"}},
        {"a space right at the edge", "abcd efgh", 4, 4, {"abcd", "efgh"}},
        {"no space late enough: at the edge", "a bcdefghij", 4, 4, {"a bc", "defg", "hij"}},
        {"a name without spaces", std::string(10, 'x'), 4, 4, {"xxxx", "xxxx", "xx"}},
        {"characters, not bytes", "\xc3\xa9\xc3\xa9\xc3\xa9", 2, 4, {"\xc3\xa9\xc3\xa9", "\xc3\xa9"}},
        {"blank lines kept", "a\n\nb", 4, 4, {"a", "", "b"}},
        {"past the last row", "1\n2\n3\n4\n5", 4, 3, {"1", "2", "..."}},
        {"a long line cut by the rows", std::string(12, 'y'), 4, 2, {"yyyy", "..."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pc::message_window_lines(c.text, c.columns, c.rows), c.lines);
    }
}
