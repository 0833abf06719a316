// SPDX-License-Identifier: GPL-3.0-or-later
// The mapping of neutral articles onto Taliver's entries: files, labels, senses, references,
// characters, and the round trip of Taliver's own export.
#include "formats/Mapping.h"

#include "StrTool/Entry.h"
#include "StrTool/TaliverConfig.h"
#include "StrTool/Text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Formats::Article;
using Formats::Line;
using Formats::Span;
using Formats::SpanKind;

// A body line written in a short markup of the test's own: "[mN]" first sets the level, "*"
// marks a sense; [p]…[/p] is a label, [gr]…[/gr] grammar, [ex]…[/ex] an example,
// [com]…[/com] a comment and [ref]…[/ref] a reference.
Line L(std::string text)
{
    // The markup is read from the front in a fixed order: level, then sense mark, then spans.
    // "[m2][ex]большой дом[/ex]" becomes a line of level 2 with one Example span, and "*Жилище."
    // becomes a sense with one Text span. An empty string gives a line with no spans, which the
    // skip test uses as a body without text.
    Line line;
    // The size check comes before the look at the fourth character, so a short line such as "[m"
    // is not read past its end and stays text.
    if (text.rfind("[m", 0) == 0 && text.size() > 3 && text[3] == ']') {
        // The level is a single digit, turned into a number by its distance from '0': '2' gives 2.
        // The four characters of "[m2]" then go, so that the "*" test below sees what follows
        // them.
        line.level = text[2] - '0';
        text.erase(0, 4);
    }
    // The mark counts only at the very front once the level is gone, so "[m1]*text" is a sense of
    // level 1, while "*[m1]text" would keep "[m1]" as part of its text.
    if (text.rfind('*', 0) == 0) {
        line.sense = true;
        text.erase(0, 1);
    }
    // The names are compared with both brackets around them, so "[p]" cannot match the start of a
    // longer tag, and the order of this list makes no difference to the result.
    const std::vector<std::pair<std::string, SpanKind>> tags = {{"p", SpanKind::Label},
                                                                {"gr", SpanKind::Grammar},
                                                                {"ex", SpanKind::Example},
                                                                {"com", SpanKind::Comment},
                                                                {"ref", SpanKind::Reference}};
    // p is the start of the part not yet read. Each turn of the loop takes one tagged span or one
    // run of plain text and moves p past it, so the spans keep the order of the text.
    std::size_t p = 0;
    while (p < text.size()) {
        bool tagged = false;
        for (const auto& [tag, kind] : tags) {
            const std::string open = "[" + tag + "]";
            const std::string close = "[/" + tag + "]";
            if (text.compare(p, open.size(), open) == 0) {
                // The first closing tag of the same name ends the span, and the text between is
                // taken as it is. Tags do not nest: an [ex] holding "a [p]b[/p]" would be one
                // Example span with the inner tags as text. Every tag opened in a test line needs
                // its closing tag.
                const std::size_t end = text.find(close, p);
                line.spans.push_back(
                    {kind, text.substr(p + open.size(), end - p - open.size()), {}});
                p = end + close.size();
                tagged = true;
                break;
            }
        }
        if (!tagged) {
            // The search starts one character past p, so a "[" that opens no known tag is taken as
            // text and the loop still moves on. "Глаз ([p]устар.[/p])." gives the text "Глаз (",
            // the label "устар." and the text ")." as three spans.
            const std::size_t next = text.find('[', p + 1);
            const std::size_t end = next == std::string::npos ? text.size() : next;
            line.spans.push_back({SpanKind::Text, text.substr(p, end - p), {}});
            p = end;
        }
    }
    return line;
}

// Builds the article that a reader would hand over: the headwords in order, then the body with
// each string read by L. Codes, page and damage keep their defaults, and the tests that need them
// set them afterwards. Both lists may be empty.
Article A(const std::vector<std::string>& heads, const std::vector<std::string>& lines)
{
    Article article;
    for (const std::string& head : heads) {
        article.headwords.push_back({head, {}});
    }
    for (const std::string& line : lines) {
        article.body.push_back(L(line));
    }
    return article;
}

