// What a start from the desktop tells its user at the end, in plain words:
// the message window shows these in place of the program's own messages,
// which go on the terminal's streams unchanged. A user who opened a file
// from a file manager learns why it could not be shown, with its name.
#pragma once

#include <string>

// The words for a run that ended with `status`, from what the run recorded
// on its way (the display check's refusal, the file's open, the decoder's
// end, a memory failure); empty when there is nothing to say beyond what
// the program wrote.
std::string desktop_words(int status);

// Has a desktop start's message window ask desktop_words for its text.
void prepare_desktop_words();

// The kind of file its first bytes say it is ("a PNG picture", "a text
// file", ...), or empty when they say nothing known.
std::string file_kind(const unsigned char* bytes, size_t count);
