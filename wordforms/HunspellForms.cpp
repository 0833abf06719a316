// SPDX-License-Identifier: GPL-3.0-or-later
// Word forms from a Hunspell dictionary: the stems of a word, and the forms of a stem.
#include "HunspellForms.h"

#include "StrTool/CodePage.h"
#include "StrTool/Text.h"

#include <hunspell.hxx>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

namespace {

// The Russian letters of the 8-bit encodings a Russian dictionary may be in, as code points of
// the bytes 80-FF (0 for a byte that is no Russian letter).
std::vector<char32_t> Koi8r()
{
    // Index i stands for byte 0x80 + i, so 0x40 is byte C0. The table needs all 128 entries
    // because FromDictionary indexes it by byte - 0x80.
    std::vector<char32_t> high(128, 0);
    const std::u32string small = U"юабцдефгхийклмнопярстужвьызшэщчъ";
    const std::u32string capital = U"ЮАБЦДЕФГХИЙКЛМНОПЯРСТУЖВЬЫЗШЭЩЧЪ";
    for (std::size_t i = 0; i < 32; ++i) {
        high[0x40 + i] = small[i];
        high[0x60 + i] = capital[i];
    }
    high[0x23] = U'ё';
    high[0x33] = U'Ё';
    return high;
}

std::vector<char32_t> Iso88595()
{
    std::vector<char32_t> high(128, 0);
    // Works because А-Я and а-я are each contiguous in Unicode; Ё and ё lie outside those runs and
    // are set separately.
    for (char32_t i = 0; i < 32; ++i) {
        high[0x30 + i] = U'А' + i;
        high[0x50 + i] = U'а' + i;
    }
    high[0x21] = U'Ё';
    high[0x71] = U'ё';
    return high;
}

std::vector<char32_t> Cp1251()
{
    return {StrTool::kCp1251HighHalf.begin(), StrTool::kCp1251HighHalf.end()};
}

// An encoding's name as the .aff gives it, without case and punctuation ("KOI8-R" is "KOI8R").
std::string Plain(const std::string& name)
{
    std::string plain;
    for (const char c : name) {
        if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
            plain.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
        }
    }
    return plain;
}

// The suffix rules of an .aff file ("SFX flag strip add[/flags] condition"), as distinct pairs
// of the end taken away and the end put on ("0" is no end).
std::vector<std::pair<std::string, std::string>> SuffixRules(const std::string& affixFile)
{
    std::ifstream in(affixFile, std::ios::binary);
    std::set<std::pair<std::string, std::string>> rules;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string kind;
        std::string flag;
        std::string strip;
        std::string add;
        std::string condition;
        // Requiring the fifth field drops headers such as "SFX A Y 2", which would otherwise pass
        // for a rule.
        if (!(fields >> kind >> flag >> strip >> add >> condition) || kind != "SFX") {
            continue; // a header line has four fields
        }
        // Without a slash, find gives npos and the whole text stays. The cut comes before the "0"
        // test, so "0/Z" also ends up as an empty end.
        add = add.substr(0, add.find('/'));
        rules.emplace(strip == "0" ? "" : strip, add == "0" ? "" : add);
    }
    return {rules.begin(), rules.end()};
}

} // namespace

HunspellForms::HunspellForms(std::string affixFile, std::string wordFile)
    : affixFile_(std::move(affixFile)), wordFile_(std::move(wordFile))
{
}

// Defined here, where Hunspell is a complete type: the header only declares it, and unique_ptr
// needs the full type to delete it.
HunspellForms::~HunspellForms() = default;

void HunspellForms::Load()
{
    // hunspell_ is set last, so it marks a finished load; after an exception it is still null and
    // the next call tries again.
    if (hunspell_) {
        return;
    }
    for (const std::string& file : {affixFile_, wordFile_}) {
        // Checked beforehand because the Hunspell constructor does not throw for a file it cannot
        // open.
        if (!std::ifstream(file, std::ios::binary)) {
            throw std::runtime_error(file + ": cannot read the Hunspell dictionary");
        }
    }
    auto hunspell = std::make_unique<Hunspell>(affixFile_.c_str(), wordFile_.c_str());
    const std::string encoding = Plain(hunspell->get_dict_encoding());
    if (encoding == "UTF8") {
        utf8_ = true;
    } else if (encoding == "KOI8R") {
        high_ = Koi8r();
    } else if (encoding == "ISO88595") {
        high_ = Iso88595();
    } else if (encoding == "CP1251" || encoding == "MICROSOFTCP1251" || encoding == "WINDOWS1251") {
        high_ = Cp1251();
    } else {
        throw std::runtime_error(affixFile_ + ": the encoding " + hunspell->get_dict_encoding() +
                                 " holds no Russian letters known here");
    }
    suffixes_ = SuffixRules(affixFile_);
    hunspell_ = std::move(hunspell);
}

