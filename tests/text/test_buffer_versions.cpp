/*
 * Tests the buffer as a chain of pieces with a version history: edits, undo, redo, the discarding
 * of undone versions and what stays allocated. A test opens a version with PushVersion, edits
 * under the number it returns, and calls Recount after Undo or Redo before it reads length or
 * text. The randomized runs give the same edits to a plain string with an undo list and compare
 * the two after each step. Block, link and version counts are not tied to one buffer, so tests
 * that use them note a base value first and expect it again after Release.
 */
#include "text/dynamic_buffer.h"
#include "tests/support/message_recorder.h"
#include "tests/support/temp_file.h"

#include "platform/message_box.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <vector>

// A failed allocation must come back as null here, as it does without the
// sanitizer, so the out-of-memory path can be tested.
extern "C" const char* __asan_default_options()
{
    // AddressSanitizer calls this hook when the program starts and takes the returned string as
    // its default options.
    return "allocator_may_return_null=1";
}

struct DynamicBufferProbe {
    // Every piece and link reachable through any link of any version.
    static void Reachable(const CDynamicBuffer& b, int64_t& pieces, int64_t& links, int& maxVersion)
    {
        // A piece enters the set when it is first found, not when it is visited, so one that
        // several links lead to is queued and counted once.
        std::set<const struNodeBlock*> seen{b.m_pFirstBlock};
        std::vector<const struNodeBlock*> todo{b.m_pFirstBlock};
        pieces = links = 0;
        maxVersion = 0;
        while (!todo.empty()) {
            const struNodeBlock* p = todo.back();
            todo.pop_back();
            ++pieces;
            maxVersion = std::max(maxVersion, p->m_nVersion);
            // m_pLink need not be the newest link, so this goes up to the newest and counts from
            // there down; starting in the middle would lose the newer ones. A piece must have at
            // least one link.
            const struNodeLink* l = p->m_pLink;
            while (l->m_pNewer)
                l = l->m_pNewer;
            for (; l; l = l->m_pOlder) {
                ++links;
                maxVersion = std::max(maxVersion, l->m_nVersion);
                if (l->m_pNext && seen.insert(l->m_pNext).second)
                    todo.push_back(l->m_pNext);
            }
        }
        // The view block is not reached through the chain, so it is added by hand together with
        // one link. RunModel compares these totals with the allocated counts, which would not
        // agree otherwise.
        if (b.m_pViewBlock) {
            ++pieces;
            ++links;
        }
    }
};

