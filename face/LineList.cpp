// SPDX-License-Identifier: GPL-3.0-or-later
// The hidden line list: loads through the file cache, and shares the file it holds.
#include "LineList.h"

#include "QtText.h"
#include "WordList.h"

namespace {

// The lines of no file, shared by every empty list.
const std::shared_ptr<const StrTool::HeldFile>& NoFile()
{
    static const auto none = std::make_shared<const StrTool::HeldFile>();
    return none;
}

} // namespace

TLineList::TLineList() : file_(NoFile()), cache_(3, TWordList::MakeOrder) {}

void TLineList::Clear()
{
    file_ = NoFile();
}

void TLineList::LoadFromFile(const std::string& path, char separator)
{
    auto file = std::make_unique<StrTool::OpenFile>(path);
    file_ = NoFile();
    file_ = cache_.Take(std::move(file), separator);
}

int TLineList::Count() const
{
    return static_cast<int>(file_->LineCount());
}

std::string TLineList::Item(int index) const
{
    if (index < 0 || index >= Count())
        throw ListIndexError(index);
    return file_->Line(static_cast<std::size_t>(index));
}
