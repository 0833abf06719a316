// SPDX-License-Identifier: GPL-3.0-or-later
// The full-text search as a plain scan that reads every file and looks for the forms in every
// sense: the reference the tests compare the index's answers with.
#include "FullText.h"

#include "Dictionary.h"
#include "FullTextSteps.h"
#include "SenseIndex.h"
#include "Workers.h"

#include <atomic>
#include <bitset>
#include <map>

namespace StrTool {

using namespace FullTextSteps;

namespace {

constexpr unsigned kMaxScanners = 8;

// ---------------------------------------------------------------------------------------------
// The plain scan.

// The forms looked for, each with the query words it stands for, in a table open to lookups
// from many threads at once.
class FormTable
{
public:
    void Add(const std::string& form, std::uint32_t word, bool asGiven)
    {
        if (form.empty()) {
            return;
        }
        Slot& slot = forms_[form];
        slot.words |= 1u << word;
        slot.given |= asGiven ? 1u << word : 0u;
        shortest_ = std::min(shortest_, form.size());
        longest_ = std::max(longest_, form.size());
        starts_.set(Start(static_cast<unsigned char>(form[0]),
                          form.size() > 1 ? static_cast<unsigned char>(form[1]) : 0));
    }
    // Whether some form is as long as a word of length bytes that begins with first and second
    // (0 for a word of one letter): the cheap test that most words of a text fail.
    bool MayHold(std::size_t length, unsigned char first, unsigned char second) const
    {
        return length >= shortest_ && length <= longest_ && starts_.test(Start(first, second));
    }
    // The words that form stands for, and of those the ones it gives as they were given.
    std::pair<std::uint32_t, std::uint32_t> Find(std::string_view form) const
    {
        const auto at = forms_.find(form);
        return at == forms_.end() ? std::pair<std::uint32_t, std::uint32_t>{0, 0}
                                  : std::pair{at->second.words, at->second.given};
    }

private:
    struct Slot
    {
        std::uint32_t words = 0;
        std::uint32_t given = 0;
    };
    static std::size_t Start(unsigned char first, unsigned char second)
    {
        return std::size_t{first} << 8 | second;
    }
    std::map<std::string, Slot, std::less<>> forms_;
    std::bitset<65536> starts_;
    std::size_t shortest_ = SIZE_MAX;
    std::size_t longest_ = 0;
};

// Whether the line holds every word; if so found holds its best sense.
bool ScanLine(std::string_view line, bool phrase, const FormTable& forms, std::uint32_t all,
              Found& found)
{
    const std::size_t start = SensesStart(line, phrase);
    if (start == std::string_view::npos) {
        return false;
    }
    std::uint32_t seen = 0;
    int bestCount = -1;
    int bestGiven = 0;
    std::size_t bestIndex = 0;
    std::size_t bestBytes = 0;
    std::size_t index = 0;
    std::size_t senseStart = start + 1;
    std::uint32_t senseWords = 0;
    std::uint32_t senseGiven = 0;
    const auto endSense = [&](std::size_t end) {
        seen |= senseWords;
        const int count = Bits(senseWords);
        const int given = Bits(senseGiven);
        if (count > bestCount || (count == bestCount && given > bestGiven)) {
            bestCount = count;
            bestGiven = given;
            bestIndex = index;
            bestBytes = end - senseStart;
        }
        senseWords = 0;
        senseGiven = 0;
        ++index;
        senseStart = end + 1;
    };
    const auto fold = [](char c) { return kWordFold[static_cast<unsigned char>(c)]; };
    char word[kMaxWordBytes];
    for (std::size_t i = start + 1; i < line.size();) {
        const char c = line[i];
        if (c == '&') {
            endSense(i++);
            continue;
        }
        if (fold(c) == 0) {
            ++i;
            continue;
        }
        std::size_t end = i + 1;
        while (end < line.size() && fold(line[end]) != 0) {
            ++end;
        }
        const std::size_t length = end - i;
        const unsigned char second = length > 1 ? fold(line[i + 1]) : 0;
        if (length <= sizeof word && forms.MayHold(length, fold(c), second)) {
            for (std::size_t k = 0; k < length; ++k) {
                word[k] = static_cast<char>(fold(line[i + k]));
            }
            const auto [words, given] = forms.Find(std::string_view(word, length));
            senseWords |= words;
            senseGiven |= given;
        }
        i = end;
    }
    endSense(line.size());
    if (seen != all) {
        return false;
    }
    found.inOneSense = bestCount == Bits(all);
    found.given = bestGiven;
    found.senseBytes = bestBytes;
    found.sense = bestIndex;
    return true;
}

} // namespace

TextSearch Scan::SearchSenses(std::string_view query, const Dictionary& dictionary,
                              WordForms* forms, std::size_t limit)
{
    const std::vector<QueryWord> words = QueryWords(query);
    TextSearch search = SearchOf(words);
    if (words.empty()) {
        return search;
    }
    FormTable table;
    const auto everyForm = [](std::string_view) { return true; };
    for (std::uint32_t w = 0; w < words.size(); ++w) {
        for (const WordForm& form : FormsOf(words[w], forms, everyForm)) {
            table.Add(form.form, w, form.given);
        }
    }
    const std::vector<SenseSource> files = dictionary.SenseFiles();
    const std::uint32_t all = AllWords(words.size());
    // Each file read and scanned once, several at a time; each worker keeps the best it has
    // found.
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> total{0};
    const unsigned workers = WorkerCount(files.size(), kMaxScanners);
    std::vector<BestFound> best(workers, BestFound(limit));
    RunWorkers(
        workers,
        [&](unsigned worker) {
            for (std::size_t f = next++; f < files.size(); f = next++) {
                const FileLines lines = LoadFileLines(files[f].path);
                for (std::size_t i = 1; i < lines.size(); ++i) {
                    Found hit;
                    if (!ScanLine(lines[i], files[f].phrase, table, all, hit)) {
                        continue;
                    }
                    ++total;
                    hit.file = f;
                    hit.line = i;
                    if (best[worker].Wants(hit)) {
                        hit.text.assign(lines[i]);
                        best[worker].Keep(std::move(hit));
                    }
                }
            }
        },
        [&] { next = files.size(); });

    std::vector<Found> merged;
    for (BestFound& mine : best) {
        for (Found& found : mine.Items()) {
            merged.push_back(std::move(found));
        }
    }
    std::sort(merged.begin(), merged.end(), Better);
    merged.resize(std::min(merged.size(), limit));
    search.total = total;
    for (const Found& found : merged) {
        search.hits.push_back(Shown(found, files[found.file].phrase));
    }
    return search;
}

} // namespace StrTool
