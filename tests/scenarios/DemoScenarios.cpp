// SPDX-License-Identifier: GPL-3.0-or-later
// The bundled demo dictionary, as the program opens it: typing, Enter, the word list, a
// reference, a phrase and an article link.
#include "Session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace scenarios {
namespace {

// Drives a Session on the bundled demo data and checks the dump that each Do returns once its
// commands have run. State carries over between the Do calls of one test: a reference leaves its
// target in the field, so a bare Enter then looks that target up. Formats, query lines and
// captions are compared exactly, while Holds asks for single words in a list and sense texts stay
// unchecked, so these tests do not pin the whole demo data.
bool Holds(const std::vector<std::string>& items, const std::string& item)
{
    return std::find(items.begin(), items.end(), item) != items.end();
}

class Demo : public ::testing::Test
{
protected:
    // GoogleTest builds a new fixture for each test, so no field text or list leaks from one test
    // to another. QStringLiteral needs the macro to expand to a string literal.
    Session session{QStringLiteral(TALIVER_DEMO_DATA)};
};

TEST_F(Demo, TypingListsWordsAndEnterShowsTheEntryWithItsArticle)
{
    const Dump typed = session.Do({"type дом"});
    EXPECT_TRUE(Holds(typed.words(), "дом"));
    EXPECT_TRUE(Holds(typed.words(), "домик"));
    EXPECT_TRUE(Holds(typed.words(), "домашний"));

    const Dump found = session.Do({"enter"});
    const std::vector<std::string> pane = found.pane();
    ASSERT_GE(pane.size(), 3u);
    EXPECT_EQ(pane[0], "Arial 12pt bold italic #ff0000 | Запрос: дом");
    EXPECT_EQ(pane[1], "Arial 12pt bold italic #000080 | Значение 1:   Существительное, мужской "
                       "род, неодушевлённое");
    // Five characters from the bar on are "| 1. ", so the format and the number are compared but
    // not the sense's text.
    EXPECT_EQ(pane[2].substr(0, pane[2].find('|') + 5), "Arial 12pt bold italic #000080 | 1. ");
    EXPECT_TRUE(found.linkVisible());
    EXPECT_EQ(found.linkCaption(), "Статья: ДОМ");

    const Dump clicked = session.Do({"click HtmBtn"});
    EXPECT_EQ(clicked.events(),
              std::vector<std::string>{"open: " + found.Text("SiteBaseUrl") + "dom.html"});
    EXPECT_EQ(session.Finish(), 0);
}

TEST_F(Demo, AReferenceLeavesItsTargetToLookUpNext)
{
    const Dump referred = session.Do({"type домик", "enter"});
    EXPECT_EQ(referred.edit(), "дом");
    EXPECT_EQ(referred.pane().back(), "Arial 12pt bold italic #000080 | По значению: дом");
    EXPECT_TRUE(Holds(referred.words(), "дом"));
    EXPECT_FALSE(referred.linkVisible());

    const Dump target = session.Do({"enter"});
    EXPECT_EQ(target.pane().front(), "Arial 12pt bold italic #ff0000 | Запрос: дом");
    EXPECT_TRUE(target.linkVisible());
    EXPECT_EQ(session.Finish(), 0);
}

TEST_F(Demo, APhraseIsFoundWhateverItsSpacingAndCase)
{
    // One space ends the command word; the other blanks belong to the query, whose line shows them
    // trimmed and collapsed but keeps the capitals.
    const Dump found = session.Do({"paste   Белый   Медведь ", "enter"});
    const std::vector<std::string> pane = found.pane();
    ASSERT_EQ(pane.size(), 3u);
    EXPECT_EQ(pane[0], "Arial 12pt bold italic #ff0000 | Запрос: Белый Медведь");
    EXPECT_EQ(pane[1], "Arial 12pt bold italic #000000 | Значение: ");
    EXPECT_EQ(pane[2].substr(0, pane[2].find('|') + 5), "Arial 12pt bold italic #000000 | 1. ");
    EXPECT_EQ(found.linkCaption(), "Статья: БЕЛЫЙ МЕДВЕДЬ");
    EXPECT_EQ(session.Finish(), 0);
}

TEST_F(Demo, ADoubleClickedItemIsLookedUp)
{
    const Dump typed = session.Do({"type кот"});
    ASSERT_FALSE(typed.words().empty());
    const std::string first = typed.words().front();

    const Dump picked = session.Do({"dblclick 0"});
    EXPECT_EQ(picked.pane().front(), "Arial 12pt bold italic #ff0000 | Запрос: " + first);
    // A word that misses gives exactly two lines, the query and the not-found line.
    EXPECT_NE(picked.pane().size(), 2u) << "the item has an entry of its own";
    EXPECT_EQ(session.Finish(), 0);
}

TEST_F(Demo, TheSpellingWithEFindsAWordWithYo)
{
    const Dump referred = session.Do({"type береза", "enter"});
    // The entry under the plain spelling is a reference, so the field now holds the target for the
    // next Enter.
    EXPECT_EQ(referred.edit(), "берёза");
    EXPECT_EQ(referred.pane().back(), "Arial 12pt bold italic #000080 | По значению: берёза");

    const Dump target = session.Do({"enter"});
    EXPECT_EQ(target.pane().front(), "Arial 12pt bold italic #ff0000 | Запрос: берёза");
    EXPECT_GT(target.pane().size(), 2u) << "the word has senses of its own";
    EXPECT_EQ(session.Finish(), 0);
}

} // namespace
} // namespace scenarios
