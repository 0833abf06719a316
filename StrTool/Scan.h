// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The searches of Search.h as straightforward scans over plain lines, one line after another:
// the reference that the tests and the fuzz targets compare the indexed searches against. Each
// gives what its namesake in Search.h gives for a held file of the same lines: the same lines,
// or the texts of the same rows in file order (sorted stably by the file's order, they are the
// texts of the indexed search's rows in the order it gives them). The window and the tools do
// not call them; the indexed searches pass to them what their indexes cannot answer (a file held
// with another separator). They are defined in
// Search.cpp, beside the searches whose pieces they share.

#include "FileLines.h"
#include "Search.h"

#include <cstddef>
#include <string_view>
#include <vector>

namespace StrTool::Scan {

// MatchHeadword on every line from the second.
std::vector<std::size_t> HeadwordLines(std::string_view query, const FileLines& lines);
PhraseSearch FindPhrase(std::string_view key, const FileLines& lines);
Lines SuggestByPrefix(std::string_view query, const FileLines& lines);
Lines AutoSearchMatches(std::string_view searchText, const FileLines& lines, bool phrase);
ArticleLink FindArticleLink(std::string_view word, const FileLines& indexLines,
                            std::string_view siteBaseUrl);

} // namespace StrTool::Scan
