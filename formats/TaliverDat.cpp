// SPDX-License-Identifier: GPL-3.0-or-later
// A Taliver data directory as a source, so that dictionaries merge without loss: each line of
// its word and phrase files is one article with its codes as they are, and the article index's
// page names go with the entries that hold their keys.
#include "Input.h"
#include "Reader.h"

#include "StrTool/Catalogue.h"
#include "StrTool/Entry.h"
#include "StrTool/Text.h"

#include <unordered_map>
#include <vector>

namespace Formats {

namespace {

namespace fs = std::filesystem;

// The word files in the order of the alphabet, then the phrase files.
std::vector<int> EntryFiles()
{
    // Phrase files mirror the word files: each word file number plus the offset names its phrase
    // file, so both halves of the list keep the same order.
    std::vector<int> files = StrTool::WordFileNumbers();
    for (const int number : StrTool::WordFileNumbers()) {
        files.push_back(number + StrTool::kPhraseFileOffset);
    }
    return files;
}

// Walks the files of files_ one at a time, in order. The constructor checks and sizes them all and
// loads the index, so a missing file fails before the first article. After that, each Next()
// yields one line as an article.
class TaliverReader : public Reader
{
public:
    explicit TaliverReader(const fs::path& dir) : dir_(dir)
    {
        info_.format = "taliver";
        info_.name = PathText(dir);
        // With an error code the check does not throw, so a path that cannot be examined ends in
        // the same FormatError as one that is no directory.
        std::error_code ec;
        if (!fs::is_directory(dir, ec)) {
            throw FormatError(PathText(dir), "", "not a data directory");
        }
        files_ = EntryFiles();
        for (const int number : files_) {
            const fs::path path = dir / std::to_string(number);
            const auto size = fs::file_size(path, ec);
            if (ec) {
                throw FormatError(PathText(path), "", "cannot read: " + ec.message());
            }
            // Only the entry files count towards the total; the index, read whole below, is left
            // out of the progress figures.
            total_ += size;
        }
        ReadIndex();
    }

    // Returns true for a damaged line too, with article.damage saying why, so one bad line does
    // not end the reading. False means every file is used up.
    bool Next(Article& article) override
    {
        std::string_view line;
        // Each turn either opens the next file, closes a finished one, or leaves the loop with an
        // entry line. Files with nothing after the header are passed over this way.
        while (true) {
            if (!lines_) {
                if (next_ == files_.size()) {
                    Finish();
                    return false;
                }
                Open(files_[next_++]);
                if (!lines_->Next(line)) { // the header line
                    Close();
                }
                continue;
            }
            if (lines_->Next(line)) {
                break;
            }
            Close();
        }
        // Clears whatever the caller's object held from an earlier call, since the code below
        // appends to its lists.
        article = Article{};
        article.place =
            "file " + std::to_string(number_) + " line " + std::to_string(lines_->Number());
        if (lines_->TooLong()) {
            article.damage = "line too long";
            return true;
        }
        const std::size_t bar = line.find('|');
        if (bar == std::string_view::npos) {
            article.damage = line.empty() ? "empty line" : "line without \"|\"";
            return true;
        }
        const std::string head(line.substr(0, bar));
        article.headwords.push_back({StrTool::ToUtf8(head), {}});
        // EntryFiles() puts phrase files above the offset, so the number alone tells how a line is
        // to be parsed.
        if (number_ > StrTool::kPhraseFileOffset) {
            article.codes = Codes{};
            for (const std::string& sense : StrTool::PhraseSenses(line)) {
                AddSense(article, sense);
            }
        } else {
            const StrTool::Grammar codes = StrTool::GrammarCodes(line);
            article.codes = Codes{codes.partOfSpeech, codes.gender, codes.animacy};
            // An "@" anywhere in the line makes it a reference, and its senses are then not looked
            // at.
            if (line.find('@') != std::string_view::npos) {
                Line reference;
                reference.spans.push_back(
                    {SpanKind::Reference, StrTool::ToUtf8(StrTool::ReferenceTarget(line)), {}});
                article.body.push_back(std::move(reference));
            } else if (const std::vector<std::string> senses = StrTool::WordSenses(line);
                       !senses.empty()) {
                for (const std::string& sense : senses) {
                    AddSense(article, sense);
                }
            } else {
                article.damage = "entry with neither senses nor a reference";
                return true;
            }
        }
        // The lookup uses the head's original bytes, not the UTF-8 headword, because the index
        // keys are stored unconverted. Damaged lines have returned before this and mark no page as
        // used.
        const auto page = pages_.find(StrTool::AnsiLowerCase(head));
        if (page != pages_.end()) {
            article.page = StrTool::ToUtf8(page->second.page);
            page->second.used = true;
        }
        return true;
    }

