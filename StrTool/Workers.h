// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Work shared out to threads: the caller's thread and a few more run one function each, and the
// call returns once every one of them has ended, whatever went wrong.

#include <functional>
#include <thread>

namespace StrTool {

// Starts a thread that runs body (std::thread's own start, replaced in tests); throws
// std::system_error when the system gives no thread.
using ThreadStart = std::function<std::thread(std::function<void()> body)>;

// The processors this process may run on: those the system lets it use where it tells (a
// process bound to some of them runs on those), else all there are; at least one.
unsigned Processors();

// The number of threads worth running for items of work: Processors(), at most limit and at
// most items, and at least one.
unsigned WorkerCount(std::size_t items, unsigned limit);

// Runs work(0) on the calling thread and work(1) ... work(count - 1) on threads of their own,
// and returns when every one has returned. When a thread cannot be started, stop is called
// first (so that the workers already running can end early: they are not waited for longer
// than their current item), every thread started is joined and the failure is thrown. When a
// worker throws, stop is called and the first exception is thrown once all have ended.
void RunWorkers(unsigned count, const std::function<void(unsigned worker)>& work,
                const std::function<void()>& stop, const ThreadStart& start = {});

} // namespace StrTool
