// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the workers: every thread started is joined on every way out, a thread that cannot
// start and a worker that throws alike.
#include "StrTool/Workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace {

TEST(Workers, AThreadThatCannotStartIsReportedAndTheOthersJoined)
{
    std::atomic<int> started{0};
    std::atomic<bool> stopped{false};
    std::atomic<int> done{0};
    const StrTool::ThreadStart start = [&](std::function<void()> body) {
        if (++started == 3) {
            throw std::system_error(
                std::make_error_code(std::errc::resource_unavailable_try_again));
        }
        return std::thread(std::move(body));
    };
    const auto work = [&](unsigned) {
        while (!stopped) {
            std::this_thread::yield(); // works until told to stop
        }
        ++done;
    };
    try {
        StrTool::RunWorkers(
            5, work, [&] { stopped = true; }, start);
        ADD_FAILURE() << "no failure reported";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::resource_unavailable_try_again);
    }
    EXPECT_EQ(done, 2) << "both threads started have ended and were joined";
}

TEST(Workers, AWorkerThatThrowsStopsTheOthersAndIsReported)
{
    std::atomic<bool> stopped{false};
    const auto work = [&](unsigned worker) {
        if (worker == 2) {
            throw std::runtime_error("worker 2");
        }
        while (!stopped) {
            std::this_thread::yield();
        }
    };
    EXPECT_THROW(StrTool::RunWorkers(4, work, [&] { stopped = true; }), std::runtime_error);
}

} // namespace
