// The key script and the keyboard: what each token types, when scripted
// keys start waiting, extended keys, the headless end of the script, and the
// real keyboard of a window (here a presenter of the test's own).

#include <deque>

#include <gtest/gtest.h>

#include "platform/machine.h"
#include "platform/pc.h"

namespace {

using Codes = std::vector<int>;

// The keys column lists one entry per press, not the parser's counted form, so a parse result has
// to pass through presses() before the two can be compared. Codes with one element are a plain
// key, {0, n} is an extended key, and -1 in the second place means the token had no after:N.
struct ScriptCase {
    const char* text;
    std::vector<pc::ScriptKey> keys;
};

// The key presses a parsed script stands for, one entry each, with a
// repeated key's after:N on its first press only.
std::vector<pc::ScriptKey> presses(const std::vector<pc::ScriptKey>& keys)
{
    // A script of "after:2 a*2" parses to one key with after 2 and repeat 2, and comes out here as
    // {97} with 2 and {97} with -1. The result holds one element for every press, so this is only
    // for scripts with small counts.
    std::vector<pc::ScriptKey> out;
    for (const pc::ScriptKey& key : keys)
        for (uint64_t i = 0; i < key.repeat; ++i) out.push_back({key.codes, i == 0 ? key.after : -1});
    return out;
}

// A star is a key of its own as well as the repeat sign: in "* **2" the first token is one star
// and the second is a star typed twice, which makes three presses of 42. Spaces, tabs and newlines
// all separate tokens, and an empty script parses to no keys.
TEST(KeyScript, TokensGiveTheirCodes)
{
    // clang-format off
    const ScriptCase cases[] = {
        {"r R 4 9 q", {{{114}, -1}, {{82}, -1}, {{52}, -1}, {{57}, -1}, {{113}, -1}}},
        {"enter lf esc space tab bs", {{{13}, -1}, {{10}, -1}, {{27}, -1}, {{32}, -1}, {{9}, -1}, {{8}, -1}}},
        {"up down left right", {{{0, 72}, -1}, {{0, 80}, -1}, {{0, 75}, -1}, {{0, 77}, -1}}},
        {"home end pgup pgdn ins del", {{{0, 71}, -1}, {{0, 79}, -1}, {{0, 73}, -1}, {{0, 81}, -1},
                                        {{0, 82}, -1}, {{0, 83}, -1}}},
        {"f1 f2 f9 f10", {{{0, 59}, -1}, {{0, 60}, -1}, {{0, 67}, -1}, {{0, 68}, -1}}},
        {"code:0 code:255 ext:59", {{{0}, -1}, {{255}, -1}, {{0, 59}, -1}}},
        {"right*3", {{{0, 77}, -1}, {{0, 77}, -1}, {{0, 77}, -1}}},
        {"after:5 down right", {{{0, 80}, 5}, {{0, 77}, -1}}},
        {"after:0 q", {{{113}, 0}}},
        {"after:2 a*2", {{{97}, 2}, {{97}, -1}}},
        {"* **2 ~ !", {{{42}, -1}, {{42}, -1}, {{42}, -1}, {{126}, -1}, {{33}, -1}}},
        {"  \t\n enter\n\n", {{{13}, -1}}},
        {"", {}},
    };
    // clang-format on
    for (const ScriptCase& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<pc::ScriptKey> parsed;
        std::string error;
        ASSERT_TRUE(pc::parse_key_script(c.text, parsed, error)) << error;
        const std::vector<pc::ScriptKey> keys = presses(parsed);
        // This must be an ASSERT: the loop below indexes c.keys by the size of the parsed list, so
        // differing lengths would read past its end.
        ASSERT_EQ(keys.size(), c.keys.size());
        for (size_t i = 0; i < keys.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "key " << i);
            EXPECT_EQ(keys[i].codes, c.keys[i].codes);
            EXPECT_EQ(keys[i].after, c.keys[i].after);
        }
    }
}