// The lines the entries are written as, in UTF-8, one per line.
std::string Lines(const Formats::MappedArticle& mapped)
{
    std::string out;
    for (const Formats::Entry& entry : mapped.entries) {
        // The separator goes before a line instead of after it, so a single entry has no line end
        // and an article without entries gives "". The entry line is in the dictionary's own
        // encoding and is turned into UTF-8 to be compared with the literals here.
        out += (out.empty() ? "" : "\n") + StrTool::ToUtf8(Formats::EntryLine(entry));
    }
    return out;
}

// The short way from an article to its written lines. It drops the links and the skipped
// headwords, so tests that look at those call MapArticle themselves.
std::string Map(const Article& article, Formats::Tally* changes = nullptr,
                const Formats::MapOptions& options = {})
{
    // MapArticle takes its tally by reference and must have one, so a local one stands in when the
    // caller does not care about the counts.
    Formats::Tally own;
    return Lines(Formats::MapArticle(article, options, changes != nullptr ? *changes : own));
}

// One row of the tables below: an article in the markup of L and the lines it must give. The five
// tables share this type and the fixture Mapped.
struct Case
{
    // Used as the last part of the test's name, so it may hold only letters, digits and
    // underscores and must be unique within its table. GoogleTest refuses other names.
    const char* name;
    std::vector<std::string> heads;
    std::vector<std::string> body;
    // A word's line is its head, its codes if there are any, then its senses, each begun by "&",
    // or the target of a reference after "@". A phrase has no codes and no "&" before its first
    // sense: "дом|1|1|&Жилище." but "родной дом|м. Жилище.". Several entries are joined by a line
    // end.
    std::string lines; // the entries written, "" for none
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it has to stay
// in the namespace of Case. Without it a failure would show the bytes of the struct.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

// Holds no state: everything a test needs is in its parameter, and the tables differ only in the
// rules they exercise.
class Mapped : public ::testing::TestWithParam<Case>
{
};

TEST_P(Mapped, GivesTheseLines)
{
    const Case& c = GetParam();
    // The whole output is compared, so an entry too many fails as surely as a wrong one. For
    // "ёлка" and "ель" with "[p]ж.[/p] Дерево.", the label becomes the codes 1 and 2 and leaves
    // the sense; the first word carries "&Дерево." and the second becomes "@ёлка" with the same
    // codes.
    EXPECT_EQ(Map(A(c.heads, c.body)), c.lines);
}

// Which file, and what a headword becomes.
INSTANTIATE_TEST_SUITE_P(
    Headwords, Mapped,
    ::testing::Values(
        Case{"word_to_its_letter_file", {"дом"}, {"Жилище."}, "дом|&Жилище."},
        Case{"phrase_of_several_words", {"белый  медведь"}, {"Зверь."}, "белый медведь|Зверь."},
        Case{"stress_dropped", {"до\u0301м"}, {"Жилище."}, "дом|&Жилище."},
        Case{"roman_homonym_number_dropped", {"коса II"}, {"Прическа."}, "коса|&Прическа."},
        Case{"digit_homonym_number_dropped", {"коса2"}, {"Прическа."}, "коса|&Прическа."},
        Case{"latin_skipped", {"house"}, {"Дом."}, ""},
        Case{"digits_in_a_word_skipped", {"Ту-154"}, {"Самолёт."}, ""},
        Case{"digits_in_a_phrase_kept", {"в 1812 году"}, {"Давно."}, "в 1812 году|Давно."},
        Case{"no_text_skipped", {"дом"}, {"  "}, ""},
        Case{"latin_first_headword_leaves_the_next_to_carry",
             {"house", "дом"},
             {"Жилище."},
             "дом|&Жилище."},
        Case{"further_word_refers_to_the_first",
             {"ёлка", "ель"},
             {"[p]ж.[/p] Дерево."},
             "ёлка|1|2|&Дерево.\nель|1|2|@ёлка"},
        Case{"further_phrase_repeats_the_senses",
             {"дом", "родной дом"},
             {"[p]м.[/p] Жилище."},
             "дом|1|1|&Жилище.\nродной дом|м. Жилище."},
        Case{"keys_differing_in_case_are_one", {"Дом", "дом"}, {"Жилище."}, "Дом|&Жилище."}),
    [](const auto& info) { return std::string(info.param.name); });

// The label read from the grammar the source marks, and what no code holds left in the sense.
INSTANTIATE_TEST_SUITE_P(
    Labels, Mapped,
    ::testing::Values(
        Case{"label_span_gender_names_a_noun", {"дом"}, {"[p]м.[/p] Жилище."}, "дом|1|1|&Жилище."},
        Case{"abbreviations_in_text", {"книга"}, {"ж. неодуш. Том."}, "книга|1|2|2|&Том."},
        Case{"common_gender", {"сирота"}, {"м. и ж. Без родителей."}, "сирота|1|4|&Без родителей."},
        Case{"noun_without_gender_stays_text",
             {"люди"},
             {"сущ. одуш. Народ."},
             "люди|&сущ. одуш. Народ."},
        Case{"aspect_names_a_verb_and_stays",
             {"сделать"},
             {"сов. Выполнить."},
             "сделать|3|&сов. Выполнить."},
        Case{"usage_label_kept_at_the_head",
             {"малый"},
             {"[p]разг.[/p] [p]м.[/p] Парень."},
             "малый|1|1|&разг. Парень."},
        Case{"proper_name_over_noun", {"Москва"}, {"сущ. собств. Столица."}, "Москва|12|&Столица."},
        Case{"conjunction_only_from_grammar",
             {"и"},
             {"[gr]союз[/gr] Связывает."},
             "и|11|&Связывает."},
        Case{"conjunction_word_in_text_is_text",
             {"союз"},
             {"Союз государств."},
             "союз|&Союз государств."},
        Case{"nothing_named_nothing_guessed", {"дом"}, {"Жилище."}, "дом|&Жилище."},
        Case{"inflection_stops_the_run", {"дом"}, {"-а, м. Жилище."}, "дом|&-а, м. Жилище."},
        Case{"grammar_line_then_numbered_senses",
             {"дом"},
             {"[p]сущ.[/p], [p]м.[/p]", "1. Жилище.", "2) Семья."},
             "дом|1|1|&Жилище.&Семья."},
        Case{"grammar_of_a_definition_before_numbered_senses",
             {"дом"},
             {"[p]м.[/p] [p]неизв.[/p] Здание.", "1. Жилое здание.", "2. Семья."},
             "дом|1|1|&неизв. Здание. Жилое здание.&Семья."},
        Case{"grammar_after_the_first_number",
             {"ключ"},
             {"1. [p]м.[/p] Стержень.", "2. Родник."},
             "ключ|1|1|&Стержень.&Родник."},
        Case{"same_label_on_each_sense_consumed",
             {"добрый"},
             {"*[gr](прил.)[/gr] хороший", "*[gr](прил.)[/gr] сердечный"},
             "добрый|2|&хороший&сердечный"},
        Case{"unknown_grammar_span_kept_as_written",
             {"абзац"},
             {"*[gr](синоним)[/gr]|отступ"},
             "абзац|&(синоним)¦отступ"},
        // A MyThes meaning: its tag, which names no code, set against its synonyms by markup
        // alone, stays a word of its own; a label in brackets keeps its brackets close.
        Case{"grammar_kept_before_a_word_is_a_word_of_its_own",
             {"дом"},
             {"*[gr]синоним[/gr]здание, изба"},
             "дом|&синоним здание, изба"},
        Case{"label_kept_in_brackets_stays_in_them",
             {"око"},
             {"Глаз ([p]устар.[/p])."},
             "око|&Глаз (устар.)."},
        Case{"another_part_of_speech_starts_an_entry",
             {"стать"},
             {"1. [p]ж.[/p] Статья.", "2. [p]гл.[/p] Встать."},
             "стать|1|2|&Статья.\nстать|3|&Встать."}),
    [](const auto& info) { return std::string(info.param.name); });

// Senses in order, and homonym groups as entries of their own.
INSTANTIATE_TEST_SUITE_P(
    Senses, Mapped,
    ::testing::Values(Case{"levels_with_an_example",
                           {"дом"},
                           {"[m1]Жилище.", "[m2][ex]большой дом[/ex]", "[m1]Семья."},
                           "дом|&Жилище. «большой дом»&Семья."},
                      Case{"marked_lines",
                           {"дом"},
                           {"*Жилище.", "[com](устар.)[/com]", "*Семья."},
                           "дом|&Жилище. (устар.)&Семья."},
                      Case{"head_text_joins_the_first_sense",
                           {"дом"},
                           {"Здание:", "1. жилое;", "2. учреждение."},
                           "дом|&Здание: жилое;&учреждение."},
                      Case{"homonym_groups",
                           {"коса"},
                           {"I", "[p]ж.[/p] Прическа.", "II", "[p]ж.[/p]", "1. Орудие.",
                            "2. Отмель."},
                           "коса|1|2|&Прическа.\nкоса|1|2|&Орудие.&Отмель."},
                      Case{"a_lone_numeral_out_of_order_is_text", {"пять"}, {"V"}, "пять|&V"}),
    [](const auto& info) { return std::string(info.param.name); });

// A body that is wholly a reference, and one that only holds one.
INSTANTIATE_TEST_SUITE_P(
    References, Mapped,
    ::testing::Values(
        Case{"see", {"кабы"}, {"см. если."}, "кабы|@если"},
        Case{"the_same_as", {"ежели"}, {"[gr]союз[/gr] то же, что если"}, "ежели|11|@если"},
        Case{"one_reference_span", {"еж"}, {"[ref]ёж[/ref]"}, "еж|@ёж"},
        Case{"see_and_a_span", {"еж"}, {"См. [ref]ёж II[/ref]."}, "еж|@ёж"},
        Case{"to_a_phrase",
             {"БАМ"},
             {"см. Байкало-Амурская магистраль"},
             "БАМ|@Байкало-Амурская магистраль"},
        Case{"inside_a_longer_sense_stays_text",
             {"дом"},
             {"Жилище; см. изба"},
             "дом|&Жилище; см. изба"},
        Case{"two_targets_stay_text", {"дом"}, {"см. изба, хата"}, "дом|&см. изба, хата"},
        // Shorter than every «see» it could begin: nothing past its end is read.
        Case{"shorter_than_see", {"дом"}, {"то"}, "дом|&то"},
        Case{"latin_target_stays_text", {"дом"}, {"см. house"}, "дом|&см. house"},
        Case{"a_phrase_cannot_refer", {"белый гриб"}, {"см. боровик"}, "белый гриб|см. боровик"},
        Case{"further_word_of_a_reference_goes_to_its_target",
             {"еж", "ежик"},
             {"см. ёж"},
             "еж|@ёж\nежик|@ёж"}),
    [](const auto& info) { return std::string(info.param.name); });

// Taliver's own export read back: the codes from the label words, the senses as written.
INSTANTIATE_TEST_SUITE_P(
    Export, Mapped,
    ::testing::Values(
        Case{"word_with_two_entries",
             {"ключ"},
             {"Значение 1:   Существительное, мужской род, неодушевлённое", "1. Стержень.",
              "2. см. родник", "Значение 2:   Глагол", "1. Ключевать."},
             "ключ|1|1|2|&Стержень.&см. родник\nключ|3|&Ключевать."},
        Case{"reference", {"кабы"}, {"Значение 1:   Союз", "По значению: если"}, "кабы|11|@если"},
        Case{"no_label_and_unfinished_noun",
             {"щи"},
             {"Значение 1:  ", "1. сущ. Суп.", "Значение 2:   Существительное, женский род,",
              "1. Еда."},
             "щи|&сущ. Суп.\nщи|1|2|&Еда."},
        Case{"phrase",
             {"белый гриб"},
             {"Значение:", "1. Гриб.", "2. Боровик."},
             "белый гриб|Гриб.&Боровик."},
        Case{"dictd_headword_line_first",
             {"кабы"},
             {"кабы", "Значение 1:   Союз", "По значению: если"},
             "кабы|11|@если"},
        Case{"an_unknown_label_is_no_export",
             {"дом"},
             {"Значение 1:   Дом", "1. Жилище."},
             "дом|&Значение 1: Дом Жилище."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Mapping, ExportLinkToTheOwnSiteGivesThePage)
{
    // The link line is built from the configured base address, so the test holds whatever that
    // address is. What follows the base, "dom.html", gives the page name "dom" without its ending.
    const Article article =
        A({"дом"}, {"Значение 1:   Существительное, мужской род, "
                    "неодушевлённое",
                    "1. Жилище.", "Статья: " + std::string(StrTool::kSiteBaseUrl) + "dom.html"});
    Formats::Tally changes;
    const auto mapped = Formats::MapArticle(article, {}, changes);
    // An assertion that stops the test, since the next lines index the first link and would read
    // past the end of an empty list.
    ASSERT_EQ(mapped.links.size(), 1U);
    EXPECT_EQ(StrTool::ToUtf8(mapped.links[0].key), "дом");
    EXPECT_EQ(mapped.links[0].page, "dom");

    // The same kind of line with another host: no link is made, and the loss is counted instead of
    // passing unseen.
    const Article elsewhere =
        A({"дом"}, {"Значение 1:  ", "1. Жилище.", "Статья: https://other.example/dom.html"});
    EXPECT_TRUE(Formats::MapArticle(elsewhere, {}, changes).links.empty());
    // The tally is shared by both calls, so a count of one also shows that the first article,
    // whose address was on the own site, added nothing under this name.
    EXPECT_EQ(changes.Count("page address on another site dropped"), 1U);
}

TEST(Mapping, TaliverCodesAreTakenAsTheyAre)
{
    // A sense of Taliver's own that reads like a reference or begins with an abbreviation is
    // kept as written.
    Article article = A({"дом"}, {"*м. Жилище.", "*см. изба"});
    // Codes set on the article turn off the reading of labels from its text. Without them "м."
    // would be taken as a noun's gender and leave the sense; here it stays, and the codes 1, 1, 2
    // are written as given.
    article.codes = Formats::Codes{1, 1, 2};
    // A page set on the article gives a link in the same way as an address line in the export
    // does.
    article.page = "dom";
    Formats::Tally changes;
    const auto mapped = Formats::MapArticle(article, {}, changes);
    EXPECT_EQ(Lines(mapped), "дом|1|1|2|&м. Жилище.&см. изба");
    ASSERT_EQ(mapped.links.size(), 1U);
    EXPECT_EQ(mapped.links[0].page, "dom");

    // Even with codes given, a body that is one Reference span still becomes a reference. The
    // difference from "*см. изба" above is the span: words that merely look like a reference are
    // kept as a sense.
    Article reference = A({"кабы"}, {"[ref]если[/ref]"});
    reference.codes = Formats::Codes{11, 0, 0};
    EXPECT_EQ(Map(reference), "кабы|11|@если");
}

TEST(Mapping, SourceTagHeadsTheFirstSenseOfWordsAndPhrases)
{
    Formats::MapOptions options;
    options.sourceTag = "Малый словарь";
    // The tag goes in brackets before the first sense of each entry and not before the second. The
    // phrase repeats the senses of the word, so it gets a tag of its own, placed without "&" as
    // its first sense is.
    EXPECT_EQ(Map(A({"дом", "родной дом"}, {"1. Жилище.", "2. Семья."}), nullptr, options),
              "дом|&[Малый словарь] Жилище.&Семья.\nродной дом|[Малый словарь] Жилище.&Семья.");
    // A reference has no sense to hold the tag, so its line is the same as without the option.
    EXPECT_EQ(Map(A({"кабы"}, {"см. если"}), nullptr, options), "кабы|@если");
}

TEST(Mapping, SkippedHeadwordsSayWhy)
{
    Formats::Tally changes;
    Article damaged = A({"дом"}, {"Жилище."});
    // Set before the table is built, because the table holds a copy of the article.
    damaged.damage = "unclosed tag";
    // The reasons are listed in the order of the headwords. In the first article the five unfit
    // headwords are told by their own fault although the body is empty too; only "дом", which
    // would be fit, gets "no text". The third shows that an article without headwords still leaves
    // one skip behind.
    const std::vector<std::pair<Article, std::vector<std::string>>> cases = {
        {A({"house", "1812", "ъ", "λόγος", "-ка", "дом"}, {""}),
         {"Latin headword", "headword begins with a digit", "headword begins with ъ or ь",
          "headword in another alphabet", "headword begins with a sign", "no text"}},
        {damaged, {"damaged article"}},
        {A({}, {"Жилище."}), {"no headword"}},
    };
    for (const auto& [article, reasons] : cases) {
        const auto mapped = Formats::MapArticle(article, {}, changes);
        std::vector<std::string> found;
        for (const Formats::Skip& skip : mapped.skipped) {
            found.push_back(skip.reason);
        }
        // The vectors are compared whole, so order and number count: a headword skipped twice or
        // silently would fail here.
        EXPECT_EQ(found, reasons);
        EXPECT_TRUE(mapped.entries.empty());
    }
}

// One row for DictionaryText. Its text must call for exactly one change, since the test also
// checks that nothing else was counted.
struct TextCase
{
    const char* name;
    std::string utf8;
    std::string written; // UTF-8 of what is written
    // The name under which the tally counts the change. It has to match the counted text letter
    // for letter, quotes included.
    std::string kind;    // the change counted
};

void PrintTo(const TextCase& c, std::ostream* os)
{
    *os << c.name;
}

class Characters : public ::testing::TestWithParam<TextCase>
{
};

TEST_P(Characters, WrittenInAPlainFormAndCounted)
{
    const TextCase& c = GetParam();
    Formats::Tally changes;
    // DictionaryText takes UTF-8 and returns the dictionary's encoding, so the result is turned
    // back before it is compared.
    EXPECT_EQ(StrTool::ToUtf8(Formats::DictionaryText(c.utf8, changes)), c.written);
    EXPECT_EQ(changes.Count(c.kind), 1U) << c.kind;
    // One kind of change and no other. A combining mark joined to its letter, for example, must
    // not be counted as a dropped stress mark or a plain form as well.
    EXPECT_EQ(changes.Counts().size(), 1U);
}

INSTANTIATE_TEST_SUITE_P(
    Mapping, Characters,
    ::testing::Values(
        TextCase{"bar", "a|b", "a¦b", "\"|\" written as \"¦\""},
        TextCase{"ampersand", "a&b", "a+b", "\"&\" written as \"+\""},
        TextCase{"at", "a@b", "a(at)b", "\"@\" written as \"(at)\""},
        TextCase{"hash", "#1", "№1", "\"#\" written as \"№\""},
        TextCase{"stress", "до\u0301м", "дом", "stress mark dropped"},
        TextCase{"combining_diaeresis_joined", "е\u0308ж", "ёж",
                 "letter and its combining mark joined"},
        TextCase{"accented_latin", "café", "cafe", "character written in its plain form"},
        TextCase{"ligature", "\uFB01n", "fin", "character written in its plain form"},
        TextCase{"minus", "2\u22121", "2-1", "character written in its plain form"},
        TextCase{"greek", "\u03B1", "[U+03B1]", "character written as [U+XXXX]"},
        TextCase{"emoji", "\U0001F600", "[U+1F600]", "character written as [U+XXXX]"},
        TextCase{"zero_width_space", "до\u200Bм", "дом", "invisible character dropped"},
        TextCase{"tab", "a\tb", "a b", "tab written as a space"},
        TextCase{"control",
                 "a\x01"
                 "b",
                 "ab", "control character dropped"},
        TextCase{"malformed", "a\xFF", "a?", "malformed UTF-8 written as \"?\""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Mapping, CodePageTextPassesUnchangedAndUncounted)
{
    // Every character the code page holds but the four the lines reserve, and the undefined
    // byte 98, goes through as its own byte.
    std::string all;
    // The counter is an int because an 8-bit one could never reach 256 and the loop would not end.
    // Of the 224 values from 0x20 up, six are left out: 0x7F, a control character, 0x98 and the
    // four reserved signs, so 218 bytes are tried.
    for (int byte = 0x20; byte < 256; ++byte) {
        if (byte != 0x7F && byte != 0x98 && byte != '|' && byte != '&' && byte != '@' &&
            byte != '#') {
            all.push_back(static_cast<char>(byte));
        }
    }
    Formats::Tally changes;
    // The bytes are made into UTF-8 and must come back as they were, so this guards against
    // replacing a character that the code page can hold, as the rows of Characters do for those it
    // cannot.
    EXPECT_EQ(Formats::DictionaryText(StrTool::ToUtf8(all), changes), all);
    EXPECT_TRUE(changes.Counts().empty());
}

TEST(Mapping, HeadwordStressCountedApartFromText)
{
    Formats::Tally changes;
    // The written lines are ignored here; the call is made for its counts. One mark stands in the
    // headword and one in the body, so each name must show one and neither may take in the other.
    Map(A({"до\u0301м"}, {"Жили\u0301ще."}), &changes);
    EXPECT_EQ(changes.Count("stress mark dropped from a headword"), 1U);
    EXPECT_EQ(changes.Count("stress mark dropped"), 1U);
}

TEST(Mapping, EntryLineOfEachCodeShape)
{
    // Fills in both the senses and the target for either kind, so the lines below show that
    // EntryLine picks by kind: a word writes "&s&t" and leaves out "b", a reference writes "@b"
    // and leaves out the senses.
    const auto line = [](Formats::Codes codes, bool reference) {
        Formats::Entry entry;
        entry.kind = reference ? Formats::EntryKind::Reference : Formats::EntryKind::Word;
        entry.head = "a";
        entry.codes = codes;
        entry.senses = {"s", "t"};
        entry.target = "b";
        return Formats::EntryLine(entry);
    };
    // Codes are written up to the last one that is not zero. With {1, 2, 0} the third is left out,
    // while {1, 0, 1} has to write the zero in the middle, "a|1|0|1|", or the animacy would be
    // read as the gender.
    EXPECT_EQ(line({0, 0, 0}, false), "a|&s&t");
    EXPECT_EQ(line({3, 0, 0}, false), "a|3|&s&t");
    EXPECT_EQ(line({1, 0, 0}, false), "a|1|&s&t");
    EXPECT_EQ(line({1, 2, 0}, false), "a|1|2|&s&t");
    EXPECT_EQ(line({1, 0, 1}, false), "a|1|0|1|&s&t");
    EXPECT_EQ(line({1, 2, 2}, true), "a|1|2|2|@b");
    EXPECT_EQ(line({0, 0, 0}, true), "a|@b");
    // Each shape reads back as the label its codes name.
    for (const Formats::Codes codes :
         {Formats::Codes{1, 2, 0}, Formats::Codes{1, 0, 1}, Formats::Codes{1, 4, 2}}) {
        // The line goes through the parser that the rest of the program uses, so writer and reader
        // are held to the same layout. {1, 4, 2} is written as "a|1|4|2|&s&t" and must come back
        // as 1, 4 and 2.
        const StrTool::Grammar read = StrTool::GrammarCodes(line(codes, false));
        // The extra parentheses keep the commas within the braces from being taken as separate
        // arguments of the macro.
        EXPECT_EQ((Formats::Codes{read.partOfSpeech, read.gender, read.animacy}), codes);
    }
}

TEST(Mapping, ESpelling)
{
    // Both cases of the letter are replaced, and in every place. Text goes in and comes out in the
    // dictionary's encoding, hence the conversions on both sides.
    EXPECT_EQ(StrTool::ToUtf8(Formats::ESpelling(StrTool::FromUtf8("Ёлка ещё"))), "Елка еще");
    // An empty result means that the word has no ё and so no second spelling, which a caller can
    // tell apart from a respelled word.
    EXPECT_EQ(Formats::ESpelling(StrTool::FromUtf8("дом")), "");
}

} // namespace
