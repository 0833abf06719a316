// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The tool's reports in the reader's language: counts in their plural forms, and the texts that
// the format layer gives in English (its failures, its places, its kinds of change) translated
// where the tool prints them.

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace DatTool {

// pattern, a form that TrN chose for count, with its "%s" replaced by count.
std::string Counted(const char* pattern, std::uint64_t count);

// A text of the format layer in the reader's language: each part between ": " that the tool
// knows (a reason, a place such as "line 12", a kind of change such as "media dropped", the
// system's reason for a failure) translated, and any other part, a path among them, as it is.
std::string FormatLayerText(std::string_view english);

// The reason a failure gives, for a report, in the reader's language: "out of memory" for a
// failed allocation, 'Cannot read file "PATH": REASON' for a file the core cannot read, and
// what() of anything else through FormatLayerText.
std::string FailureReason(const std::exception& failure);

} // namespace DatTool