// A repeat stays a count: a short script may stand for millions of keys.
TEST(KeyScript, RepeatsAreKeptAsCounts)
{
    // Each token uses the largest count allowed, so the text stands for 100 million presses but
    // must give only 101 entries: equal neighbours are not merged, and the last entry is the q.
    std::string text;
    for (int i = 0; i < 100; ++i) text += "a*1000000 ";
    std::vector<pc::ScriptKey> keys;
    std::string error;
    ASSERT_TRUE(pc::parse_key_script(text + "after:3 q*2", keys, error)) << error;
    ASSERT_EQ(keys.size(), 101u);
    EXPECT_EQ(keys[0].repeat, 1000000u);
    EXPECT_EQ(keys[100].codes, Codes{113});
    EXPECT_EQ(keys[100].after, 3);
    EXPECT_EQ(keys[100].repeat, 2u);
}

TEST(KeyScript, MalformedScriptsAreRefusedNamingTheToken)
{
    // The token is the part of the text the error must name, which need not be the first: in "q
    // code:256" the q is good and only code:256 is refused.
    struct Bad {
        const char* text;
        const char* token;
    };
    // clang-format off
    const Bad cases[] = {
        {"q code:256", "code:256"}, {"ext:", "ext:"},        {"enter foo", "foo"},
        {"after:x q", "after:x"},   {"q after:3", "after:3"}, {"q*0", "q*0"},
        {"q*", "q*"},               {"\xc3\xa9", "\xc3\xa9"}, {"code:-1", "code:-1"},
        {"Enter", "Enter"},         {"f11", "f11"},           {"up*x", "up*x"},
    };
    // clang-format on
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<pc::ScriptKey> keys;
        std::string error;
        EXPECT_FALSE(pc::parse_key_script(c.text, keys, error));
        // The quotes are part of the search, so the error has to name the whole token; a message
        // quoting only "code" or "256" would not match.
        EXPECT_NE(error.find(std::string("'") + c.token + "'"), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
}

// Each refusal says what is wrong with the token, not only that it is wrong.
TEST(KeyScript, RefusalsSayWhatIsWrong)
{
    struct Bad {
        std::string text;
        std::string error;
    };
    // Messages are compared whole, including how a long token is shortened. The last case has a
    // token of 66 bytes, of which 40 characters are shown: the six of "after:" and 34 of the 60
    // ones.
    const Bad cases[] = {
        {"right*999999999", "MORVANE_KEYS: the count in 'right*999999999' is above the limit of 1000000"},
        {"q*1000001", "MORVANE_KEYS: the count in 'q*1000001' is above the limit of 1000000"},
        {"a*99999999999999999999999",
         "MORVANE_KEYS: the count in 'a*99999999999999999999999' is above the limit of 1000000"},
        {"q*0", "MORVANE_KEYS: the count in 'q*0' must be at least 1"},
        {"code:256", "MORVANE_KEYS: the code in 'code:256' is above 255"},
        {"ext:1000*2", "MORVANE_KEYS: the code in 'ext:1000*2' is above 255"},
        {"foo*2", "MORVANE_KEYS: unknown key 'foo*2'"},
        {"after:2147483648 q",
         "MORVANE_KEYS: the key-waiting count in 'after:2147483648' is above the limit of 2147483647"},
        {"\x1b[2J", "MORVANE_KEYS: unknown key '\\x1b[2J'"},
        {"up\x07*3", "MORVANE_KEYS: unknown key 'up\\x07*3'"},
        {std::string(5000, 'k'), "MORVANE_KEYS: unknown key '" + std::string(40, 'k') + "'... (5000 bytes)"},
        {"q after:" + std::string(60, '1'), "MORVANE_KEYS: the key-waiting count in 'after:" + std::string(34, '1') +
                                                "'... (66 bytes) is above the limit of 2147483647"},
    };
    for (const Bad& c : cases) {
        // The trace is cut to 60 bytes so that the 5000-byte case does not flood a failure report.
        SCOPED_TRACE(c.text.substr(0, 60));
        std::vector<pc::ScriptKey> keys;
        std::string error;
        EXPECT_FALSE(pc::parse_key_script(c.text, keys, error));
        EXPECT_EQ(error, c.error);
    }
}

// The keyboard's state sits behind free functions in pc and outlives a test, so each keyboard test
// boots first, here or through boot_window, to start from its own script.
void boot_with_keys(const std::string& script)
{
    pc::Config config;
    config.key_script = script;
    pc::boot(config);
}

TEST(Keyboard, ScriptedKeysArePressedWhenTheProgramWaits)
{
    boot_with_keys("a enter");
    EXPECT_FALSE(pc::key_waiting()) << "a key without after: waits for a read";
    EXPECT_EQ(pc::key_read(), 'a');
    EXPECT_FALSE(pc::key_waiting());
    EXPECT_EQ(pc::key_read(), 13);
    // Headless, after the script: no key waits, every read gets q.
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(pc::key_waiting());
        EXPECT_EQ(pc::key_read(), 'q');
    }
}