namespace {


// A short read comes back as a marker text, so that the caller's comparison fails with a readable
// reason. An empty buffer is answered without a call to ReadData.
std::string ReadAll(CDynamicBuffer& b)
{
    std::string out(static_cast<size_t>(b.GetTotalLength()), '\0');
    if (!out.empty() &&
        b.ReadData(0, out.data(), static_cast<int64_t>(out.size())) != b.GetTotalLength())
        return "<short read>";
    return out;
}

std::string RandomBytes(std::mt19937& rng, size_t n)
{
    std::string s(n, '\0');
    for (auto& c : s)
        c = static_cast<char>('a' + rng() % 26);
    return s;
}

// ---------------------------------------------------------------------------

TEST(BufferVersions, UndoRedoAtTheLimitsChangeNothing)
{
    CDynamicBuffer b;
    b.Recount();
    // The value 99 lets the checks notice a refused Undo or Redo that leaves f as it was instead
    // of setting it to 0.
    uint32_t f = 99;
    EXPECT_EQ(b.Undo(f), 0);
    EXPECT_EQ(f, 0u);
    f = 99;
    EXPECT_EQ(b.Redo(f), 0);
    EXPECT_EQ(f, 0u);

    int v = b.PushVersion(0, 0);
    EXPECT_EQ(v, 1);
    ASSERT_EQ(b.InsertData(v, 0, "abc", 3), 1);
    EXPECT_EQ(b.GetHighestVersion(), 1);
    // Version 1 is both the current and the highest one here, so there is nothing to redo and the
    // version number must stay.
    EXPECT_EQ(b.Redo(f), 0);
    EXPECT_EQ(b.GetCurrentVersion(), 1);

    ASSERT_EQ(b.Undo(f), 1);
    b.Recount();
    EXPECT_EQ(b.GetTotalLength(), 0);
    EXPECT_EQ(ReadAll(b), "");
    ASSERT_EQ(b.Redo(f), 1);
    b.Recount();
    EXPECT_EQ(ReadAll(b), "abc");
    b.Release();
}

// A piece that got links in several versions and is then split: the right
// half carries all of them, so undo and redo of each version must reach it.
TEST(BufferVersions, UndoAndRedoReachThePiecesOfALaterSplit)
{
    struct Edit {
        int64_t at;
        const char* insert;  // null: delete `count` bytes
        int64_t count;
    };
    struct Case {
        const char* name;
        std::vector<Edit> versions;  // one edit a version
        std::vector<std::string> texts;  // after each version
    };
    // In the first case "AAAA" gets a new follower in versions 2 and 3, as both inserts go in
    // right behind it, and version 4 then splits it at 2. Once version 4 is undone, the second
    // half has to lead to "C", and once version 3 is undone, to "B".
    const Case cases[] = {
        {"inserts at the piece's end, then inside it",
         {{0, "AAAA", 4}, {4, "B", 1}, {4, "C", 1}, {2, "D", 1}},
         {"AAAA", "AAAAB", "AAAACB", "AADAACB"}},
        {"insert and delete at the end, then a delete inside",
         {{0, "AAAA", 4}, {4, "B", 1}, {4, nullptr, 1}, {1, nullptr, 1}},
         {"AAAA", "AAAAB", "AAAA", "AAA"}},
        {"two splits of the same piece",
         {{0, "abcdef", 6}, {6, "X", 1}, {6, "Y", 1}, {3, "Z", 1}, {1, "W", 1}},
         {"abcdef", "abcdefX", "abcdefYX", "abcZdefYX", "aWbcZdefYX"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDynamicBuffer b;
        b.Recount();
        for (const Edit& e : c.versions) {
            const int v = b.PushVersion(0, 0);
            if (e.insert)
                ASSERT_EQ(b.InsertData(v, e.at, e.insert, e.count), 1);
            else
                ASSERT_EQ(b.DeleteRange(v, e.at, e.at + e.count), 1);
        }
        // Reads on past the length, so bytes the chain still holds beyond
        // it show up.
        const auto chain = [&b] {
            std::string out(static_cast<size_t>(b.GetTotalLength()) + 16, '\0');
            const int64_t n = b.ReadData(0, out.data(), static_cast<int64_t>(out.size()));
            // A negative result counts as no bytes; turned into a size it would be a huge number.
            out.resize(static_cast<size_t>(std::max<int64_t>(n, 0)));
            return out;
        };
        uint32_t f;
        // The decrement sits in the condition, so k runs from the last text down to 0. Each text
        // is compared before the undo that leaves it, and after the last undo the chain has to be
        // empty.
        for (size_t k = c.texts.size(); k-- > 0;) {
            ASSERT_EQ(chain(), c.texts[k]) << "version " << k + 1;
            ASSERT_EQ(b.Undo(f), 1);
            b.Recount();
        }
        EXPECT_EQ(chain(), "");
        for (size_t k = 0; k < c.texts.size(); ++k) {
            ASSERT_EQ(b.Redo(f), 1);
            b.Recount();
            ASSERT_EQ(chain(), c.texts[k]) << "version " << k + 1;
        }
        b.Release();
    }
}

TEST(BufferVersions, NewEditAfterUndoDiscardsRedo)
{
    CDynamicBuffer b;
    b.Recount();
    uint32_t f;
    int v = b.PushVersion(0, 0);
    b.InsertData(v, 0, "one", 3);
    v = b.PushVersion(0, 0);
    b.InsertData(v, 3, "two", 3);
    ASSERT_EQ(b.Undo(f), 1);
    ASSERT_EQ(b.Undo(f), 1);
    b.Recount();
    // After two undos the current version is 0, so the new version gets number 1 again and takes
    // the place of the old one. A highest version of 1 then shows that the second version is gone
    // as well.
    v = b.PushVersion(0, 0);
    EXPECT_EQ(v, 1);
    b.InsertData(v, 0, "new", 3);
    EXPECT_EQ(b.GetHighestVersion(), 1);
    EXPECT_EQ(b.Redo(f), 0);
    EXPECT_EQ(ReadAll(b), "new");
    ASSERT_EQ(b.Undo(f), 1);
    b.Recount();
    EXPECT_EQ(ReadAll(b), "");
    b.Release();
}

TEST(BufferVersions, EditEdgeCases)
{
    struct Case {
        const char* name;
        bool insert;
        int64_t from, to;  // insert: offset in from
        const char* data;
        int result;
        const char* text;
    };
    // The results differ by kind: inserting nothing counts as done and returns 1, whereas a delete
    // that finds no bytes to remove returns 0. An insert offset or a delete end past the text is
    // cut to its length, but a negative delete start is refused.
    const Case cases[] = {
        {"insert at start", true, 0, 0, "XY", 1, "XY0123456789"},
        {"insert inside", true, 4, 0, "XY", 1, "0123XY456789"},
        {"insert at end", true, 10, 0, "XY", 1, "0123456789XY"},
        {"insert beyond end appends", true, 50, 0, "XY", 1, "0123456789XY"},
        {"insert nothing", true, 3, 0, "", 1, "0123456789"},
        {"insert null", true, 3, 0, nullptr, 1, "0123456789"},
        {"delete inside", false, 2, 5, nullptr, 1, "0156789"},
        {"delete to beyond end is cut", false, 7, 99, nullptr, 1, "0123456"},
        {"delete all", false, 0, 10, nullptr, 1, ""},
        {"delete empty range", false, 4, 4, nullptr, 0, "0123456789"},
        {"delete inverted range", false, 6, 2, nullptr, 0, "0123456789"},
        {"delete from the end", false, 10, 12, nullptr, 0, "0123456789"},
        {"delete negative start", false, -1, 3, nullptr, 0, "0123456789"},
    };
    // The same edits over a file piece and over memory pieces.
    for (int source = 0; source < 2; ++source) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (source ? " (memory)" : " (file)"));
            TempFile file("0123456789");
            CDynamicBuffer b;
            if (source == 0) {
                ASSERT_EQ(b.AttachFile(file.m_fd), 1);
                b.Recount();
            } else {
                b.Recount();
                const int v0 = b.PushVersion(0, 0);
                // The halves go in at the front in reverse order, which gives the same ten bytes
                // with a piece border at 5, just where "delete inside" ends.
                b.InsertData(v0, 0, "56789", 5);
                b.InsertData(v0, 0, "01234", 5);
            }
            // This is 0 over the file and 1 over memory, because the memory text was itself
            // inserted under a version.
            const int before = b.GetCurrentVersion();
            const int v = b.PushVersion(0, 0);
            const int r = c.insert ? b.InsertData(v, c.from, c.data, c.data ? std::strlen(c.data) : 0)
                                   : b.DeleteRange(v, c.from, c.to);
            EXPECT_EQ(r, c.result);
            // The text is compared both before and after the recount, since an edit has to keep
            // the length right by itself.
            EXPECT_EQ(ReadAll(b), c.text);
            b.Recount();
            EXPECT_EQ(ReadAll(b), c.text);
            // Undo shows the unchanged bytes; splits changed no version.
            uint32_t f;
            // The undo has to succeed even where the edit was refused, because PushVersion alone
            // already moved on to a new version.
            ASSERT_EQ(b.Undo(f), 1);
            b.Recount();
            EXPECT_EQ(b.GetCurrentVersion(), before);
            EXPECT_EQ(ReadAll(b), "0123456789");
            b.Release();
        }
    }
}

