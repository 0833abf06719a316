// SPDX-License-Identifier: GPL-3.0-or-later
// The import loop: read an article, map it, write its entries, count what happened. On a
// machine of several cores the steps run at once: one thread reads the sources in batches
// (whole articles, or the cards of a reader that parses apart from reading), worker threads
// parse and map the batches into the lines of their entries, and the caller's thread writes
// the batches in the order they were read, so that the directory is the one a single thread
// writes.
#include "Import.h"

#include "Mapping.h"

#include "StrTool/Workers.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace Formats {

namespace {

// The articles of a batch, and the bytes of text it holds at most beside the last one read:
// enough that handing batches between threads costs nothing beside mapping them, few enough
// that each stays in a processor's cache.
constexpr std::size_t kBatchArticles = 256;
constexpr std::size_t kBatchBytes = std::size_t{1} << 18;
// The batches each worker may have ahead of the writer, so that a worker seldom waits; and the
// text they may hold together, beyond one batch, whatever the source's articles are.
constexpr std::size_t kBatchesPerWorker = 3;
constexpr std::size_t kBytesInFlight = std::size_t{64} << 20;
// More threads than this gain nothing: the reader is then the slowest step.
constexpr unsigned kMaxThreads = 16;
// How often a wait for the next batch looks whether the import is to stop.
constexpr auto kStopLook = std::chrono::milliseconds(50);

// What the import of each source counts, and how its articles are mapped.
struct SourceState
{
    SourceSummary summary;
    MapOptions options;
};

// An entry written, counted by its kind.
void CountEntry(EntryKind kind, SourceSummary& summary)
{
    switch (kind) {
    case EntryKind::Word:
        ++summary.words;
        break;
    case EntryKind::Phrase:
        ++summary.phrases;
        break;
    case EntryKind::Reference:
        ++summary.references;
        break;
    }
}

// What a mapped article gives: its entries written, what it gave counted.
void WriteMapped(const MappedArticle& mapped, DatWriter& writer, SourceSummary& summary)
{
    for (const Entry& entry : mapped.entries) {
        writer.Write(entry);
        CountEntry(entry.kind, summary);
    }
    for (const Skip& skip : mapped.skipped) {
        ++summary.skipped[skip.reason];
    }
    for (const PageLink& link : mapped.links) {
        writer.Write(link);
    }
}

std::size_t TextBytes(const Article& article)
{
    std::size_t bytes = 0;
    for (const Line& line : article.body) {
        for (const Span& span : line.spans) {
            bytes += span.text.size() + span.expanded.size();
        }
    }
    return bytes;
}

// An entry of a batch, its line made: what the writer needs of it.
struct LineOf
{
    EntryKind kind = EntryKind::Word;
    int file = 0;
    Codes codes;
    std::size_t begin = 0; // in Batch::lines
    std::size_t size = 0;
};

// Articles read in a row from one source, and the lines the mapping made of them. A batch is
// filled again once the writer is done with it, the room of what it held kept.
struct Batch
{
    std::uint64_t sequence = 0;
    std::size_t source = 0;
    // Read: whole articles (count of articles), or the cards of a reader that cuts.
    std::size_t count = 0;
    // Filled by the reader of source only: a reader replaces the fields its format has, and
    // another's (the codes of a Taliver data directory) would be left standing.
    std::vector<Article> articles;
    CutCards cards;
    std::size_t bytes = 0;       // of text held, for the bound of what is in flight
    std::uint64_t bytesRead = 0; // of its source, once the batch was read
    bool sourceEnd = false;      // the source ends with it
    Tally readerDropped;         // at the source's end: what its reader counted
    // Where reading or mapping failed: after the articles it holds.
    std::exception_ptr failure;

