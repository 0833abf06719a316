// SPDX-License-Identifier: GPL-3.0-or-later
// Work shared out to threads, each started thread joined on every way out.
#include "Workers.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <vector>

#ifdef __linux__
#include <sched.h>
#endif

namespace StrTool {

unsigned Processors()
{
#ifdef __linux__
    cpu_set_t set;
    CPU_ZERO(&set);
    // The call fails when the kernel's processor mask is larger than cpu_set_t; the count below
    // then serves instead.
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
        return static_cast<unsigned>(CPU_COUNT(&set));
    }
#endif
    // hardware_concurrency may return 0 when the number is unknown.
    return std::max(1u, std::thread::hardware_concurrency());
}

unsigned WorkerCount(std::size_t items, unsigned limit)
{
    // With 8 processors, a limit of 4 and 3 items this is 3; with no items it is 0, which the next
    // line raises to 1.
    const std::size_t count = std::min<std::size_t>({Processors(), limit, items});
    return static_cast<unsigned>(std::max<std::size_t>(count, 1));
}

void RunWorkers(unsigned count, const std::function<void(unsigned)>& work,
                const std::function<void()>& stop, const ThreadStart& start)
{
    std::mutex failed;
    std::exception_ptr failure;
    // Keeps the first failure only, but calls stop for each one, outside the lock and possibly
    // from several threads at once.
    const auto fail = [&](std::exception_ptr error) {
        {
            const std::lock_guard<std::mutex> lock(failed);
            if (!failure) {
                failure = std::move(error);
            }
        }
        stop();
    };
    // An exception that left a thread's function would end the program, so each worker's is caught
    // here and handed to fail.
    const auto guarded = [&](unsigned worker) {
        try {
            work(worker);
        } catch (...) {
            fail(std::current_exception());
        }
    };
    std::vector<std::thread> threads;
    try {
        // Room is made before any thread starts: a push_back that failed to allocate would destroy
        // a running thread's object, which ends the program.
        threads.reserve(count);
        for (unsigned w = 1; w < count; ++w) {
            // w is copied because the loop goes on changing it; guarded can be a reference because
            // every thread is joined before this function returns.
            std::function<void()> body = [&guarded, w] { guarded(w); };
            threads.push_back(start ? start(std::move(body)) : std::thread(std::move(body)));
        }
    } catch (...) {
        fail(std::current_exception());
    }
    // The threads started may be failing meanwhile: the failure is read under its lock.
    const bool started = [&] {
        const std::lock_guard<std::mutex> lock(failed);
        return !failure;
    }();
    if (started) {
        guarded(0);
    }
    for (std::thread& thread : threads) {
        // A start function passed in may return a thread object that runs nothing, and joining
        // that would throw.
        if (thread.joinable()) {
            thread.join();
        }
    }
    // No lock is needed now: the joins make every worker's write visible here.
    if (failure) {
        std::rethrow_exception(failure);
    }
}

} // namespace StrTool