TEST(BufferVersions, SplitOfAFilePieceGivesTwoFilePieces)
{
    TempFile file("abcdefghij");
    CDynamicBuffer b;
    ASSERT_EQ(b.AttachFile(file.m_fd), 1);
    b.Recount();
    const int v = b.PushVersion(0, 0);
    ASSERT_EQ(b.InsertData(v, 4, "--", 2), 1);
    struNodeBlock* p = b.SplitAt(4);  // the piece ending at 4 is the file's first part
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->m_nFlags & nIS_FILE_MAPPING_BLOCK);
    EXPECT_EQ(p->m_nLength, 4);
    // SplitAt gives the piece that ends at the offset, so the total length yields the last one.
    // That piece stands at 6 in the text but at 4 in the file, as the two inserted bytes do not
    // count there.
    struNodeBlock* rest = b.SplitAt(b.GetTotalLength());
    EXPECT_TRUE(rest->m_nFlags & nIS_FILE_MAPPING_BLOCK);
    EXPECT_FALSE(rest->m_nFlags & nIS_MALLOCED_BLOCK);
    EXPECT_EQ(rest->m_nFileOffset, 4);
    EXPECT_EQ(ReadAll(b), "abcd--efghij");
    b.Release();
}

TEST(BufferVersions, ChangedRegionAndFormatFollowUndoAndRedo)
{
    CDynamicBuffer b;
    b.Recount();
    b.SetVersionFormat(0x100);
    for (int i = 1; i <= 3; ++i) {
        const int v = b.PushVersion(0, 0);
        ASSERT_EQ(v, i);
        b.InsertData(v, 0, "x", 1);
        // Version i gets the region 10 * i and 20 * i and the format 0x100 + i, so a value read
        // back tells which version it came from.
        b.SetChangedRegion(10 * i, 20 * i);
        b.SetVersionFormat(0x100 + i);
    }
    uint64_t head, tail;
    uint32_t f;
    ASSERT_EQ(b.Undo(f), 1);  // to 2: the change 2 -> 3 was undone
    // Undo reports the format of the version it arrives at, while the changed region read next
    // belongs to the version it left: format of 2, region of 3.
    EXPECT_EQ(f, 0x102u);
    b.GetChangedRegion(head, tail);
    EXPECT_EQ(head, 30u);
    EXPECT_EQ(tail, 60u);
    ASSERT_EQ(b.Undo(f), 1);
    ASSERT_EQ(b.Undo(f), 1);
    EXPECT_EQ(f, 0x100u);
    b.GetChangedRegion(head, tail);  // before redo: the change about to be redone
    EXPECT_EQ(head, 10u);
    EXPECT_EQ(tail, 20u);
    ASSERT_EQ(b.Redo(f), 1);
    EXPECT_EQ(f, 0x101u);

    // A version opened without change: undo steps over it, redo cannot reach it.
    b.Recount();
    const int v = b.PushVersion(0, 0);
    // The new version takes number 2 and the old 2 and 3 are gone, but the highest version is 1
    // because no edit was made under the new one.
    EXPECT_EQ(v, 2);
    EXPECT_EQ(b.GetHighestVersion(), 1);
    EXPECT_EQ(b.Redo(f), 0);
    ASSERT_EQ(b.Undo(f), 1);
    EXPECT_EQ(b.GetCurrentVersion(), 1);
    b.Recount();
    EXPECT_EQ(ReadAll(b), "x");

    // A highest version raised past the records stops at the last record.
    b.SetHighestVersion(50);
    // The bound of 100 ends the loop should Redo go on succeeding; fewer than 50 successes show
    // that the raised number alone does not create versions.
    int redone = 0;
    while (redone < 100 && b.Redo(f))
        ++redone;
    EXPECT_LT(redone, 50);
    b.Recount();
    EXPECT_EQ(ReadAll(b), "x");
    b.Release();
}