    // Mapped: the entries' lines one after another, the index keys, and the counts (of
    // articles, entries, skipped headwords, changes, and what parsing dropped).
    std::string lines;
    std::vector<LineOf> entries;
    std::vector<PageLink> links;
    SourceSummary counts;
};

// The reader, the workers and the batches between them and the writer.
class Pipeline
{
public:
    Pipeline(std::vector<ImportSource>& sources, const std::vector<SourceState>& states,
             unsigned workers)
        : sources_(sources), states_(states),
          batches_(static_cast<std::size_t>(workers) * kBatchesPerWorker + 2)
    {
        for (Batch& batch : batches_) {
            free_.push_back(&batch);
        }
        // The reader last: a thread that cannot be started (std::system_error) leaves the
        // sources unread, for the import to read them on one thread.
        try {
            for (unsigned w = 0; w < workers; ++w) {
                threads_.emplace_back([this] { MapBatches(); });
            }
            threads_.emplace_back([this] { Read(); });
        } catch (...) {
            Stop();
            throw;
        }
    }

    ~Pipeline() { Stop(); }

    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    // The next batch in the order the sources were read, mapped; nullptr once stop is set.
    Batch* Next(const std::atomic<bool>* stop)
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            const auto found = std::find_if(done_.begin(), done_.end(), [&](const Batch* b) {
                return b->sequence == nextToWrite_;
            });
            if (found != done_.end()) {
                Batch* batch = *found;
                done_.erase(found);
                ++nextToWrite_;
                return batch;
            }
            if (stop != nullptr && stop->load()) {
                return nullptr;
            }
            doneReady_.wait_for(lock, kStopLook);
        }
    }

    // Gives a written batch back to be filled again.
    void Written(Batch* batch)
    {
        {
            const std::lock_guard lock(mutex_);
            inFlight_ -= batch->bytes;
            free_.push_back(batch);
        }
        freeReady_.notify_one();
    }

