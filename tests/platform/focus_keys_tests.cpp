// Which key presses the window counts: a key already down when the focus
// came is no press, nor are its repeats, until it is let go; keys pressed
// with the focus count with their repeats; a press decides for its text too.
// SDL's repeat mark counts on its own: a repeat of a key with no fresh press
// since the window's focus is no press, and a key a later look finds down
// that had no press since the focus is a held one.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/focus_keys.h"

namespace {

// One report of the desktop, or one of SDL's events after it.
struct Step {
    enum Kind { focus, look, press, release, window_focus, key_event, text_event } kind;
    std::vector<unsigned> keys;  // focus, look: the keys down; press, release: the key
    bool counts = true;          // key_event, text_event: whether it counts
    unsigned scancode = 40;      // key_event: SDL's key (40: Return)
    bool repeat = false;         // key_event: SDL's repeat mark
};

struct Case {
    const char* name;
    std::vector<Step> steps;
};

Step focus(std::vector<unsigned> down) { return {Step::focus, std::move(down)}; }
Step press(unsigned key) { return {Step::press, {key}}; }
Step release(unsigned key) { return {Step::release, {key}}; }
Step look(std::vector<unsigned> down) { return {Step::look, std::move(down)}; }
Step window_focus() { return {Step::window_focus, {}}; }
Step key(bool counts) { return {Step::key_event, {}, counts}; }
Step repeat(bool counts) { return {Step::key_event, {}, counts, 40, true}; }
Step other_repeat(bool counts) { return {Step::key_event, {}, counts, 44, true}; }
Step text(bool counts) { return {Step::text_event, {}, counts}; }

// X keycodes: 9 Esc, 65 space, 24 q, 36 Return, 114 right arrow, 255 the highest.
const Case CASES[] = {
    {"a key pressed with the focus counts, its repeats too", {focus({}), press(9), key(true), press(9), key(true)}},
    {"a key down at the focus and its repeats do not, nor its text",
     {focus({24}), press(24), key(false), text(false), press(24), key(false), text(false)}},
    {"let go, the same key counts again", {focus({65}), press(65), key(false), release(65), press(65), key(true)}},
    {"another key beside a held one counts",
     {focus({114}), press(9), key(true), text(true), press(114), key(false), press(24), key(true), text(true)}},
    {"a new focus replaces the keys down at the last one",
     {focus({9, 255}), focus({255}), press(9), key(true), press(255), key(false)}},
    {"let go while the focus was away: the next focus tells", {focus({9}), focus({}), press(9), key(true)}},
    {"held through a focus taken and given back: no press again",
     {focus({}), press(114), key(true), focus({114}), press(114), key(false)}},
    {"an event the desktop did not report counts, after a refused one too",
     {focus({9}), press(9), key(false), text(false), key(true), text(true)}},
    {"text without a key event counts", {focus({24}), text(true)}},
    {"keys past the map always count", {focus({}), press(300), key(true)}},
    {"a repeat with no fresh press since the window's focus does not count, nor its text",
     {window_focus(), repeat(false), text(false), repeat(false)}},
    {"a fresh press's repeats count, another key's do not",
     {window_focus(), key(true), repeat(true), other_repeat(false), repeat(true)}},
    {"a refused press makes no fresh key: its repeats stay refused",
     {window_focus(), focus({36}), press(36), key(false), repeat(false)}},
    {"a new focus of the window: a held key's repeats no longer count",
     {window_focus(), key(true), repeat(true), window_focus(), repeat(false), key(true), repeat(true)}},
    {"a key the report at the focus missed, found down soon after, is no press",
     {focus({}), look({36}), press(36), key(false), text(false), press(36), key(false), release(36), press(36),
      key(true)}},
    {"a key pressed since the focus is not taken for a held one",
     {focus({}), press(36), key(true), look({36}), press(36), key(true)}},
    {"a new focus forgets the presses since the last",
     {focus({}), press(36), key(true), focus({}), look({36}), press(36), key(false)}},
};

TEST(FocusKeys, OnlyKeysPressedWithTheFocusCount)
{
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        pc::FocusKeys keys;
        int index = 0;
        for (const Step& step : c.steps) {
            SCOPED_TRACE("step " + std::to_string(index++));
            switch (step.kind) {
            case Step::focus: {
                unsigned char keymap[pc::DESKTOP_KEYS / 8] = {};
                for (const unsigned k : step.keys) keymap[k / 8] |= static_cast<unsigned char>(1u << (k % 8));
                pc::keys_down_at_focus(keys, keymap);
                break;
            }
            case Step::look: {
                unsigned char keymap[pc::DESKTOP_KEYS / 8] = {};
                for (const unsigned k : step.keys) keymap[k / 8] |= static_cast<unsigned char>(1u << (k % 8));
                pc::keys_down_soon_after_focus(keys, keymap);
                break;
            }
            case Step::window_focus: pc::window_focus_gained(keys); break;
            case Step::press: pc::desktop_key_pressed(keys, step.keys[0]); break;
            case Step::release: pc::desktop_key_released(keys, step.keys[0]); break;
            case Step::key_event: EXPECT_EQ(pc::take_key_event(keys, step.scancode, step.repeat), step.counts); break;
            case Step::text_event: EXPECT_EQ(pc::take_text_event(keys), step.counts); break;
            }
        }
    }
}

// A focus asks for a few more looks at the keys down, each look taking one,
// and none past the last.
TEST(FocusKeys, AFocusAsksForAFewLooksAfterIt)
{
    pc::FocusKeys keys;
    EXPECT_EQ(keys.looks_due, 0);
    const unsigned char none[pc::DESKTOP_KEYS / 8] = {};
    pc::keys_down_at_focus(keys, none);
    ASSERT_EQ(keys.looks_due, pc::LOOKS_AFTER_FOCUS);
    for (int left = pc::LOOKS_AFTER_FOCUS - 1; left >= 0; --left) {
        pc::keys_down_soon_after_focus(keys, none);
        EXPECT_EQ(keys.looks_due, left);
    }
    pc::keys_down_soon_after_focus(keys, none);
    EXPECT_EQ(keys.looks_due, 0);
}

}  // namespace
