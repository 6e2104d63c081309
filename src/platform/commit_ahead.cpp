// The heap's look-ahead committing: worker threads of the platform fault in
// a marked block's pages in steps of one large page from its front, each
// worker taking the next step not yet taken, so that together they keep
// ahead of a writer going at the speed of memory, and no further than asked.
// Freeing a block takes its steps not yet taken away and waits for those
// under way: no step ever touches a mapping after it is given back. The
// workers only ever wait for work or fault in pages of a live block, so the
// process may end around them; their state is never destroyed (a condition
// variable destroyed at exit while a worker waits on it would hang the exit).

#include "platform/commit_ahead.h"

#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>

#include <algorithm>
#include <cerrno>

#include "platform/machine_state.h"

namespace pc::detail {
namespace {

constexpr uint64_t STEP = uint64_t{2} << 20;  // one large page
constexpr int COMMIT_THREADS = 3;
constexpr int COMMIT_BLOCKS = 4;  // blocks being committed at once; more are left to their writers
constexpr size_t COMMIT_STACK = 256 << 10;

struct CommitJob {
    uint8_t* start = nullptr;  // the block (on a large page); nullptr for a free slot
    uint64_t length = 0;
    uint64_t wanted = 0;  // committed up to here
    uint64_t next = 0;    // the first step not yet taken
    int under_way = 0;    // steps being taken
};

struct CommitAhead {
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t work = PTHREAD_COND_INITIALIZER;       // a step to take
    pthread_cond_t step_done = PTHREAD_COND_INITIALIZER;  // a step finished
    CommitJob jobs[COMMIT_BLOCKS];
    int threads = 0;
    int idle = 0;              // workers waiting for a step
    bool unavailable = false;  // the host cannot populate, or no worker could start
};

constinit CommitAhead commit;

// A job with a step to take, the one least far along first.
CommitJob* next_commit_step()
{
    CommitJob* found = nullptr;
    for (CommitJob& job : commit.jobs)
        if (job.start && job.next < job.wanted && (!found || job.next < found->next)) found = &job;
    return found;
}

void* commit_worker(void*)
{
    pthread_mutex_lock(&commit.lock);
    for (;;) {
        CommitJob* job = next_commit_step();
        if (!job) {
            ++commit.idle;
            pthread_cond_wait(&commit.work, &commit.lock);
            --commit.idle;
            continue;
        }
        uint8_t* const from = job->start + job->next;
        const uint64_t bytes = std::min(STEP, job->length - job->next);
        job->next += bytes;
        ++job->under_way;
        if (commit.idle > 0 && next_commit_step()) pthread_cond_signal(&commit.work);  // one more step to share
        pthread_mutex_unlock(&commit.lock);
        const bool populated = madvise(from, bytes, MADV_POPULATE_WRITE) == 0;
        const int error = errno;
        pthread_mutex_lock(&commit.lock);
        --job->under_way;
        // A host without the call (EINVAL) never gets it; a block whose pages
        // cannot be had now is left to its writer.
        if (!populated) job->next = job->wanted = job->length;
        if (!populated && error == EINVAL) {
            commit.unavailable = true;
            for (CommitJob& other : commit.jobs) other.next = other.wanted = other.length;
        }
        pthread_cond_broadcast(&commit.step_done);
    }
}

// Starts the workers with every signal blocked, so that SIGINT and SIGTERM
// keep coming to the program's thread. False when none could start.
bool start_commit_workers()
{
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_attr_setstacksize(&attributes, COMMIT_STACK);
    for (int i = 0; i < COMMIT_THREADS; ++i) {
        pthread_t thread;
        if (pthread_create(&thread, &attributes, commit_worker, nullptr) == 0) ++commit.threads;
    }
    pthread_attr_destroy(&attributes);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return commit.threads > 0;
}

// The block's job, or a slot for it: a free one, else one whose work is done.
CommitJob* commit_job_of(const uint8_t* start)
{
    CommitJob* free_slot = nullptr;
    CommitJob* done_slot = nullptr;
    for (CommitJob& job : commit.jobs) {
        if (job.start == start) return &job;
        if (!job.start) free_slot = &job;
        else if (job.next >= job.length && job.under_way == 0) done_slot = &job;
    }
    return free_slot ? free_slot : done_slot;
}

}  // namespace

void commit_ahead(uint8_t* start, uint64_t length, uint64_t wanted)
{
    if (!machine().config.commit_ahead) return;
    pthread_mutex_lock(&commit.lock);
    if (!commit.unavailable && commit.threads == 0 && !start_commit_workers()) commit.unavailable = true;
    CommitJob* job = commit.unavailable ? nullptr : commit_job_of(start);
    if (job && job->start != start) *job = CommitJob{start, length, 0, 0, 0};
    if (job && wanted > job->wanted) {
        job->wanted = wanted;
        if (job->next < wanted && commit.idle > 0) pthread_cond_signal(&commit.work);
    }
    pthread_mutex_unlock(&commit.lock);
}

// Takes a block's steps not yet taken away and waits for those under way.
void stop_commit(const uint8_t* start)
{
    pthread_mutex_lock(&commit.lock);
    for (CommitJob& job : commit.jobs) {
        if (job.start != start) continue;
        job.next = job.wanted = job.length;
        while (job.under_way > 0) pthread_cond_wait(&commit.step_done, &commit.lock);
        job = CommitJob{};
    }
    pthread_mutex_unlock(&commit.lock);
}

}  // namespace pc::detail
