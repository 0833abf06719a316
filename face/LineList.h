// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The hidden line list TLineList, through which the handlers read one data file.

#include "StrTool/FileCache.h"

#include <memory>
#include <string>

// The hidden list of the lines of one data file, in file order, held as the file's index (see
// StrTool::HeldFile). The file is shared, so that a scan can keep walking the lines it loaded
// while a nested handler loads another file. The few files loaded last are kept: every load
// opens its file, and reads it only when it changed since it was read (or takes its index from
// the user's cache, where the lines' places in the word list's order are kept as well).
class TLineList
{
public:
    TLineList();
    void Clear();
    // Replaces every line by those of the file, whose heads end at separator ("|" for word and
    // phrase files, "#" for the article index). A file that cannot be opened throws
    // StrTool::FileError and the list keeps what it held; once the file is open the list is
    // emptied, so a failure while reading leaves it empty.
    void LoadFromFile(const std::string& path, char separator = '|');
    int Count() const;
    // Line index (from 0), read from the file; throws std::out_of_range outside the list.
    std::string Item(int index) const;
    // The file held now; later loads do not change it.
    std::shared_ptr<const StrTool::HeldFile> Share() const { return file_; }
    const StrTool::HeldFile& File() const { return *file_; }
    const StrTool::FileCache& Cache() const { return cache_; }

private:
    std::shared_ptr<const StrTool::HeldFile> file_;
    StrTool::FileCache cache_;
};
