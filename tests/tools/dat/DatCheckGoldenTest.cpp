// SPDX-License-Identifier: GPL-3.0-or-later
// The golden answer of taliver-dat check: the report on a small dictionary of faults, built from
// the sources in golden/src, compared line for line with golden/check.txt, so that a change of
// what check says shows as a diff of that file. TALIVER_UPDATE_GOLDEN=1 writes it anew.
#include "tools/dat/DatTool.h"

#include "DatFixture.h"
#include "StrTool/FileLines.h"
#include "TempDirTest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Every occurrence of from in text replaced by to.
std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

class DatCheckGolden : public TempDirTest
{
protected:
    DatCheckGolden() : TempDirTest("taliver-dat-golden") {}
};

TEST_F(DatCheckGolden, TheReportIsTheOneCheckedIn)
{
    // Given the golden sources built over a directory of header lines
    const fs::path golden = TALIVER_GOLDEN_DIR;
    const fs::path dat = dir_ / "dat";
    WriteDat(dat, {});
    std::ostringstream built;
    std::ostringstream buildErrors;
    ASSERT_EQ(DatTool::Build(golden / "src", dat, built, buildErrors), DatTool::kClean)
        << buildErrors.str();

    // the report of check, its folder written "dat"
    std::ostringstream out;
    std::ostringstream err;
    const int code = DatTool::Check(dat, out, err);
    const std::string report = Replaced(out.str(), dat.string(), "dat");

    // is the checked-in one.
    const fs::path expected = golden / "check.txt";
    const char* update = std::getenv("TALIVER_UPDATE_GOLDEN");
    if (update != nullptr && std::string(update) == "1") {
        std::ofstream(expected, std::ios::binary | std::ios::trunc) << report;
    }
    EXPECT_EQ(code, DatTool::kProblems);
    EXPECT_EQ(err.str(), "");
    EXPECT_EQ(report, StrTool::ReadFileBytes(expected.string()))
        << "run with TALIVER_UPDATE_GOLDEN=1 to write " << expected
        << " anew, and look at its diff";
}

} // namespace