TEST(BufferVersions, FailedAllocationLeavesTheTextAsItWas)
{
    MessageRecorder messages;
    CDynamicBuffer b;
    b.Recount();
    int v = b.PushVersion(0, 0);
    ASSERT_EQ(b.InsertData(v, 0, "keep", 4), 1);
    v = b.PushVersion(0, 0);
    // One byte is enough, because the request for 2 to the power of 50 bytes has to fail before
    // anything is copied from here.
    static const char dummy[1] = {0};
    EXPECT_EQ(b.InsertData(v, 2, dummy, int64_t(1) << 50), 0);
    EXPECT_FALSE(messages.texts.isEmpty());
    EXPECT_EQ(ReadAll(b), "keep");
    // The block form reports the same failure with null and must leave the text alone too.
    EXPECT_EQ(b.InsertBlock(v, 2, uint64_t(1) << 50), nullptr);
    b.Recount();
    EXPECT_EQ(ReadAll(b), "keep");
    b.Release();
}

// More pieces than the collector's work array first holds: it must grow
// while discovering them and still free exactly the discarded versions.
TEST(BufferVersions, CollectorFreesDiscardedPiecesBeyondItsFirstCapacity)
{
    const DynamicBufferCounts base = GetDynamicBufferCounts();
    const int kPerVersion = 6000;
    std::string kept;
    {
        CDynamicBuffer b;
        b.Recount();
        for (int version = 1; version <= 2; ++version) {
            const int v = b.PushVersion(0, 0);
            for (int i = 0; i < kPerVersion; ++i) {
                const char c = static_cast<char>('a' + (i + version) % 26);
                // Single bytes appended one at a time stay separate pieces, so each version adds
                // 6000 of them.
                ASSERT_EQ(b.InsertData(v, b.GetTotalLength(), &c, 1), 1);
                if (version == 1)
                    kept += c;
            }
        }
        uint32_t f;
        ASSERT_EQ(b.Undo(f), 1);
        b.Recount();
        const int v = b.PushVersion(0, 0);  // discards version 2
        // Version 1: the first piece and one piece per insert, each with its
        // own link, plus the link of every insert.
        EXPECT_EQ(GetDynamicBufferCounts().m_nBlocks - base.m_nBlocks, 1 + kPerVersion);
        EXPECT_EQ(GetDynamicBufferCounts().m_nLinks - base.m_nLinks, 1 + 2 * kPerVersion);
        ASSERT_EQ(b.InsertData(v, 0, "#", 1), 1);
        EXPECT_EQ(ReadAll(b), "#" + kept);
        // Undoing the insert shows that the collection left the text of version 1 whole.
        ASSERT_EQ(b.Undo(f), 1);
        b.Recount();
        EXPECT_EQ(ReadAll(b), kept);
        b.Release();
    }
    EXPECT_EQ(GetDynamicBufferCounts().m_nBlocks, base.m_nBlocks);
    EXPECT_EQ(GetDynamicBufferCounts().m_nLinks, base.m_nLinks);
    EXPECT_EQ(GetDynamicBufferCounts().m_nVersions, base.m_nVersions);
}

// ---------------------------------------------------------------------------
// Randomized model test: the buffer against a plain string with an undo list.

struct ModelEdit {
    bool insert;
    int64_t pos;
    // Removed bytes are kept as well, so that an edit can be taken back without storing whole
    // texts.
    std::string data;  // inserted or removed bytes
};

// Version k is the starting text with the first k lists of edits applied, and m_current is the k
// that m_text stands at. m_formats has one entry more than m_versions, because version 0 has a
// format too; RunModel hands that one to the buffer before the first step.
class Model {
public:
    explicit Model(std::string text) : m_text(std::move(text)) { m_formats.push_back(7); }

    void Apply(const std::vector<ModelEdit>& edits)
    {
        for (const ModelEdit& e : edits) {
            if (e.insert)
                m_text.insert(static_cast<size_t>(e.pos), e.data);
            else
                m_text.erase(static_cast<size_t>(e.pos), e.data.size());
        }
    }
    // Goes backward, since a position holds only for the text that the earlier edits left. After
    // inserting "ab" at 0 and removing "b" at 1, this first puts "b" back at 1 and then erases two
    // bytes at 0.
    void Revert(const std::vector<ModelEdit>& edits)
    {
        for (auto it = edits.rbegin(); it != edits.rend(); ++it) {
            if (it->insert)
                m_text.erase(static_cast<size_t>(it->pos), it->data.size());
            else
                m_text.insert(static_cast<size_t>(it->pos), it->data);
        }
    }

    std::string m_text;
    std::vector<std::vector<ModelEdit>> m_versions;  // edits of version k+1
    std::vector<uint32_t> m_formats;                 // format of version k
    size_t m_current = 0;
};

