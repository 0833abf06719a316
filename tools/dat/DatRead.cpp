// SPDX-License-Identifier: GPL-3.0-or-later
// read: each article of a source as import would write it, as JSON Lines, so that a reader can
// see what an import will do and why a word is missing.
#include "DatFiles.h"
#include "DatTexts.h"
#include "DatTool.h"

#include "StrTool/Text.h"
#include "formats/Formats.h"
#include "formats/Mapping.h"

#include <nlohmann/json.hpp>

namespace DatTool {

namespace {

using json = nlohmann::ordered_json;

// Shows what an import would make of a source, one JSON object per article, without writing a data
// directory. Read pulls articles from the reader one by one, maps each with Formats::MapArticle
// and prints it before taking the next, so the output follows the source's order. ArticleObject
// joins what the article held with what the mapping made of it, and EntryObject renders each
// resulting entry.
const char* KindName(Formats::EntryKind kind)
{
    switch (kind) {
    case Formats::EntryKind::Word:
        return "word";
    case Formats::EntryKind::Reference:
        return "reference";
    case Formats::EntryKind::Phrase:
        return "phrase";
    }
    return "";
}

// A phrase has no codes or label. A reference names its target where the other kinds list senses.
json EntryObject(const Formats::Entry& entry)
{
    json object = {{"headword", StrTool::ToUtf8(entry.head)},
                   {"kind", KindName(entry.kind)},
                   {"file", entry.file}};
    if (entry.kind != Formats::EntryKind::Phrase) {
        object["codes"] = {{"part_of_speech", entry.codes.partOfSpeech},
                           {"gender", entry.codes.gender},
                           {"animacy", entry.codes.animacy}};
        object["label"] = Formats::LabelText(entry.codes);
    }
    if (entry.kind == Formats::EntryKind::Reference) {
        object["reference"] = StrTool::ToUtf8(entry.target);
    } else {
        json senses = json::array();
        for (const std::string& sense : entry.senses) {
            senses.push_back(StrTool::ToUtf8(sense));
        }
        object["senses"] = std::move(senses);
    }
    return object;
}

json ArticleObject(const Formats::Article& article, const Formats::MappedArticle& mapped,
                   const Formats::Tally& changes)
{
    json headwords = json::array();
    for (const Formats::Headword& headword : article.headwords) {
        // The headword goes in as the reader shows it, without the ToUtf8 conversion that the
        // mapped entries need.
        headwords.push_back(headword.shown);
    }
    json entries = json::array();
    for (const Formats::Entry& entry : mapped.entries) {
        entries.push_back(EntryObject(entry));
    }
    json skipped = json::array();
    for (const Formats::Skip& skip : mapped.skipped) {
        skipped.push_back({{"headword", skip.headword}, {"reason", skip.reason}});
    }
    json object = {{"place", article.place},
                   {"headwords", std::move(headwords)},
                   {"entries", std::move(entries)},
                   {"skipped", std::move(skipped)}};
    // This key and the two below appear only when they have something to say, so searching the
    // output for "damage" finds just the damaged articles.
    if (!article.damage.empty()) {
        object["damage"] = article.damage;
    }
    if (!mapped.links.empty()) {
        // Only the first link's page is shown, even when the mapping gave several.
        object["page"] = StrTool::ToUtf8(mapped.links.front().page);
    }
    if (!changes.Counts().empty()) {
        object["changed"] = changes.Counts();
    }
    return object;
}

} // namespace

int Read(const std::filesystem::path& source, const std::string& format, std::ostream& out,
         std::ostream& err)
{
    try {
        const auto reader = Formats::OpenReader(source, format);
        Formats::Article article;
        while (reader->Next(article)) {
            // A fresh tally for each article keeps "changed" to that article's own changes.
            Formats::Tally changes;
            const Formats::MappedArticle mapped = Formats::MapArticle(article, {}, changes);
            // Invalid text is mended before it gets here; a replacement keeps a stray byte
            // from ending the output.
            out << ArticleObject(article, mapped, changes)
                       .dump(-1, ' ', false, json::error_handler_t::replace)
                << "\n";
            // Once the output has failed, as with a full disk, reading the rest of the source
            // would be wasted.
            if (!out) {
                return kCannotRead;
            }
        }
        return kClean;
    } catch (const std::exception& failure) {
        // Lines already printed stay: a failure halfway through a source ends the output after its
        // last whole article.
        err << FailureReason(failure) << "\n";
        return kCannotRead;
    }
}

} // namespace DatTool