TEST(Keyboard, AfterCountsKeyWaitingTestsSinceTheLastRead)
{
    // For after:N, N tests answer no and the next one answers yes: with after:4 the fifth test is
    // the first to see the key.
    struct Case {
        const char* script;
        int first_read;   // a key read before counting starts, or -1
        int tests_false;  // tests that must answer no
        int expected;     // the key that then waits
    };
    const Case cases[] = {
        {"after:0 x", -1, 0, 'x'},
        {"after:1 x", -1, 1, 'x'},
        {"after:4 x", -1, 4, 'x'},
        {"a after:2 b", 'a', 2, 'b'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        boot_with_keys(c.script);
        // Five tests are more than the 2 that b asks for, so if they were carried past the read, b
        // would wait at once and the loop below would fail.
        if (c.first_read >= 0) {
            // Tests before that read do not count towards the next key.
            for (int i = 0; i < 5; ++i) pc::key_waiting();
            EXPECT_EQ(pc::key_read(), c.first_read);
        }
        for (int i = 0; i < c.tests_false; ++i) EXPECT_FALSE(pc::key_waiting()) << "test " << i + 1;
        EXPECT_TRUE(pc::key_waiting());
        EXPECT_TRUE(pc::key_waiting()) << "the test does not consume";
        EXPECT_EQ(pc::key_read(), c.expected);
    }
}

TEST(Keyboard, ARepeatedKeyIsTypedOnceARead)
{
    // The script holds four presses, a, a, a and b, so the fifth read is the first to get the q
    // that follows a finished script.
    boot_with_keys("after:1 a*3 b");
    EXPECT_FALSE(pc::key_waiting());
    EXPECT_TRUE(pc::key_waiting()) << "after:1 holds for the first a";
    EXPECT_EQ(pc::key_read(), 'a');
    EXPECT_FALSE(pc::key_waiting()) << "the other a's wait for a read";
    EXPECT_FALSE(pc::key_waiting());
    EXPECT_EQ(pc::key_read(), 'a');
    EXPECT_EQ(pc::key_read(), 'a');
    EXPECT_EQ(pc::key_read(), 'b');
    EXPECT_EQ(pc::key_read(), 'q');
}

TEST(Keyboard, AReadTakesTheNextKeyWhateverItsAfterCount)
{
    // The read takes z with none of its 100 tests made, and y, with a count of 0, is then waiting
    // at the very first test.
    boot_with_keys("after:100 z after:0 y");
    EXPECT_EQ(pc::key_read(), 'z');
    EXPECT_TRUE(pc::key_waiting());
    EXPECT_EQ(pc::key_read(), 'y');
}

TEST(Keyboard, TypedAheadKeysComeInOrder)
{
    boot_with_keys("after:0 1 after:0 2 after:0 3");
    // The loop ends because no key waits once a headless script is used up, although a read would
    // still return q.
    std::vector<int> got;
    while (pc::key_waiting()) got.push_back(pc::key_read());
    EXPECT_EQ(got, (Codes{'1', '2', '3'}));
}

TEST(Keyboard, ExtendedKeyGivesZeroThenItsScanCodeWaitingAtOnce)
{
    boot_with_keys("up ext:200");
    EXPECT_EQ(pc::key_read(), 0);
    // The key has no after:N, yet its second half waits: once the 0 is read, the scan code is
    // already due and needs no further read to press it.
    EXPECT_TRUE(pc::key_waiting());
    EXPECT_EQ(pc::key_read(), 72);
    EXPECT_FALSE(pc::key_waiting());
    EXPECT_EQ(pc::key_read(), 0);
    EXPECT_EQ(pc::key_read(), 200);
}

// A window as the keyboard sees it: real keys typed, a close at some point.
class FakeWindow : public pc::Presenter {
public:
    // Codes in the order they are read; an extended key takes two entries, a 0 and then its scan
    // code.
    std::deque<int> keys;
    bool close_on_wait = false;
    int forced_refreshes = 0;
    bool is_closed = false;
    void mode_entered() override {}
    void mode_left() override {}
    void refresh(bool force) override { forced_refreshes += force; }
    // Never blocks, even when asked to wait: with no keys it returns -1 at once. A test that reads
    // must therefore queue a key or set close_on_wait, which stands for the user closing the
    // window during the wait.
    int next_key(bool wait) override
    {
        if (keys.empty()) {
            if (wait && close_on_wait) is_closed = true;
            return -1;
        }
        const int code = keys.front();
        keys.pop_front();
        return code;
    }
    bool closed() const override { return is_closed; }
};

// The presenter is handed over to pc, so the returned pointer does not own it and is good only
// while pc keeps the window. It is taken before the move, which leaves the unique_ptr null.
FakeWindow* boot_window(const std::string& script)
{
    pc::Config config;
    config.key_script = script;
    config.display = pc::DisplayKind::window;
    pc::boot(config);
    auto window = std::make_unique<FakeWindow>();
    FakeWindow* raw = window.get();
    pc::attach_presenter(std::move(window));
    return raw;
}

TEST(Keyboard, RealKeysComeAfterTheScript)
{
    // One test is fewer than the three that a asks for, so the first answer is no even though z is
    // already queued in the window.
    FakeWindow* window = boot_window("after:3 a");
    window->keys = {'z', 0, 75};
    EXPECT_FALSE(pc::key_waiting()) << "real keys wait behind the script";
    EXPECT_EQ(pc::key_read(), 'a');
    EXPECT_TRUE(pc::key_waiting());
    EXPECT_EQ(pc::key_read(), 'z');
    EXPECT_EQ(pc::key_read(), 0);
    EXPECT_TRUE(pc::key_waiting());
    EXPECT_EQ(pc::key_read(), 75);
    EXPECT_FALSE(pc::key_waiting());
}

TEST(Keyboard, AWaitingReadRefreshesTheWindowFirst)
{
    FakeWindow* window = boot_window("");
    window->keys = {'x'};
    // Taken after booting and attaching, so that a refresh made during either is not counted as
    // the read's own.
    const int before = window->forced_refreshes;
    EXPECT_EQ(pc::key_read(), 'x');
    EXPECT_GT(window->forced_refreshes, before);
}

TEST(Keyboard, ClosingTheWindowLeadsTheProgramOut)
{
    FakeWindow* window = boot_window("");
    window->keys = {'a'};
    window->close_on_wait = true;
    EXPECT_TRUE(pc::key_waiting());
    window->is_closed = true;  // closed with 'a' still typed ahead: it is dropped
    // After a close a key always waits, unlike at the headless end of a script, so a program that
    // reads only when a key is waiting still gets the Esc and then the q's.
    EXPECT_TRUE(pc::key_waiting());
    EXPECT_EQ(pc::key_read(), 27);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(pc::key_waiting());
        EXPECT_EQ(pc::key_read(), 'q');
    }
}

TEST(Keyboard, ClosingWhileAReadWaits)
{
    FakeWindow* window = boot_window("");
    // With no script and no keys, the read has to ask the window and wait. The fake closes during
    // that call and returns -1, and the read must turn this into Esc.
    window->close_on_wait = true;
    EXPECT_EQ(pc::key_read(), 27);
    EXPECT_EQ(pc::key_read(), 'q');
}

TEST(Keyboard, BootStartsTheScriptAfresh)
{
    boot_with_keys("a b");
    EXPECT_EQ(pc::key_read(), 'a');
    // The b of the first boot is still unread here; if it survived the second boot, the next read
    // would give b instead of a.
    boot_with_keys("a b");
    EXPECT_EQ(pc::key_read(), 'a');
}

}  // namespace