// Compares the whole text when `full` is set, and otherwise six windows of up to 3000 bytes: one
// around the last edit, one at the start, one across the end and three at random places.
void CheckText(CDynamicBuffer& b, const Model& m, std::mt19937& rng, bool full, int64_t near)
{
    ASSERT_EQ(b.GetTotalLength(), static_cast<int64_t>(m.m_text.size()));
    if (full) {
        ASSERT_EQ(ReadAll(b), m.m_text);
        // The chain ends where the length says.
        char past[16];
        // Asks for 16 bytes from the last one on and must get exactly 1. With an empty text the
        // offset is -1 and the result has to be 0.
        ASSERT_EQ(b.ReadData(b.GetTotalLength() - 1, past, sizeof past), m.m_text.empty() ? 0 : 1);
        return;
    }
    const int64_t total = b.GetTotalLength();
    std::vector<int64_t> probes = {near - 100, 0, total - 1500};
    for (int i = 0; i < 3; ++i)
        probes.push_back(total ? static_cast<int64_t>(rng() % total) : 0);
    for (int64_t at : probes) {
        // A probe can fall outside the text, as near - 100 does for an edit at 20, and is moved to
        // the nearest byte. In an empty text it becomes 0, where the read has to give 0 bytes.
        at = std::clamp<int64_t>(at, 0, std::max<int64_t>(total - 1, 0));
        std::string buf(3000, '\0');
        const int64_t n = b.ReadData(at, buf.data(), 3000);
        const int64_t want = std::min<int64_t>(3000, total - at);
        ASSERT_EQ(n, want) << "at " << at;
        if (n > 0) {
            ASSERT_EQ(buf.substr(0, static_cast<size_t>(n)),
                      m.m_text.substr(static_cast<size_t>(at), static_cast<size_t>(n)))
                << "at " << at;
        }
    }
}