    const SourceInfo& Info() const override { return info_; }
    // Finished files plus the part read of the open one; between files source_ is null and done_
    // stands alone.
    std::uint64_t BytesRead() const override { return done_ + (source_ ? source_->FileRead() : 0); }
    std::uint64_t BytesTotal() const override { return total_; }
    const Tally& Dropped() const override { return dropped_; }

private:
    struct Page
    {
        std::string page;
        bool used = false;
    };

    static void AddSense(Article& article, const std::string& sense)
    {
        Line line;
        line.sense = true;
        line.spans.push_back({SpanKind::Text, StrTool::ToUtf8(sense), {}});
        article.body.push_back(std::move(line));
    }

    // The index is small (a key for some of the entries): it is read whole first, so that
    // each entry finds its page as it is read.
    void ReadIndex()
    {
        const fs::path path = dir_ / std::to_string(StrTool::kArticleIndexNumber);
        const auto source = OpenSource(path, false);
        LineReader lines(*source);
        std::string_view line;
        lines.Next(line);
        while (lines.Next(line)) {
            const std::size_t hash = line.find('#');
            if (hash == std::string_view::npos || hash == 0) {
                dropped_.Add(line.empty() ? "empty line of the index dropped"
                                          : "index key without a page dropped");
                continue;
            }
            // Of keys that differ only in case, the first one read keeps its page, as try_emplace
            // leaves an existing entry alone. A line "Abc#12" is stored as "abc" with page "12".
            pages_.try_emplace(StrTool::AnsiLowerCase(line.substr(0, hash)),
                               Page{std::string(line.substr(hash + 1))});
        }
    }

    void Open(int number)
    {
        number_ = number;
        source_ = OpenSource(dir_ / std::to_string(number), false);
        lines_ = std::make_unique<LineReader>(*source_);
    }

    void Close()
    {
        // The size must be taken before source_ is released. The line reader works on *source_, so
        // it goes first.
        done_ += source_->FileSize();
        lines_.reset();
        source_.reset();
    }

    void Finish()
    {
        for (auto& [key, page] : pages_) {
            if (!page.used) {
                dropped_.Add("index key held by no entry dropped");
                // Marking the page keeps a further Next() after the end, which comes here again,
                // from counting the same key twice.
                page.used = true;
            }
        }
    }

    fs::path dir_;
    SourceInfo info_;
    Tally dropped_;
    std::vector<int> files_;
    std::size_t next_ = 0;
    int number_ = 0;
    // Declared before lines_ so that it is destroyed after the line reader that draws on it.
    std::unique_ptr<ByteSource> source_;
    std::unique_ptr<LineReader> lines_;
    std::uint64_t done_ = 0;
    std::uint64_t total_ = 0;
    std::unordered_map<std::string, Page> pages_;
};

} // namespace

std::unique_ptr<Reader> OpenTaliver(const std::filesystem::path& datDir)
{
    return std::make_unique<TaliverReader>(datDir);
}

} // namespace Formats
