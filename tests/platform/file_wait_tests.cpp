// The wait for the picture file's bytes: it ends when there is something to
// read (or the end), when a stop signal came, and otherwise soon enough for
// the keyboard to be tested; a presenter's wake-up ends it and is cleared
// by it, so that the next wait does not end at once again.

#include <fcntl.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/machine.h"
#include "platform/pc.h"

namespace {

// A presenter with nothing but its wake-up handle.
class WakingPresenter : public pc::Presenter {
public:
    WakingPresenter() : wake_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~WakingPresenter() override { close(wake_); }
    WakingPresenter(const WakingPresenter&) = delete;
    WakingPresenter& operator=(const WakingPresenter&) = delete;
    void mode_entered() override {}
    void mode_left() override {}
    void refresh(bool) override {}
    int next_key(bool) override { return -1; }
    bool closed() const override { return false; }
    int wake_handle() const override { return wake_; }
    void wake() const
    {
        const uint64_t one = 1;
        EXPECT_EQ(write(wake_, &one, sizeof one), static_cast<ssize_t>(sizeof one));
    }
    bool still_woken() const
    {
        uint64_t count = 0;
        return read(wake_, &count, sizeof count) == static_cast<ssize_t>(sizeof count);
    }

private:
    int wake_;
};

enum class Setting { regular_file, pipe_with_bytes, pipe_ended, pipe_empty, pipe_empty_woken, stop_signal };

TEST(FileWait, EndsForBytesTheEndAKeyOrAStop)
{
    struct Case {
        const char* name;
        Setting setting;
        pc::FileWait expected;
    };
    const Case cases[] = {
        {"a regular file", Setting::regular_file, pc::FileWait::ready},
        {"a pipe with bytes in it", Setting::pipe_with_bytes, pc::FileWait::ready},
        {"a pipe whose writer left", Setting::pipe_ended, pc::FileWait::ready},
        {"an empty pipe", Setting::pipe_empty, pc::FileWait::keyboard},
        {"an empty pipe, a key arriving", Setting::pipe_empty_woken, pc::FileWait::keyboard},
        {"an empty pipe, a stop signal noted", Setting::stop_signal, pc::FileWait::stopped},
    };
    // Named after this process: another run of the suite may be under way beside it.
    const std::string regular = testing::TempDir() + "morvane_file_wait_" + std::to_string(getpid()) + ".jpg";
    std::ofstream(regular, std::ios::binary) << "\xFF\xD8";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pc::boot(pc::Config{});
        auto presenter = std::make_unique<WakingPresenter>();
        const WakingPresenter* waking = presenter.get();
        pc::attach_presenter(std::move(presenter));
        struct sigaction before = {};
        sigaction(SIGTERM, nullptr, &before);
        int ends[2] = {-1, -1};
        ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
        std::string name = "/dev/fd/" + std::to_string(ends[0]);
        if (c.setting == Setting::regular_file) name = regular;
        if (c.setting == Setting::pipe_with_bytes) {
            ASSERT_EQ(write(ends[1], "x", 1), 1);
        }
        if (c.setting == Setting::pipe_ended) {
            close(ends[1]);
            ends[1] = -1;
        }
        bool interrupted = false;
        const int handle = pc::open_file(name.c_str(), interrupted);
        ASSERT_GE(handle, 0);
        if (c.setting == Setting::pipe_empty_woken) waking->wake();
        if (c.setting == Setting::stop_signal) {
            pc::install_interrupt_handlers();
            raise(SIGTERM);
        }
        EXPECT_EQ(pc::wait_for_file(handle), c.expected);
        if (c.setting == Setting::pipe_empty_woken) {
            EXPECT_FALSE(waking->still_woken()) << "the wake-up was left set: the next wait would end at once";
        }
        close(handle);
        for (const int end : ends)
            if (end >= 0) close(end);
        sigaction(SIGTERM, &before, nullptr);
    }
    pc::boot(pc::Config{});  // a noted signal is cleared for the tests after this one
    std::remove(regular.c_str());
}

}  // namespace