// Does each step on buffer and model alike: about 55 in 100 open a version and edit, 25 undo and
// 20 redo. Both must start at version 0 with the same text. baseBlocks and baseLinks are the
// counts from before the buffer existed, so that the difference to them is this buffer's share.
void RunModel(CDynamicBuffer& b, Model& m, std::mt19937& rng, int steps, int fullEvery,
              int64_t maxBigChunk, int64_t baseBlocks, int64_t baseLinks)
{
    b.SetVersionFormat(m.m_formats[0]);
    int collections = 0;
    for (int step = 0; step < steps; ++step) {
        SCOPED_TRACE(step);
        const int kind = static_cast<int>(rng() % 100);
        int64_t near = 0;
        uint32_t f = 0;
        if (kind < 55) {
            // Has to be read before PushVersion, which discards the undone versions and so changes
            // the answer.
            const bool collects = b.GetCurrentVersion() < b.GetHighestVersion();
            const int v = b.PushVersion(0, 0);
            ASSERT_EQ(v, static_cast<int>(m.m_current) + 1);
            if (collects) {
                // Nothing above the version the edit started from survives,
                // and nothing is kept that no link reaches.
                ++collections;
                int64_t pieces, links;
                int maxVersion;
                DynamicBufferProbe::Reachable(b, pieces, links, maxVersion);
                // The new version holds no edit yet, so a piece or link numbered v or higher could
                // only be left from a discarded version.
                EXPECT_LT(maxVersion, v);
                const DynamicBufferCounts c = GetDynamicBufferCounts();
                ASSERT_EQ(c.m_nBlocks - baseBlocks, pieces);
                ASSERT_EQ(c.m_nLinks - baseLinks, links);
            }
            // Drops the undone versions from the model: at version 2 of 5, the edits of versions 1
            // and 2 stay, and the formats 0 to 2.
            m.m_versions.resize(m.m_current);
            m.m_formats.resize(m.m_current + 1);
            std::vector<ModelEdit> edits;
            const int count = 1 + static_cast<int>(rng() % 3);
            for (int e = 0; e < count; ++e) {
                const int64_t len = static_cast<int64_t>(m.m_text.size());
                if (rng() % 6 == 0) {
                    // A block edit: replacements in text order, the old text
                    // between them short (copied) or long (pointed at).
                    std::vector<CDynamicBuffer::struReplacement> list;
                    std::vector<std::string> bytes;
                    const int n = 1 + static_cast<int>(rng() % 40);
                    // The list stores pointers into these strings. Without the reserve a growing
                    // vector would move them, and as a short string usually keeps its bytes inside
                    // the object, the pointers would go stale.
                    bytes.reserve(static_cast<size_t>(n));
                    int64_t at = len ? static_cast<int64_t>(rng() % len) : 0;
                    for (int k = 0; k < n && at <= len; ++k) {
                        // A range ends at or after its start, and the next one starts at or after
                        // that end, so the ranges are in order and do not overlap. A range can be
                        // empty and its new bytes can be none, which makes an entry that changes
                        // nothing.
                        const int64_t to = std::min(len, at + static_cast<int64_t>(rng() % 8));
                        bytes.push_back(RandomBytes(rng, rng() % 4));
                        list.push_back({at, to, bytes.back().data(), static_cast<int64_t>(bytes.back().size())});
                        at = to + static_cast<int64_t>(rng() % 3 == 0 ? rng() % 300 : rng() % 70);
                    }
                    ASSERT_EQ(b.ReplaceRanges(v, list), 1);
                    // The same from the last one up, so each keeps its offsets.
                    for (auto it = list.rbegin(); it != list.rend(); ++it) {
                        // A replacement is recorded as a removal followed by an insert at the same
                        // offset. Split up like this, block edits and single edits share one undo
                        // list, and Revert can take both back.
                        if (it->m_nTo > it->m_nFrom) {
                            ModelEdit me{false, it->m_nFrom,
                                         m.m_text.substr(static_cast<size_t>(it->m_nFrom),
                                                         static_cast<size_t>(it->m_nTo - it->m_nFrom))};
                            m.Apply({me});
                            edits.push_back(me);
                        }
                        if (it->m_nBytes > 0) {
                            ModelEdit me{true, it->m_nFrom, std::string(it->m_pBytes, size_t(it->m_nBytes))};
                            m.Apply({me});
                            edits.push_back(me);
                        }
                    }
                    near = list.front().m_nFrom;
                } else if (rng() % 2) {
                    // The offset can lie up to 19 bytes past the end. The buffer then appends, and
                    // the model follows by cutting the offset to the length.
                    const int64_t at = static_cast<int64_t>(rng() % (len + 20));
                    // About one insert in ten is large, up to maxBigChunk bytes; the others have
                    // at most 40.
                    const size_t n = rng() % 10 == 0 ? 1 + rng() % maxBigChunk : 1 + rng() % 40;
                    std::string data = RandomBytes(rng, n);
                    ASSERT_EQ(b.InsertData(v, at, data.data(), static_cast<int64_t>(n)), 1);
                    ModelEdit me{true, std::min(at, len), data};
                    m.Apply({me});
                    edits.push_back(me);
                    near = at;
                } else {
                    const int64_t from = len ? static_cast<int64_t>(rng() % len) : 0;
                    const int64_t span =
                        rng() % 8 == 0 ? static_cast<int64_t>(rng() % (maxBigChunk * 4)) : static_cast<int64_t>(rng() % 60);
                    const int64_t to = from + span;
                    const int r = b.DeleteRange(v, from, to);
                    const int64_t cut = std::min(to, len);
                    // A span of 0 or an empty text leaves nothing to remove, which DeleteRange has
                    // to report as 0.
                    ASSERT_EQ(r, from < cut ? 1 : 0);
                    if (r) {
                        // The bytes are copied out of the model before Apply erases them, as a
                        // later undo needs them.
                        ModelEdit me{false, from, m.m_text.substr(static_cast<size_t>(from), static_cast<size_t>(cut - from))};
                        m.Apply({me});
                        edits.push_back(me);
                    }
                    near = from;
                }
            }
            // The list is stored even when it is empty, because the buffer's version number went
            // up and the model has to keep pace.
            m.m_versions.push_back(edits);
            m.m_current = static_cast<size_t>(v);
            const uint32_t fmt = static_cast<uint32_t>(rng());
            b.SetVersionFormat(fmt);
            m.m_formats.push_back(fmt);
            // Versions left without a change stay above the highest one.
            if (edits.empty()) {
                EXPECT_LT(b.GetHighestVersion(), v);
            }
        } else if (kind < 80) {
            const int r = b.Undo(f);
            if (m.m_current == 0) {
                ASSERT_EQ(r, 0);
            } else {
                ASSERT_EQ(r, 1);
                // The edits of version k sit at index k - 1. They are reverted first; then the
                // version steps down, and the format is compared for the version arrived at.
                m.Revert(m.m_versions[m.m_current - 1]);
                --m.m_current;
                ASSERT_EQ(f, m.m_formats[m.m_current]);
            }
            b.Recount();
        } else {
            const int r = b.Redo(f);
            // A version without a change on top of the others is in the model's list but above the
            // buffer's highest version, so redo has to refuse it.
            const bool can = m.m_current < m.m_versions.size() &&
                             static_cast<int>(m.m_current) < b.GetHighestVersion();
            ASSERT_EQ(r, can ? 1 : 0);
            if (r) {
                m.Apply(m.m_versions[m.m_current]);
                ++m.m_current;
                ASSERT_EQ(f, m.m_formats[m.m_current]);
            }
            b.Recount();
        }
        ASSERT_EQ(b.GetCurrentVersion(), static_cast<int>(m.m_current));
        CheckText(b, m, rng, step % fullEvery == 0, near);
        // A fatal assertion inside CheckText ends only that function, so the loop has to look for
        // it here.
        if (::testing::Test::HasFatalFailure())
            return;
    }
    // Makes sure that the run discarded versions often enough for the counts above to be a real
    // check.
    EXPECT_GT(collections, 10);
}

// Starts from an empty buffer, so the text consists of inserted bytes alone. The buffer is
// released and its scope closed before the counts are compared with the base.
TEST(BufferVersions, RandomEditsUndosAndRedosMatchAPlainStringModel)
{
    const DynamicBufferCounts base = GetDynamicBufferCounts();
    std::mt19937 rng(2024);
    {
        // Memory pieces only: many small pieces, full comparison every step.
        CDynamicBuffer b;
        b.Recount();
        Model m("");
        RunModel(b, m, rng, 4000, 1, 300, base.m_nBlocks, base.m_nLinks);
        b.Release();
    }
    EXPECT_EQ(GetDynamicBufferCounts().m_nBlocks, base.m_nBlocks);
    EXPECT_EQ(GetDynamicBufferCounts().m_nLinks, base.m_nLinks);
    EXPECT_EQ(GetDynamicBufferCounts().m_nVersions, base.m_nVersions);
}

