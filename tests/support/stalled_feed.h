// A picture fed through a FIFO, held back at its half (see StalledFeed).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace support {

// Feeds a picture through a FIFO: its first half at once, the rest only
// once released, so that the decode is still under way, whatever the
// machine's speed, when a case acts on the window meanwhile.
class StalledFeed {
public:
    StalledFeed(std::string fifo, std::vector<uint8_t> bytes) : fifo_(std::move(fifo)), bytes_(std::move(bytes))
    {
        signal(SIGPIPE, SIG_IGN);  // the viewer may be gone before the rest
        ready_ = mkfifo(fifo_.c_str(), 0600) == 0;
        if (ready_) thread_ = std::thread([this] { feed(); });
    }
    StalledFeed(const StalledFeed&) = delete;
    StalledFeed& operator=(const StalledFeed&) = delete;
    ~StalledFeed()
    {
        release();
        if (!ready_) return;
        // A viewer that never opened the FIFO leaves the writer waiting in
        // its open: a reader of a moment lets it on to a write that fails.
        const int fd = open(fifo_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) close(fd);
        thread_.join();
    }
    bool ready() const { return ready_; }
    const std::string& path() const { return fifo_; }
    void release()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            released_ = true;
        }
        wake_.notify_all();
    }

private:
    void feed()
    {
        const int fd = open(fifo_.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) return;
        const size_t half = bytes_.size() / 2;
        if (write_all(fd, bytes_.data(), half)) {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return released_; });
            lock.unlock();
            write_all(fd, bytes_.data() + half, bytes_.size() - half);
        }
        close(fd);
    }
    static bool write_all(int fd, const uint8_t* data, size_t size)
    {
        while (size > 0) {
            const ssize_t n = write(fd, data, size);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            data += n;
            size -= static_cast<size_t>(n);
        }
        return true;
    }

    std::string fifo_;
    std::vector<uint8_t> bytes_;
    bool ready_ = false;
    bool released_ = false;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::thread thread_;
};

}  // namespace support
