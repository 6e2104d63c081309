// Quoting a token for a message: one short line of text whatever the token
// holds.

#include <gtest/gtest.h>

#include <cstring>

#include "platform/pc.h"
#include "platform/quoting.h"

namespace {

TEST(Quoting, TextStaysOtherBytesAreEscaped)
{
    struct Case {
        std::string token;
        std::string shown;
    };
    const Case cases[] = {
        {"right", "'right'"},
        {"", "''"},
        {std::string("a\0b", 3), "'a\\x00b'"},
        {"\x1b[31mred", "'\\x1b[31mred'"},
        {"tab\there\n", "'tab\\x09here\\x0a'"},
        {"back\\slash", "'back\\\\slash'"},
        {"\x7f", "'\\x7f'"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "'caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80'"},
        {"\xc3", "'\\xc3'"},                              // a sequence cut short
        {"\xc3(", "'\\xc3('"},                            // a lead byte without its continuation
        {"\xc0\xaf", "'\\xc0\\xaf'"},                     // overlong
        {"\xed\xa0\x80", "'\\xed\\xa0\\x80'"},            // a surrogate
        {"\xf4\x90\x80\x80", "'\\xf4\\x90\\x80\\x80'"},   // past U+10FFFF
        {"\xc2\x9b", "'\\xc2\\x9b'"},                     // a C1 control (CSI)
        {"\xa9", "'\\xa9'"},                              // a stray continuation byte
        {"z\xe2\x80\xa8z", "'z\\xe2\\x80\\xa8z'"},        // a line separator
        {"\xe2\x80\xaeright", "'\\xe2\\x80\\xaeright'"},  // right-to-left override
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "'" << c.shown << "'");
        EXPECT_EQ(pc::quoted(c.token), c.shown);
    }
}

// Counted in characters as shown: an escape or a multi-byte character is one,
// and a character is never cut in two.
TEST(Quoting, ALongTokenIsCutAndItsLengthTold)
{
    const std::string forty(pc::QUOTED_CHARACTERS, 'x');
    EXPECT_EQ(pc::quoted(forty), "'" + forty + "'");
    EXPECT_EQ(pc::quoted(forty + "y"), "'" + forty + "'... (41 bytes)");
    EXPECT_EQ(pc::quoted(std::string(100000, 'z')), "'" + std::string(40, 'z') + "'... (100000 bytes)");
    std::string accents, shown;
    for (size_t i = 0; i < pc::QUOTED_CHARACTERS + 3; ++i) accents += "\xc3\xa9";
    for (size_t i = 0; i < pc::QUOTED_CHARACTERS; ++i) shown += "\xc3\xa9";
    EXPECT_EQ(pc::quoted(accents), "'" + shown + "'... (86 bytes)");
    const std::string nuls(50, '\0');
    std::string escaped;
    for (size_t i = 0; i < pc::QUOTED_CHARACTERS; ++i) escaped += "\\x00";
    EXPECT_EQ(pc::quoted(nuls), "'" + escaped + "'... (50 bytes)");
}

// A name is shown whole, in the same form but without the quotes; cut only
// where asked, and then never inside an escape or a character.
TEST(Quoting, ANameIsShownWholeOrCutBetweenCharacters)
{
    const std::string name = "x\x1b[31mred\nX caf\xc3\xa9 a\\b";
    const std::string shown = "x\\x1b[31mred\\x0aX caf\xc3\xa9 a\\\\b";
    EXPECT_EQ(pc::escaped(name), shown);
    EXPECT_EQ(pc::printable_name(name.c_str()), shown);
    EXPECT_EQ(pc::escaped(std::string(5000, 'n')), std::string(5000, 'n'));
    struct Case {
        size_t room;
        std::string into;
    };
    const Case cases[] = {
        {1, ""},
        {2, "x"},
        {5, "x"},  // \x1b takes 4 bytes, and the NUL one more
        {6, "x\\x1b"},
        {23, "x\\x1b[31mred\\x0aX caf"},  // the two bytes of the accent need room for both
        {24, "x\\x1b[31mred\\x0aX caf\xc3\xa9"},
        {100, shown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "room " << c.room);
        char into[100];
        std::memset(into, '#', sizeof into);
        const size_t length = pc::printable_name(name.c_str(), into, c.room);
        EXPECT_EQ(std::string(into), c.into);
        EXPECT_EQ(length, c.into.size());
        EXPECT_EQ(pc::escaped(name, c.room - 1), c.into);
    }
}

}  // namespace