// Returns false at the first character without a place, leaving in out only what was converted
// before it, so callers must drop out then.
bool HunspellForms::ToDictionary(std::string_view cp1251, std::string& out) const
{
    out.clear();
    if (utf8_) {
        out = StrTool::ToUtf8(cp1251);
        return true;
    }
    for (const char c : cp1251) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out.push_back(c);
            continue;
        }
        const char32_t cp = StrTool::Cp1251ToCodePoint(byte);
        const auto at = std::find(high_.begin(), high_.end(), cp);
        // A zero code point must be refused, since zero also fills the table's unused entries and
        // would match one. For KOI8-R, а (E0 in Windows-1251) is found at index 0x41 and becomes
        // byte C1.
        if (cp == 0 || at == high_.end()) {
            return false;
        }
        out.push_back(static_cast<char>(0x80 + (at - high_.begin())));
    }
    return true;
}

bool HunspellForms::FromDictionary(std::string_view text, std::string& out) const
{
    out.clear();
    if (utf8_) {
        for (std::size_t i = 0; i < text.size();) {
            char32_t cp = 0;
            const std::size_t length = StrTool::DecodeUtf8(text, i, cp);
            // A length of 0 means nothing could be decoded; it has to end the loop, as i would not
            // advance.
            const int byte = length == 0 ? -1 : StrTool::CodePointToCp1251(cp);
            if (byte < 0) {
                return false;
            }
            out.push_back(static_cast<char>(byte));
            i += length;
        }
        return true;
    }
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const char32_t cp = byte < 0x80 ? byte : high_[byte - 0x80];
        // Zero from the table means no known letter, while a real zero byte is below 0x80 and
        // passes as itself.
        const int mapped = cp == 0 && byte != 0 ? -1 : StrTool::CodePointToCp1251(cp);
        if (mapped < 0) {
            return false;
        }
        out.push_back(static_cast<char>(mapped));
    }
    return true;
}

std::vector<std::string> HunspellForms::StemsInDictionary(const std::string& word)
{
    // Needs Load to have succeeded, and takes and returns text in the dictionary's encoding.
    return hunspell_->stem(word);
}

std::vector<std::string> HunspellForms::Stems(std::string_view word)
{
    Load();
    std::vector<std::string> stems;
    std::string asked;
    if (word.empty() || !ToDictionary(word, asked)) {
        return stems;
    }
    std::string stem;
    for (const std::string& found : StemsInDictionary(asked)) {
        if (FromDictionary(found, stem)) {
            stem = StrTool::AnsiLowerCase(stem);
            // Compared after lowercasing, so stems differing only in case are given once, in
            // Hunspell's order.
            if (std::find(stems.begin(), stems.end(), stem) == stems.end()) {
                stems.push_back(stem);
            }
        }
    }
    return stems;
}

std::vector<std::string> HunspellForms::Forms(std::string_view lemma)
{
    return FormsAmong(lemma, {});
}

std::vector<std::string>
HunspellForms::FormsAmong(std::string_view lemma,
                          const std::function<bool(std::string_view)>& present)
{
    Load();
    std::vector<std::string> forms;
    std::string asked;
    if (lemma.empty() || !ToDictionary(lemma, asked)) {
        return forms;
    }
    // Every word a rule can make of the lemma, whatever the rule's flag and condition, counts
    // when Hunspell takes it back to the lemma: the dictionary decides which rules apply. Where
    // only some forms are wanted, a candidate is checked only once it is one of them, which
    // spares most of Hunspell's work.
    const std::string lemmaText(lemma);
    std::set<std::string> candidates{asked};
    for (const auto& [strip, add] : suffixes_) {
        if (asked.size() >= strip.size() &&
            asked.compare(asked.size() - strip.size(), strip.size(), strip) == 0) {
            candidates.insert(asked.substr(0, asked.size() - strip.size()) + add);
        }
    }
    std::string form;
    std::string stem;
    for (const std::string& candidate : candidates) {
        if (!FromDictionary(candidate, form)) {
            continue;
        }
        form = StrTool::AnsiLowerCase(form);
        if (present && !present(form)) {
            continue;
        }
        bool back = false;
        for (const std::string& found : StemsInDictionary(candidate)) {
            back =
                back || (FromDictionary(found, stem) && StrTool::AnsiLowerCase(stem) == lemmaText);
        }
        if (back) {
            forms.push_back(form);
        }
    }
    return forms;
}
