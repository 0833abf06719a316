// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where taliver-lookup writes its answers: a Writer takes each piece of text as it comes;
// standard output writes and flushes it at once and throws when it cannot, so that an answer
// that never arrived ends the program with a line saying so and status 2.

#include <stdexcept>
#include <string>
#include <string_view>

namespace Lookup {

class Writer
{
public:
    virtual ~Writer() = default;
    virtual void Write(std::string_view text) = 0;
};

// A write that failed; what() is one line in the reader's language saying what could not be
// written, where to, and why.
class WriteFailure : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class StandardOutput final : public Writer
{
public:
    // What the writes that follow hold, named when one fails ("the help").
    void Describe(std::string what)
    {
        what_ = std::move(what);
        answer_ = false;
    }
    // The writes that follow hold the answer to query (UTF-8, as given), which a failure names
    // ("the answer to «дом»"). The name is made only then, so that each query of a batch costs
    // no more than a copy of it.
    void DescribeAnswer(std::string_view query)
    {
        what_.assign(query);
        answer_ = true;
    }
    void Write(std::string_view text) override;
    // Flushes and closes standard output; WriteFailure when either fails.
    void Close();

private:
    std::string what_;
    bool answer_ = false; // what_ is the query of an answer
};

} // namespace Lookup