TEST(BufferVersions, RandomEditsOverAFileAcrossOneMegabyteWindows)
{
    const DynamicBufferCounts base = GetDynamicBufferCounts();
    std::mt19937 rng(99);
    // Two full windows and part of a third, so that pieces of the file reach over window borders.
    std::string bytes(static_cast<size_t>(DYNAMIC_BUFFER_WINDOW_SIZE * 2 + 4321), '\0');
    // The letters repeat after 26 bytes, but each further thousand bytes shifts them by one, so a
    // read that is 26 bytes off still shows a difference around the next thousand.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>('A' + (i * 7 + i / 1000) % 26);
    TempFile file(bytes);
    {
        CDynamicBuffer b;
        ASSERT_EQ(b.AttachFile(file.m_fd), 1);
        b.Recount();
        Model m(bytes);
        // The whole text is compared in every hundredth step only; the steps between check windows
        // of it.
        RunModel(b, m, rng, 1500, 100, 20000, base.m_nBlocks, base.m_nLinks);
        b.Release();
    }
    EXPECT_EQ(GetDynamicBufferCounts().m_nBlocks, base.m_nBlocks);
    EXPECT_EQ(GetDynamicBufferCounts().m_nLinks, base.m_nLinks);
    EXPECT_EQ(GetDynamicBufferCounts().m_nVersions, base.m_nVersions);
}

// A column block over every row of a file read in place, as one
// ReplaceRanges: its pieces follow what it changes (short rows: a few runs
// of bytes; long rows: a record for the kept text and one for the new
// bytes of each row), undo and redo give the exact bytes, a second block
// over the first one's pieces too, and the release leaves nothing.
TEST(BufferVersions, BlockEditOfEveryRowCostsItsRowsAndUndoesToTheBytes)
{
    constexpr int kRows = 20000;
    const struct {
        const char* name;
        size_t rowLength;     // with the line end
        const char* typed;    // into columns 5 to 10; empty: deleted
        // For typed text in long rows this is 40004: two records for each of the 20000 rows and 4
        // to spare.
        int64_t maxPieces;    // the version's pieces, at most
    } cases[] = {
        {"short rows typed over", 17, "x", 4},
        {"short rows deleted", 17, "", 4},
        {"long rows typed over", 120, "xy", 2 * kRows + 4},
        {"long rows deleted", 120, "", kRows + 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DynamicBufferCounts base = GetDynamicBufferCounts();
        std::string bytes;
        for (int i = 0; i < kRows; ++i) {
            // The prefix takes 13 bytes, so a row of 17 gets 3 fill letters and a row of 120 gets
            // 106, each followed by the newline. Columns 5 to 10 are the first five digits of the
            // number.
            std::string row = "line " + std::to_string(1000000 + i) + " ";
            row += std::string(c.rowLength - 1 - row.size(), char('a' + i % 26)) + "\n";
            bytes += row;
        }
        TempFile file(bytes);
        CDynamicBuffer b;
        ASSERT_EQ(b.AttachFile(file.m_fd), 1);
        b.Recount();
        // Replaces columns [from, to) of every row by `with`.
        auto blockEdit = [&](const std::string& text, size_t from, size_t to, const std::string& with) {
            std::vector<CDynamicBuffer::struReplacement> list;
            std::string out;
            size_t at = 0;
            for (size_t row = 0; row < text.size();) {
                // The text has to end with a newline. Otherwise find gives npos, adding 1 wraps to
                // 0, and the loop would begin again at the first row.
                const size_t end = text.find('\n', row) + 1;
                // All entries point at the same bytes of `with`, which have to live until
                // ReplaceRanges returns.
                list.push_back({int64_t(row + from), int64_t(row + to), with.data(), int64_t(with.size())});
                // Builds the expected text alongside: what lies between the previous range and
                // this one, then the new bytes. The remainder behind the last range is added after
                // the loop.
                out += text.substr(at, row + from - at) + with;
                at = row + to;
                row = end;
            }
            out += text.substr(at);
            const int v = b.PushVersion(0, 0);
            EXPECT_EQ(b.ReplaceRanges(v, list), 1);
            return out;
        };
        const std::string once = blockEdit(bytes, 5, 10, c.typed);
        const DynamicBufferCounts afterOnce = GetDynamicBufferCounts();
        EXPECT_LE(afterOnce.m_nBlocks - base.m_nBlocks, c.maxPieces + 2);
        ASSERT_EQ(b.GetTotalLength(), int64_t(once.size()));
        // Comparing inside ASSERT_TRUE keeps a failure from printing both texts, which can be more
        // than two million bytes long.
        ASSERT_TRUE(ReadAll(b) == once);
        // The second block cuts into the first one's pieces.
        const std::string twice = blockEdit(once, 3, 7, "Q");
        ASSERT_TRUE(ReadAll(b) == twice);
        uint32_t f = 0;
        // Version 0 is the file as it was attached, so two undos lead through `once` back to
        // `bytes`.
        const std::string* const undone[] = {&once, &bytes};
        for (const std::string* want : undone) {
            ASSERT_EQ(b.Undo(f), 1);
            b.Recount();
            ASSERT_TRUE(ReadAll(b) == *want);
        }
        const std::string* const redone[] = {&once, &twice};
        for (const std::string* want : redone) {
            ASSERT_EQ(b.Redo(f), 1);
            b.Recount();
            ASSERT_TRUE(ReadAll(b) == *want);
        }
        // A new edit after an undo drops the second block's pieces.
        ASSERT_EQ(b.Undo(f), 1);
        b.Recount();
        const int v = b.PushVersion(0, 0);
        ASSERT_EQ(b.InsertData(v, 0, "#", 1), 1);
        // Measured against the count after the first block, so pieces of the second block that
        // stayed behind would go over this limit.
        EXPECT_LE(GetDynamicBufferCounts().m_nBlocks - afterOnce.m_nBlocks, 3) << "the insert's piece and the splits";
        ASSERT_TRUE(ReadAll(b) == "#" + once);
        b.Release();
        EXPECT_EQ(GetDynamicBufferCounts().m_nBlocks, base.m_nBlocks);
        EXPECT_EQ(GetDynamicBufferCounts().m_nLinks, base.m_nLinks);
        EXPECT_EQ(GetDynamicBufferCounts().m_nVersions, base.m_nVersions);
    }
}

}  // namespace

