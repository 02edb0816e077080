// The engine against GNU diff: on files of distinct lines the common lines
// are unique, so the lines outside identical rows must be exactly those diff
// reports as removed and added.

#include "compare_test_support.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdio>
#include <algorithm>
#include <fstream>
#include <numeric>
#include <random>

namespace {

using Lines = std::vector<std::string>;

// Both lists run upwards, since diff reports its hunks from the top of the files down, so they can
// be compared element by element with the engine's lists.
struct DiffResult {
    std::vector<int64_t> removed;  // 0-based left lines
    std::vector<int64_t> added;    // 0-based right lines
    bool ok = false;
};

void WriteFile(const std::string& path, const Lines& lines)
{
    std::ofstream out(path, std::ios::binary);
    for (const std::string& l : lines)
        out << l;
}

// Writes both sides to a temporary folder and reads the hunk headers of diff's normal output. The
// lines carry their own line ends and go out in binary mode, so diff sees them byte for byte.
DiffResult RunDiff(const Lines& left, const Lines& right, const std::string& options = std::string())
{
    DiffResult result;
    QTemporaryDir dir;
    if (!dir.isValid())
        return result;
    const std::string a = dir.filePath("left").toStdString();
    const std::string b = dir.filePath("right").toStdString();
    WriteFile(a, left);
    WriteFile(b, right);
    FILE* pipe = popen(("diff " + options + " '" + a + "' '" + b + "'").c_str(), "r");
    if (!pipe)
        return result;
    char buf[4096];
    while (fgets(buf, sizeof buf, pipe)) {
        // Hunk headers: L1[,L2]{a,c,d}R1[,R2]; the text lines start with
        // "<", ">" or "-".
        long long l1, l2, r1, r2;
        char op;
        const char* p = buf;
        auto Range = [&p](long long& from, long long& to) {
            int n = 0;
            if (std::sscanf(p, "%lld%n", &from, &n) != 1)
                return false;
            p += n;
            to = from;
            if (*p == ',') {
                if (std::sscanf(p + 1, "%lld%n", &to, &n) != 1)
                    return false;
                p += 1 + n;
            }
            return true;
        };
        if (!Range(l1, l2) || (*p != 'a' && *p != 'c' && *p != 'd'))
            continue;
        op = *p++;
        if (!Range(r1, r2))
            continue;
        // For "a" the left number is only the line after which the text goes in, and for "d" the
        // right number is likewise a position, so neither is a changed line.
        if (op != 'a')
            for (long long k = l1; k <= l2; ++k)
                result.removed.push_back(k - 1);
        if (op != 'd')
            for (long long k = r1; k <= r2; ++k)
                result.added.push_back(k - 1);
    }
    // diff exits with 1 when the files differ, which is the usual case here, so only a failed
    // pclose counts as an error.
    result.ok = pclose(pipe) != -1;
    return result;
}

// Applies edits to a file of distinct lines: every inserted line is new.
// Each edit replaces fewer than nMaxSpan lines by fewer than nMaxSpan new
// ones and keeps at least one line between itself and the next edit.
Lines Edit(const Lines& base, std::mt19937& rng, int nEdits, int nMaxSpan)
{
    Lines out;
    std::uniform_int_distribution<int> span(0, nMaxSpan - 1);
    std::uniform_int_distribution<size_t> where(0, base.size() - 1);
    std::vector<size_t> sites;
    for (int k = 0; k < nEdits; ++k)
        sites.push_back(where(rng));
    std::sort(sites.begin(), sites.end());
    size_t at = 0;
    int nNew = 0;
    for (size_t site : sites) {
        // A site inside the span just handled, or on its kept line, is dropped, so fewer than
        // nEdits edits may be made.
        if (site < at)
            continue;
        out.insert(out.end(), base.begin() + at, base.begin() + site);
        int nRemove = span(rng);
        int nInsert = span(rng);
        if (nRemove == 0 && nInsert == 0)
            nInsert = 1;
        nRemove = std::min<int>(nRemove, int(base.size() - site));
        // The running number keeps the new lines apart from each other, and the word in front
        // keeps them apart from those of DistinctLines.
        for (int k = 0; k < nInsert; ++k)
            out.push_back("new " + std::to_string(nNew++) + " " + std::to_string(rng()) + "\n");
        at = site + nRemove;
        if (at < base.size())
            out.push_back(base[at++]);  // the kept line that ends this difference
    }
    out.insert(out.end(), base.begin() + std::min(at, base.size()), base.end());
    return out;
}

Lines DistinctLines(int n, std::mt19937& rng)
{
    Lines lines;
    for (int k = 0; k < n; ++k)
        lines.push_back("line " + std::to_string(k) + " " + std::to_string(rng() % 100000) + "\n");
    return lines;
}

void ExpectSameAsDiff(const Lines& l, const Lines& r, const std::string& what,
                      const std::string& options = std::string())
{
    CByteLineSource left(l);
    CByteLineSource right(r);
    CCmpEngine engine;
    const int64_t nIdentical = RunCompare(engine, left, right);
    const DiffResult diff = RunDiff(l, r, options);
    ASSERT_TRUE(diff.ok) << what;
    // Left lines that diff does not remove are the common ones, so their number must equal the
    // engine's identical rows. The two lists below then pin down which lines differ, 1 asking for
    // the left side and 0 for the right.
    EXPECT_EQ(nIdentical, int64_t(l.size() - diff.removed.size())) << what << ": common lines";
    EXPECT_TRUE(EveryLineOnce(engine.m_LineIndex, left.GetViewLineCount(), right.GetViewLineCount())) << what;
    EXPECT_EQ(DifferentLines(engine.m_LineIndex, 1), diff.removed) << what;
    EXPECT_EQ(DifferentLines(engine.m_LineIndex, 0), diff.added) << what;
}

TEST(CompareOracle, ScatteredDifferencesShorterThanThePrefetchCountMatchDiff)
{
    // Windows of 120 lines over files of 3,000.
    CompareSettingsGuard settings(40, 3);
    std::mt19937 rng(20240611);
    for (int round = 0; round < 4; ++round) {
        const Lines base = DistinctLines(3000, rng);
        // The rounds make up to 10, 50, 90 and 130 edits of at most 39 lines on either side, below
        // the 40 given to the settings.
        const Lines edited = Edit(base, rng, 10 + round * 40, 40);
        ExpectSameAsDiff(base, edited, "round " + std::to_string(round));
        ExpectSameAsDiff(edited, base, "swapped round " + std::to_string(round));
    }
}

TEST(CompareOracle, ShortDigestsKeepTheCommonLinesOfDiffMinimal)
{
    // 4-byte digests of every line; windows of 120 lines over 1,500.
    CompareSettingsGuard settings(40, 3, 1, 4);
    const auto twins = DigestPrefixTwins(24);
    std::mt19937 rng(4242);
    for (int round = 0; round < 4; ++round) {
        Lines base = DistinctLines(1500, rng);
        std::vector<size_t> where(base.size());
        std::iota(where.begin(), where.end(), 0);
        // Shuffled positions are distinct, so no twin overwrites another.
        std::shuffle(where.begin(), where.end(), rng);
        for (size_t k = 0; k < twins.size(); ++k)
            base[where[k]] = twins[k].first;
        Lines edited = Edit(base, rng, 10 + round * 10, 20);
        // Every other kept twin turns into its partner (a changed line);
        // the others get their partner just before them, a false occurrence
        // ahead of the true one.
        for (size_t k = 0; k < twins.size(); ++k) {
            auto it = std::find(edited.begin(), edited.end(), twins[k].first);
            // Edit may have removed this twin.
            if (it == edited.end())
                continue;
            if (k % 2)
                *it = twins[k].second;
            else
                edited.insert(it, twins[k].second);
        }
        // Without --minimal diff may settle for more changes than needed, and its count of common
        // lines would be no yardstick.
        ExpectSameAsDiff(base, edited, "round " + std::to_string(round), "--minimal");
        ExpectSameAsDiff(edited, base, "swapped round " + std::to_string(round), "--minimal");
    }
}

TEST(CompareOracle, OneDifferenceLongerThanAWindowLinesUpAgain)
{
    CompareSettingsGuard settings(40, 3);  // windows of 120 lines
    std::mt19937 rng(7);
    const Lines base = DistinctLines(2000, rng);
    auto Block = [&](const char* tag, int n) {
        Lines b;
        for (int k = 0; k < n; ++k)
            b.push_back(std::string(tag) + " " + std::to_string(k) + "\n");
        return b;
    };
    struct Case {
        const char* name;
        int removed;
        int inserted;
    };
    const Case cases[] = {
        {"inserted block", 0, 380},
        {"removed block", 300, 0},
        {"replaced block of the same length", 400, 400},
        {"replaced block of other lengths", 250, 500},
        {"replaced block running to the end", 1200, 900},
    };
    for (const Case& c : cases) {
        Lines edited(base.begin(), base.begin() + 500);
        const Lines block = Block("block", c.inserted);
        edited.insert(edited.end(), block.begin(), block.end());
        edited.insert(edited.end(), base.begin() + 500 + c.removed, base.end());
        ExpectSameAsDiff(base, edited, c.name);
        ExpectSameAsDiff(edited, base, std::string("swapped ") + c.name);
    }
}

// Seven short lines repeated over and over allow many alignments, so diff is no measure here.
// Checked instead are that each line has its row, that a fair number of rows is identical and that
// the two lines of such a row have equal keys.
TEST(CompareOracle, RepeatedLinesStillGiveOneRowPerLineAndEqualIdenticalRows)
{
    CompareSettingsGuard settings(30, 2);
    std::mt19937 rng(99);
    const char* const alphabet[] = {"\n", "{\n", "}\n", "x = 1;\n", "return;\n", "  \n", "X = 1;\n"};
    std::uniform_int_distribution<int> pick(0, 6);
    for (int round = 0; round < 8; ++round) {
        Lines l, r;
        for (int k = 0; k < 700; ++k)
            l.push_back(alphabet[pick(rng)]);
        for (int k = 0; k < 650 + round * 20; ++k)
            r.push_back(alphabet[pick(rng)]);
        // Odd rounds ignore case and blanks at both ends, so that "x = 1;" and "X = 1;" may share
        // an identical row.
        const uint32_t flags = round % 2 ? CMP_IGNORE_CASE | CMP_IGNORE_LEADING | CMP_IGNORE_TRAILING : 0;
        CByteLineSource left(l);
        CByteLineSource right(r);
        CCmpEngine engine;
        const int64_t nIdentical = RunCompare(engine, left, right, flags);
        const CCmpLineIndex& index = engine.m_LineIndex;
        ASSERT_TRUE(EveryLineOnce(index, 700, int64_t(r.size()))) << round;
        EXPECT_GT(nIdentical, 200) << round;
        struCmpKeyBuffers kl, kr;
        for (int64_t row = 0; row < index.GetRowCount(); ++row) {
            const int64_t a = index.GetLineOfRow(row, 1);
            const int64_t b = index.GetLineOfRow(row, 0);
            // A negative entry means that the row has no left line. It is sorted out before the
            // flag is tested, since a number such as -1 has all bits set, the flag included.
            if (a < 0 || !(a & CMP_ROW_IDENTICAL))
                continue;
            size_t na = 0, nb = 0;
            const char* pa = engine.BuildLineKey(&left, a & CMP_ROW_LINE_MASK, kl, 0, &na);
            const char* pb = engine.BuildLineKey(&right, b & CMP_ROW_LINE_MASK, kr, 0, &nb);
            ASSERT_EQ(std::string(pa, na), std::string(pb, nb)) << round << " row " << row;
        }
    }
}

}  // namespace
