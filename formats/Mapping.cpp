// SPDX-License-Identifier: GPL-3.0-or-later
// The mapping of neutral articles onto Taliver's entries, the steps put together: each headword
// to its file, the body to the entries of its groups and senses (MapSenses.cpp, MapGrammar.cpp)
// or of Taliver's own export (MapExport.cpp), every text in Windows-1251 (MapCharacters.cpp),
// and the lines of the data files those entries are.
#include "Mapping.h"

#include "MapSteps.h"

#include "StrTool/Catalogue.h"
#include "StrTool/Text.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <utility>

namespace Formats {

namespace {

using Map::ConvertText;
using Map::IsSqueezed;
using Map::Squeezed;

// --- Headwords -----------------------------------------------------------------------------

struct Head
{
    std::string text; // Windows-1251
    // The number FileNumber gives the first letter, 100 more for a phrase, and 0 while the
    // headword is refused.
    int file = 0;
    bool phrase = false;
    std::string reason; // not empty: the headword gives no entry, and why
};

// Only words a refusal: MapHead comes here once FileNumber has given 0. It reads the UTF-8, not
// the Windows-1251 text, so a letter of a foreign alphabet can still be told by its code point.
std::string_view FirstLetterReason(std::string_view utf8)
{
    char32_t cp = 0;
    if (utf8.empty() || StrTool::DecodeUtf8(utf8, 0, cp) == 0) {
        return "headword begins with a sign";
    }
    if ((cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z') || (cp >= 0xC0 && cp <= 0x24F)) {
        return "Latin headword";
    }
    if (cp >= '0' && cp <= '9') {
        return "headword begins with a digit";
    }
    if (cp == 0x044A || cp == 0x044C || cp == 0x042A || cp == 0x042C) {
        return "headword begins with ъ or ь";
    }
    // The range 0x2000 to 0x2BFF holds punctuation, arrows and other symbols, so those fall
    // through to the last answer, as does the replacement character 0xFFFD.
    if (cp >= 0x80 && cp != 0xFFFD && !(cp >= 0x2000 && cp <= 0x2BFF)) {
        return "headword in another alphabet";
    }
    return "headword begins with a sign";
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsCyrillicLetter(char c)
{
    const auto b = static_cast<unsigned char>(c);
    // In Windows-1251 the letters А to я fill 0xC0 to 0xFF, while Ё and ё stand apart at 0xA8 and
    // 0xB8.
    return b >= 0xC0 || b == 0xA8 || b == 0xB8;
}

// The homonym number a headword ends with dropped: «коса I», «коса 2», «коса2».
bool DropHomonymNumber(std::string& head)
{
    const std::size_t space = head.rfind(' ');
    if (space != std::string::npos && space > 0) {
        const std::string_view last = std::string_view(head).substr(space + 1);
        // One or two digits count as a homonym number: «коса 12» becomes «коса», but «коса 123»
        // keeps its number and goes on as a phrase.
        const bool digits =
            !last.empty() && last.size() <= 2 && std::all_of(last.begin(), last.end(), IsDigit);
        if (Map::RomanNumeral(last) != 0 || digits) {
            head.erase(space);
            return true;
        }
    }
    // Exactly one digit may be glued to the word. In «коса12» the byte before the last is a digit,
    // so nothing is cut and MapHead then refuses the word for its digits.
    if (head.size() >= 2 && IsDigit(head.back()) && IsCyrillicLetter(head[head.size() - 2]) &&
        head.find(' ') == std::string::npos) {
        head.pop_back();
        return true;
    }
    return false;
}

// Squeezes, converts and cuts the homonym number before it judges the headword. A refusal is told
// by a reason that is not empty; the changes made on the way are tallied in either case.
Head MapHead(std::string_view utf8, Tally& changes)
{
    Head head;
    std::string squeezed;
    std::string_view shown = utf8;
    if (!IsSqueezed(utf8)) {
        squeezed = Squeezed(utf8);
        shown = squeezed;
        // A lone tab turned into a space keeps the length and is not counted.
        if (shown.size() != utf8.size() && !shown.empty()) {
            changes.Add("space in a headword dropped");
        }
    }
    bool changed = false;
    head.text = ConvertText(shown, changes, true, changed);
    // The conversion can leave spaces doubled or at the ends. They must go before the steps below,
    // which take a space to mean a further word.
    if (!IsSqueezed(head.text)) {
        head.text = Squeezed(head.text);
    }
    // Must come before the test for a phrase, or «коса I» would be filed as a phrase of two words.
    if (DropHomonymNumber(head.text)) {
        changes.Add("homonym number dropped from a headword");
    }
    if (head.text.empty()) {
        head.reason = "empty headword";
        return head;
    }
    head.phrase = head.text.find(' ') != std::string::npos;
    const int number = StrTool::FileNumber(StrTool::LowerChar(head.text.front()));
    if (number == 0) {
        head.reason = FirstLetterReason(shown);
        return head;
    }
    // Digits bar only a single word; a phrase may hold them after its first letter.
    if (!head.phrase && std::any_of(head.text.begin(), head.text.end(), IsDigit)) {
        head.reason = "word holds digits";
        return head;
    }
    // With number 5 a word goes to file 5 and a phrase to file 105.
    head.file = head.phrase ? number + 100 : number;
    return head;
}

// --- Entries -------------------------------------------------------------------------------

// The entries of the body, all for one headword, before any tag or further headword.
struct BodyEntry
{
    Codes codes;
    std::vector<std::string> senses; // Windows-1251
    std::string target;              // Windows-1251; not empty for a reference
};

void AddSense(std::string_view utf8, BodyEntry& entry, Tally& changes)
{
    // A sense comes squeezed; only a change can leave two spaces side by side.
    bool changed = false;
    std::string text = ConvertText(utf8, changes, false, changed);
    if (changed && !IsSqueezed(text)) {
        text = Squeezed(text);
    }
    if (text.empty()) {
        changes.Add("empty sense dropped");
        return;
    }
    entry.senses.push_back(std::move(text));
}

// A target as a headword of the dictionary, "" when it could be none.
std::string TargetHead(const std::string& utf8, const std::string& self, Tally& changes)
{
    // The changes made to the target count only if it is used, so they are gathered apart and
    // added after the checks.
    Tally scratch;
    const Head target = MapHead(utf8, scratch);
    // A target equal to the headword itself, whatever the case of its letters, is refused too, so
    // that no entry refers to itself.
    if (!target.reason.empty() ||
        StrTool::AnsiLowerCase(target.text) == StrTool::AnsiLowerCase(self)) {
        return {};
    }
    changes.Add(scratch);
    return target.text;
}

// Tries three readings in turn: an article that brings its codes, Taliver's export, then the
// general rules. The first that applies gives the result, even an empty one. Of head only the
// phrase flag and the text matter, and page is changed only by an export that names an address.
std::vector<BodyEntry> MapBody(const Article& article, const Head& head, std::string& page,
                               Tally& changes)
{
    std::vector<BodyEntry> entries;
    std::string sense; // the UTF-8 of each sense in turn
    if (article.codes) {
        BodyEntry entry{head.phrase ? Codes{} : *article.codes, {}, {}};
        std::size_t spans = 0;
        // Ends as the first span of the last line that has any, so it is the body's sole span only
        // when spans is 1, which the test below requires.
        const Span* only = nullptr;
        for (const Line& line : article.body) {
            spans += line.spans.size();
            if (!line.spans.empty()) {
                only = &line.spans.front();
            }
        }
        const bool reference =
            !head.phrase && spans == 1 && only != nullptr && only->kind == SpanKind::Reference;
        if (reference) {
            entry.target = TargetHead(only->text, head.text, changes);
        }
        // Reached also when TargetHead refused the target: the reference is then kept as the text
        // of a sense instead of being lost.
        if (entry.target.empty()) {
            for (const Line& line : article.body) {
                Map::SpansTextInto(line.spans, sense);
                AddSense(sense, entry, changes);
            }
        }
        if (!entry.senses.empty() || !entry.target.empty()) {
            entries.push_back(std::move(entry));
        }
        return entries;
    }

    if (const auto exported = Map::ReadExport(article, head.phrase)) {
        for (const Map::ExportEntry& e : exported->entries) {
            BodyEntry entry{e.codes, {}, {}};
            if (e.target) {
                // There is no falling back to senses here: an exported entry whose target is
                // refused stays empty and is left out below.
                entry.target = TargetHead(*e.target, head.text, changes);
            } else {
                for (const std::string& text : e.senses) {
                    AddSense(text, entry, changes);
                }
            }
            if (!entry.senses.empty() || !entry.target.empty()) {
                entries.push_back(std::move(entry));
            }
        }
        if (!exported->url.empty()) {
            // The exported address replaces the page the article came with, even when PageOf gives
            // "" and no link is left.
            page = Map::PageOf(exported->url);
            if (page.empty()) {
                changes.Add("page address on another site dropped");
            }
        }
        return entries;
    }

    // The groups hold views into this store and into the body, so it has to outlive the loop.
    Map::TextStore store;
    for (const Map::Group& group : Map::Groups(article.body, head.phrase, store)) {
        BodyEntry entry{head.phrase ? Codes{} : group.codes, {}, {}};
        // A reference has to be the whole group; beside other senses it stays a sense among them.
        if (!head.phrase && group.senses.size() == 1) {
            if (const auto target = Map::ReferenceOf(group.senses.front())) {
                entry.target = TargetHead(*target, head.text, changes);
            }
        }
        if (entry.target.empty()) {
            entry.senses.reserve(group.senses.size());
            for (const Map::SpanViews& spans : group.senses) {
                Map::SpansTextInto(spans, sense);
                AddSense(sense, entry, changes);
            }
        }
        if (!entry.senses.empty() || !entry.target.empty()) {
            entries.push_back(std::move(entry));
        }
    }
    return entries;
}

// The entry of head with body, whose senses are moved into it when it can have them.
template <class Body> Entry MakeEntry(const Head& head, Body&& body)
{
    Entry entry;
    entry.file = head.file;
    entry.head = head.text;
    if (head.phrase) {
        entry.kind = EntryKind::Phrase;
        // Forwarding moves the senses only out of a body passed as an rvalue. One passed by name
        // is copied, and can serve the next headword too.
        entry.senses = std::forward<Body>(body).senses;
    } else if (!body.target.empty()) {
        entry.kind = EntryKind::Reference;
        entry.codes = body.codes;
        entry.target = std::forward<Body>(body).target;
    } else {
        entry.kind = EntryKind::Word;
        entry.codes = body.codes;
        entry.senses = std::forward<Body>(body).senses;
    }
    return entry;
}

void AppendNumber(std::string& line, int number)
{
    // Room enough for a 32-bit int, at most 11 characters with its sign, so the result needs no
    // check for failure.
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    line.append(digits, end);
    line += '|';
}

} // namespace

std::string DictionaryText(std::string_view utf8, Tally& changes, bool headword)
{
    bool changed = false;
    return ConvertText(utf8, changes, headword, changed);
}

std::string ESpelling(std::string_view head)
{
    std::string out(head);
    bool changed = false;
    for (char& c : out) {
        if (c == '\xB8' || c == '\xA8') {
            c = c == '\xB8' ? '\xE5' : '\xC5';
            changed = true;
        }
    }
    // An empty result means the head has no ё or Ё and so no second spelling: «ёлка» gives «елка»,
    // «коса» gives "".
    return changed ? out : std::string();
}

// A word with codes 1, 2, 1 and senses a and b gives head|1|2|1|&a&b, a reference ends in @ and
// its target, and a phrase gives head|a&b, with no codes and no & before its first sense.
void AppendEntryLine(std::string& line, const Entry& entry)
{
    line += entry.head;
    line += '|';
    if (entry.kind != EntryKind::Phrase) {
        const Codes& c = entry.codes;
        if (c.partOfSpeech != 0) {
            AppendNumber(line, c.partOfSpeech);
            // A gender of 0 is still written when there is an animacy, as in 1|0|1|, so that the
            // animacy keeps its place after the gender.
            if (c.partOfSpeech == 1 && (c.gender != 0 || c.animacy != 0)) {
                AppendNumber(line, c.gender);
                if (c.animacy != 0) {
                    AppendNumber(line, c.animacy);
                }
            }
        }
        if (entry.kind == EntryKind::Reference) {
            line += '@';
            line += entry.target;
            return;
        }
    }
    for (std::size_t i = 0; i < entry.senses.size(); ++i) {
        if (entry.kind != EntryKind::Phrase || i > 0) {
            line += '&';
        }
        line += entry.senses[i];
    }
}

std::string EntryLine(const Entry& entry)
{
    std::string line;
    AppendEntryLine(line, entry);
    return line;
}

// Gathers the usable headwords first, then maps the body once for the first of them and derives
// the entries of the others from that.
MappedArticle MapArticle(const Article& article, const MapOptions& options, Tally& changes)
{
    MappedArticle mapped;
    std::vector<Head> heads;
    std::vector<std::string> seen; // lowercase; the heads of an article are few
    const auto addKey = [&](const std::string& key) {
        Head head = MapHead(key, changes);
        if (!article.damage.empty()) {
            // Damage overrides any other reason, so a damaged article ends with no heads and its
            // body is not read.
            head.reason = "damaged article";
        }
        if (!head.reason.empty()) {
            mapped.skipped.push_back({key, head.reason});
            return;
        }
        std::string lower = StrTool::AnsiLowerCase(head.text);
        // Keys that differ only in case, or become alike once converted, give one head, and the
        // first spelling stays.
        if (std::find(seen.begin(), seen.end(), lower) == seen.end()) {
            seen.push_back(std::move(lower));
            heads.push_back(std::move(head));
        }
    };
    for (const Headword& headword : article.headwords) {
        if (headword.keys.empty()) {
            addKey(headword.shown);
        }
        for (const std::string& key : headword.keys) {
            addKey(key);
        }
    }
    if (article.headwords.empty()) {
        mapped.skipped.push_back({"", article.damage.empty() ? "no headword" : "damaged article"});
    }
    if (heads.empty()) {
        return mapped;
    }

    // The reference stays valid because heads does not grow after this point.
    const Head& first = heads.front();
    std::string page = article.page;
    std::vector<BodyEntry> body = MapBody(article, first, page, changes);
    if (body.empty()) {
        for (const Head& head : heads) {
            mapped.skipped.push_back({StrTool::ToUtf8(head.text), "no text"});
        }
        return mapped;
    }
    std::string tag;
    if (!options.sourceTag.empty()) {
        tag = "[" + DictionaryText(options.sourceTag, changes) + "] ";
    }
    const auto addTagged = [&](Entry entry) {
        // The tag goes before the first sense of an entry only; a reference has no senses and
        // stays untagged.
        if (!tag.empty() && !entry.senses.empty()) {
            entry.senses.front().insert(0, tag);
        }
        mapped.entries.push_back(std::move(entry));
    };
    mapped.entries.reserve(body.size() + heads.size() - 1);
    // With a single headword nothing needs the body afterwards, so it can be moved from; otherwise
    // the loops below still read it.
    if (heads.size() == 1) {
        for (BodyEntry& entry : body) {
            addTagged(MakeEntry(first, std::move(entry)));
        }
    } else {
        for (const BodyEntry& entry : body) {
            addTagged(MakeEntry(first, entry));
        }
    }
    std::optional<std::vector<BodyEntry>> phraseBody;
    if (first.phrase && heads.size() > 1) {
        phraseBody = body;
    }
    for (std::size_t h = 1; h < heads.size(); ++h) {
        const Head& head = heads[h];
        if (!head.phrase) {
            // A further word refers to the first headword, or straight to the target of a
            // card that is itself a reference.
            BodyEntry reference{body.front().codes, {}, body.front().target};
            if (reference.target.empty()) {
                reference.target = first.text;
            }
            // Leaves out a word that would refer to itself, as when the first card is a reference
            // to this very word.
            if (StrTool::AnsiLowerCase(reference.target) != StrTool::AnsiLowerCase(head.text)) {
                mapped.entries.push_back(MakeEntry(head, std::move(reference)));
            }
            continue;
        }
        // Here the first headword is a word, so the body is read anew by the rules for phrases,
        // once for all further phrases. The tally is thrown away because the first reading has
        // already counted the changes.
        if (!phraseBody) {
            std::string unused;
            Tally scratch;
            phraseBody = MapBody(article, head, unused, scratch);
        }
        for (const BodyEntry& entry : *phraseBody) {
            addTagged(MakeEntry(head, entry));
        }
    }
    if (!page.empty()) {
        Tally scratch;
        // The page is linked to the first headword alone.
        mapped.links.push_back({first.text, DictionaryText(page, scratch)});
    }
    return mapped;
}

} // namespace Formats