private:
    void Stop() noexcept
    {
        {
            const std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        freeReady_.notify_all();
        workReady_.notify_all();
        for (std::thread& thread : threads_) {
            if (thread.joinable()) {
                thread.join();
            }
        }
    }

    // A batch to fill, once the text in flight leaves room for one; nullptr once stopped.
    Batch* TakeFree()
    {
        std::unique_lock lock(mutex_);
        freeReady_.wait(lock, [&] {
            return stopped_ || (!free_.empty() && (inFlight_ < kBytesInFlight || inFlight_ == 0));
        });
        if (stopped_) {
            return nullptr;
        }
        Batch* batch = free_.front();
        free_.pop_front();
        return batch;
    }

    Batch* TakeWork()
    {
        std::unique_lock lock(mutex_);
        workReady_.wait(lock, [&] { return stopped_ || !work_.empty(); });
        if (stopped_) {
            return nullptr;
        }
        Batch* batch = work_.front();
        work_.pop_front();
        return batch;
    }

    void PutWork(Batch* batch)
    {
        {
            const std::lock_guard lock(mutex_);
            inFlight_ += batch->bytes;
            work_.push_back(batch);
        }
        workReady_.notify_one();
    }

    // Fills batch from reader; false at the end of its source.
    static bool Fill(Reader& reader, Batch& batch)
    {
        if (reader.Cuts()) {
            while (batch.cards.cards.size() < kBatchArticles &&
                   batch.cards.text.size() < kBatchBytes) {
                if (!reader.Cut(batch.cards)) {
                    return false;
                }
            }
            batch.bytes = batch.cards.text.size();
            return true;
        }
        while (batch.count < kBatchArticles && batch.bytes < kBatchBytes) {
            if (batch.count == batch.articles.size()) {
                batch.articles.emplace_back();
            }
            if (!reader.Next(batch.articles[batch.count])) {
                return false;
            }
            batch.bytes += TextBytes(batch.articles[batch.count]);
            ++batch.count;
        }
        return true;
    }

    // The reader's thread: every source in turn, in batches, until one fails.
    void Read() noexcept
    {
        std::uint64_t sequence = 0;
        for (std::size_t s = 0; s < sources_.size(); ++s) {
            Reader& reader = *sources_[s].reader;
            for (bool more = true; more;) {
                Batch* batch = TakeFree();
                if (batch == nullptr) {
                    return;
                }
                if (batch->source != s) {
                    batch->articles.clear();
                }
                batch->sequence = sequence++;
                batch->source = s;
                batch->count = 0;
                batch->cards.Clear();
                batch->bytes = 0;
                batch->sourceEnd = false;
                batch->failure = nullptr;
                try {
                    more = Fill(reader, *batch);
                    batch->bytes = std::max(batch->bytes, batch->cards.text.size());
                    batch->bytesRead = reader.BytesRead();
                    if (!more) {
                        batch->sourceEnd = true;
                        batch->readerDropped = reader.Dropped();
                    }
                } catch (...) {
                    batch->failure = std::current_exception();
                    PutWork(batch);
                    return;
                }
                PutWork(batch);
            }
        }
    }

    // The articles of batch, parsed from its cards where it holds cards, each given to map.
    template <class Map> void EachArticle(Batch& batch, std::deque<Article>& parsed, const Map& map)
    {
        const Reader& reader = *sources_[batch.source].reader;
        for (std::size_t c = 0; c < batch.cards.cards.size(); ++c) {
            std::size_t count = 0;
            reader.Parse(batch.cards, c, parsed, count, batch.counts.dropped);
            for (std::size_t i = 0; i < count; ++i) {
                map(parsed[i]);
            }
        }
        for (std::size_t i = 0; i < batch.count; ++i) {
            map(batch.articles[i]);
        }
    }

    // A worker's thread: each batch's articles mapped into their lines, until stopped.
    void MapBatches() noexcept
    {
        std::deque<Article> parsed; // the articles of a card, kept from one to the next
        for (;;) {
            Batch* batch = TakeWork();
            if (batch == nullptr) {
                return;
            }
            batch->lines.clear();
            batch->entries.clear();
            batch->links.clear();
            batch->counts = SourceSummary();
            SourceSummary& counts = batch->counts;
            const MapOptions& options = states_[batch->source].options;
            try {
                EachArticle(*batch, parsed, [&](const Article& article) {
                    const MappedArticle mapped = MapArticle(article, options, counts.changes);
                    ++counts.articles;
                    for (const Entry& entry : mapped.entries) {
                        const std::size_t begin = batch->lines.size();
                        AppendEntryLine(batch->lines, entry);
                        batch->entries.push_back({entry.kind, entry.file, entry.codes, begin,
                                                  batch->lines.size() - begin});
                    }
                    for (const Skip& skip : mapped.skipped) {
                        ++counts.skipped[skip.reason];
                    }
                    batch->links.insert(batch->links.end(), mapped.links.begin(),
                                        mapped.links.end());
                });
            } catch (...) {
                // The articles before it are written, then the failure is the import's.
                batch->sourceEnd = false;
                batch->failure = std::current_exception();
            }
            {
                const std::lock_guard lock(mutex_);
                done_.push_back(batch);
            }
            doneReady_.notify_one();
        }
    }

    std::vector<ImportSource>& sources_;
    const std::vector<SourceState>& states_;
    std::vector<Batch> batches_;
    std::mutex mutex_;
    std::condition_variable freeReady_; // the reader waits for a batch to fill
    std::condition_variable workReady_; // the workers wait for a batch to map
    std::condition_variable doneReady_; // the writer waits for the next batch mapped
    std::deque<Batch*> free_;
    std::deque<Batch*> work_;
    std::vector<Batch*> done_;
    std::size_t inFlight_ = 0; // the text of the batches read and not yet written
    std::uint64_t nextToWrite_ = 0;
    bool stopped_ = false;
    std::vector<std::thread> threads_;
};

class Progress
{
public:
    Progress(const std::function<void(const ImportProgress&)>& show,
             const std::vector<ImportSource>& sources)
        : show_(show)
    {
        for (const ImportSource& source : sources) {
            seen_.bytesTotal += source.reader->BytesTotal();
        }
    }
    // Articles counted, the source read up to bytesRead.
    void Counted(std::uint64_t articles, std::uint64_t bytesRead)
    {
        if (show_) {
            seen_.articles += articles;
            seen_.bytesRead = before_ + bytesRead;
            show_(seen_);
        }
    }
    void SourceRead(std::uint64_t total) { before_ += total; }

private:
    const std::function<void(const ImportProgress&)>& show_;
    ImportProgress seen_;
    std::uint64_t before_ = 0; // the bytes of the sources already read
};

void CheckStop(const std::atomic<bool>* stop)
{
    if (stop != nullptr && stop->load()) {
        throw Interrupted();
    }
}

