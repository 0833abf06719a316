// SPDX-License-Identifier: GPL-3.0-or-later
// Standard output, written and checked piece by piece.
#include "Writer.h"

#include "Output.h"

#include "tools/i18n/Translation.h"

#include <cerrno>
#include <cstdio>

namespace Lookup {

// Each piece is flushed as soon as it is written, so a full disk or a closed pipe shows at the
// piece concerned, and the exception can name what Describe or DescribeAnswer last set. Close
// comes last and reports what the stream still holds against it. Both clear errno beforehand and
// fall back to EIO when a failure leaves no number.
void StandardOutput::Write(std::string_view text)
{
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() ||
        std::fflush(stdout) != 0) {
        const int error = errno != 0 ? errno : EIO;
        bool cut = false;
        const std::string what =
            answer_         ? Texts::Format(Texts::Tr("the answer to \"%s\""), {Echo(what_, cut)})
            : what_.empty() ? std::string(Texts::Tr("the output"))
                            : what_;
        throw WriteFailure(
            Texts::Format(Texts::Tr("%s could not be written to standard output: %s"),
                          {what, Texts::Reason(error)}));
    }
}

void StandardOutput::Close()
{
    errno = 0;
    const bool unwritten = std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
    // Kept now because fclose may overwrite errno, and the flush's own reason is preferred.
    const int flushError = errno;
    errno = 0;
    const bool unclosed = std::fclose(stdout) != 0;
    if (unwritten || unclosed) {
        const int error = unwritten && flushError != 0 ? flushError : errno != 0 ? errno : EIO;
        throw WriteFailure(Texts::Format(Texts::Tr("standard output could not be closed: %s"),
                                         {Texts::Reason(error)}));
    }
}

} // namespace Lookup