// Edits over many rows go from the last row to the first and read each row
// before they change it, so every seek lands before the one edit made just
// above it; undo and redo then move whole versions of such edits. Every
// read must find the bytes the plain model has at that place.
TEST(BufferVersions, RowByRowEditsFromTheLastRowReadEveryRowRight)
{
    const DynamicBufferCounts base = GetDynamicBufferCounts();
    std::string text;
    for (int i = 0; i < 3000; ++i)
        text += "row " + std::to_string(100000 + i) + " of the text\n";
    CDynamicBuffer b;
    // The text goes in under version 0 without a PushVersion, so it is the state the undos come
    // back to.
    ASSERT_EQ(b.InsertData(0, 0, text.data(), static_cast<int64_t>(text.size())), 1);
    b.Recount();
    std::vector<std::string> versions{text};
    auto rowStarts = [](const std::string& s) {
        // A newline at the very end begins no further row, which is why the loop leaves out the
        // last byte.
        std::vector<int64_t> starts{0};
        for (size_t i = 0; i + 1 < s.size(); ++i)
            if (s[i] == '\n')
                starts.push_back(static_cast<int64_t>(i) + 1);
        return starts;
    };
    // An indent, a column delete of 4 bytes, a typed character at column 2.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        std::string model = versions.back();
        const std::vector<int64_t> starts = rowStarts(model);
        const int v = b.PushVersion(0, 0);
        // Going from the last row up keeps the offsets in `starts` valid, since an edit moves only
        // the text behind it.
        for (size_t r = starts.size(); r-- > 0;) {
            const int64_t at = starts[r];
            char row[8] = {};
            ASSERT_EQ(b.ReadData(at, row, 4), 4);
            ASSERT_EQ(std::string(row, 4), model.substr(static_cast<size_t>(at), 4)) << "row " << r;
            // The first row changes from "row 100000 of the text" to the same with a tab in front,
            // then loses the tab and "row" to become " 100000 of the text", and at last reads "
            // 1x00000 of the text".
            if (round == 0) {
                ASSERT_EQ(b.InsertData(v, at, "\t", 1), 1);
                model.insert(static_cast<size_t>(at), "\t");
            } else if (round == 1) {
                ASSERT_EQ(b.DeleteRange(v, at, at + 4), 1);
                model.erase(static_cast<size_t>(at), 4);
            } else {
                ASSERT_EQ(b.InsertData(v, at + 2, "x", 1), 1);
                model.insert(static_cast<size_t>(at) + 2, "x");
            }
        }
        b.Recount();
        ASSERT_EQ(ReadAll(b), model);
        versions.push_back(model);
    }
    // Whole versions back and forth, each read checked from the end down.
    auto check = [&](const std::string& model) {
        ASSERT_EQ(b.GetTotalLength(), static_cast<int64_t>(model.size()));
        // Each read lies 997 bytes before the last one. That is no multiple of the row lengths
        // that occur here, so the reads fall on changing columns.
        for (int64_t at = static_cast<int64_t>(model.size()) - 7; at >= 0; at -= 997) {
            char bytes[7];
            ASSERT_EQ(b.ReadData(at, bytes, 7), 7);
            ASSERT_EQ(std::string(bytes, 7), model.substr(static_cast<size_t>(at), 7)) << "at " << at;
        }
        ASSERT_EQ(ReadAll(b), model);
    };
    uint32_t f = 0;
    // The newest text is the current state, so with four texts k runs over 2, 1 and 0.
    for (size_t k = versions.size() - 1; k-- > 0;) {
        ASSERT_EQ(b.Undo(f), 1);
        b.Recount();
        check(versions[k]);
    }
    for (size_t k = 1; k < versions.size(); ++k) {
        ASSERT_EQ(b.Redo(f), 1);
        b.Recount();
        check(versions[k]);
    }
    // A new edit at the first row after an undo drops the redo of the rest.
    ASSERT_EQ(b.Undo(f), 1);
    b.Recount();
    const int v = b.PushVersion(0, 0);
    ASSERT_EQ(b.InsertData(v, 0, "!", 1), 1);
    b.Recount();
    // The redos ended at version 3 and one undo led back to version 2, so the expected text is the
    // last but one with the new byte in front.
    check("!" + versions[versions.size() - 2]);
    b.Release();
    EXPECT_EQ(GetDynamicBufferCounts().m_nBlocks, base.m_nBlocks);
    EXPECT_EQ(GetDynamicBufferCounts().m_nLinks, base.m_nLinks);
}