void ImportInTurn(std::vector<ImportSource>& sources, std::vector<SourceState>& states,
                  DatWriter& writer, Progress& progress, const std::atomic<bool>* stop)
{
    for (std::size_t s = 0; s < sources.size(); ++s) {
        Reader& reader = *sources[s].reader;
        SourceState& state = states[s];
        // Of this source's reader alone: a reader replaces the fields its format has, and
        // another's (the codes of a Taliver data directory) would be left standing.
        Article article;
        while (reader.Next(article)) {
            CheckStop(stop);
            ++state.summary.articles;
            const MappedArticle mapped = MapArticle(article, state.options, state.summary.changes);
            WriteMapped(mapped, writer, state.summary);
            progress.Counted(1, reader.BytesRead());
        }
        progress.SourceRead(reader.BytesTotal());
        state.summary.dropped = reader.Dropped();
    }
}

void Merge(SourceSummary& summary, const SourceSummary& counts)
{
    summary.articles += counts.articles;
    summary.words += counts.words;
    summary.phrases += counts.phrases;
    summary.references += counts.references;
    for (const auto& [reason, count] : counts.skipped) {
        summary.skipped[reason] += count;
    }
    summary.changes.Add(counts.changes);
    summary.dropped.Add(counts.dropped);
}

void ImportAtOnce(std::vector<ImportSource>& sources, std::vector<SourceState>& states,
                  DatWriter& writer, Progress& progress, const std::atomic<bool>* stop,
                  Pipeline& pipeline)
{
    for (std::size_t s = 0; s < sources.size();) {
        Batch* batch = pipeline.Next(stop);
        if (batch == nullptr) {
            throw Interrupted();
        }
        SourceSummary& counts = batch->counts;
        for (const LineOf& entry : batch->entries) {
            writer.WriteLine(entry.kind, entry.file, entry.codes,
                             std::string_view(batch->lines).substr(entry.begin, entry.size));
            CountEntry(entry.kind, counts);
        }
        for (const PageLink& link : batch->links) {
            writer.Write(link);
        }
        Merge(states[batch->source].summary, counts);
        progress.Counted(counts.articles, batch->bytesRead);
        if (batch->failure) {
            std::rethrow_exception(batch->failure);
        }
        if (batch->sourceEnd) {
            progress.SourceRead(sources[s].reader->BytesTotal());
            states[s].summary.dropped.Add(batch->readerDropped);
            ++s;
        }
        pipeline.Written(batch);
        CheckStop(stop);
    }
}

} // namespace

unsigned MachineThreads()
{
    return std::min(StrTool::Processors(), kMaxThreads);
}

ImportResult Import(std::vector<ImportSource>& sources, const std::filesystem::path& target,
                    const std::function<void(const ImportProgress&)>& progress,
                    const std::atomic<bool>* stop, unsigned threads)
{
    ImportResult result;
    DatWriter writer(target);
    std::vector<SourceState> states(sources.size());
    for (std::size_t s = 0; s < sources.size(); ++s) {
        const Reader& reader = *sources[s].reader;
        SourceSummary& summary = states[s].summary;
        summary.format = reader.Info().format;
        summary.name = sources[s].name.empty() ? reader.Info().name : sources[s].name;
        if (sources.size() > 1 && summary.format != "taliver") {
            states[s].options.sourceTag = summary.name;
        }
    }
    Progress seen(progress, sources);
    const unsigned count = std::min(threads == 0 ? MachineThreads() : threads, kMaxThreads);
    std::optional<Pipeline> pipeline;
    if (count > 1 && !sources.empty()) {
        try {
            // A worker for each core: the reader's thread and the writer's, this one, wait for
            // much of their time, and on two cores the mapping is the slowest step.
            pipeline.emplace(sources, states, count);
        } catch (const std::system_error&) {
            // No threads to be had: one does it all.
        }
    }
    if (pipeline) {
        ImportAtOnce(sources, states, writer, seen, stop, *pipeline);
        pipeline.reset();
    } else {
        ImportInTurn(sources, states, writer, seen, stop);
    }
    CheckStop(stop);
    writer.Commit();
    for (SourceState& state : states) {
        result.sources.push_back(std::move(state.summary));
    }
    result.written = writer.Counts();
    return result;
}

} // namespace Formats
