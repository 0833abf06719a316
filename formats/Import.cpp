// SPDX-License-Identifier: GPL-3.0-or-later
// The import loop: read an article, map it, write its entries, count what happened.
#include "Import.h"

#include "Mapping.h"

namespace Formats {

ImportResult Import(std::vector<ImportSource>& sources, const std::filesystem::path& target,
                    const std::function<void(const ImportProgress&)>& progress,
                    const std::atomic<bool>* stop)
{
    ImportResult result;
    DatWriter writer(target);
    ImportProgress seen;
    for (const ImportSource& source : sources) {
        seen.bytesTotal += source.reader->BytesTotal();
    }
    std::uint64_t before = 0; // the bytes of the sources already read
    Article article;
    for (ImportSource& source : sources) {
        Reader& reader = *source.reader;
        SourceSummary summary;
        summary.format = reader.Info().format;
        summary.name = source.name.empty() ? reader.Info().name : source.name;
        MapOptions options;
        if (sources.size() > 1 && summary.format != "taliver") {
            options.sourceTag = summary.name;
        }
        while (reader.Next(article)) {
            if (stop != nullptr && stop->load()) {
                throw Interrupted();
            }
            ++summary.articles;
            const MappedArticle mapped = MapArticle(article, options, summary.changes);
            for (const Entry& entry : mapped.entries) {
                writer.Write(entry);
                switch (entry.kind) {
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
            for (const Skip& skip : mapped.skipped) {
                ++summary.skipped[skip.reason];
            }
            for (const PageLink& link : mapped.links) {
                writer.Write(link);
            }
            if (progress) {
                ++seen.articles;
                seen.bytesRead = before + reader.BytesRead();
                progress(seen);
            }
        }
        before += reader.BytesTotal();
        summary.dropped = reader.Dropped();
        result.sources.push_back(std::move(summary));
    }
    if (stop != nullptr && stop->load()) {
        throw Interrupted();
    }
    writer.Commit();
    result.written = writer.Counts();
    return result;
}

} // namespace Formats
