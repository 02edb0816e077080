// Scans of different windows on different threads: two threads load and
// re-index documents (plain text, C with #ifdef blocks, HTML) with different
// tab widths over one shared width table, while a third rescans the block
// tags of another document. Every window must end with the rows, states,
// block tags and widths that the same document gives scanned alone. The
// ThreadSanitizer build of test.sh runs this file too.

#include "test_text_adapter_window.h"
#include "tests/support/temp_file.h"
#include "tests/support/thread_start_failure.h"

#include "core/wait_progress.h"
#include "text/code_block_tree.h"
#include "text/collapse_line_index.h"
#include "text/file_type.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace adaptertest;

namespace {

// Picks the syntax record and the adapter of a DocWindow. The numeric value also goes into the
// random seed of the parallel test, so reordering the entries changes the texts generated there.
enum class Kind { Plain, Code, Html, Xml };

// The default file types of the program, loaded once before any thread
// starts.
struct FileTypes {
    CFileTypeList list;
    struFileType* pCode = nullptr;
    struFileType* pHtml = nullptr;

    // Leaves both pointers null and skips InitHtmlBlockTags when the data file cannot be opened,
    // so the tests assert on the pointers before they scan code or HTML. The data is found
    // relative to the path of this source file.
    FileTypes()
    {
        QFile f(QFileInfo(QString::fromUtf8(__FILE__)).absolutePath() + "/../../data/FILE_TYPE.DATA");
        if (!f.open(QIODevice::ReadOnly))
            return;
        const QByteArray data = f.readAll();
        LoadFileTypesFromData(data.constData(), size_t(data.size()), list, 1);
        for (struFileType* p : list) {
            const QString name = QString::fromUtf16(p->m_szName);
            if (name == "C/C++")
                pCode = p;
            else if (name == "ASP")
                pHtml = p;
        }
        InitHtmlBlockTags();
    }
};

FileTypes& Types()
{
    // A function-local static is built on first use. The first test touches it in its assertions,
    // before any std::thread exists, so the load happens on the main thread and the scanning
    // threads only read the result.
    static FileTypes s_types;
    return s_types;
}

// A text window over one document, with its own line index, block tags and
// collapse index. Rows are read back from the buffer for the block scan.
class DocWindow : public TestWindow {
public:
    // Plain windows get no syntax record here. Html and Xml share the record of the ASP type and
    // differ only in the adapter that Adapter() returns. The kinds other than Plain dereference
    // pCode or pHtml, which are null if the type data was not loaded.
    DocWindow(Kind kind, int nTabWidth, const int* pWidths) : m_kind(kind)
    {
        m_pSharedWidths = pWidths;
        m_nTabWidth = nTabWidth;
        m_bChosen = 1;
        SetFormat(0, 1);
        if (kind == Kind::Code)
            m_record = Types().pCode->m_apSyntaxRecords[0];
        else if (kind == Kind::Html || kind == Kind::Xml)
            m_record = Types().pHtml->m_apSyntaxRecords[0];
        // The adapters get pointers to the window's own indexes, which is what keeps the block
        // tags of one window apart from those of another. Both indexes are declared after
        // m_adapters but are already constructed when the constructor body runs.
        m_adapters.SetIndexes(&m_blockTree, &m_collapse);
        m_collapse.Enable();
    }

    CTextAdapter& Adapter()
    {
        // The casts give the arms of the conditional one common lvalue type, so the result is a
        // reference to the member itself and not a temporary copy.
        return m_kind == Kind::Plain  ? m_adapters.m_adapter
               : m_kind == Kind::Code ? static_cast<CTextAdapter&>(m_adapters.m_adapterSimple)
               : m_kind == Kind::Xml  ? static_cast<CTextAdapter&>(m_adapters.m_adapterXML)
                                      : static_cast<CTextAdapter&>(m_adapters.m_adapterWebPage);
    }

    void LoadText(const std::string& text)
    {
        SetText(text);
        Load(Adapter());
    }

    // Replaces [a, b) and re-indexes from the start of the first touched
    // document line with that row's state, as the text window does.
    void Edit(int64_t a, int64_t b, const std::string& ins)
    {
        // Taken before Replace, because the tree keeps describing the old text until its rows are
        // deleted and scanned again.
        const int64_t nOld = m_buffer.GetTotalLength();
        int64_t nDocLine = 0, nView = 0, nRowStart = 0;
        int nAttr = 0;
        // The offset is clamped to the last byte, so an insertion at the very end (a == nOld)
        // looks up the last row. An empty document looks up offset 0.
        m_pTree->GetAttrByOffset(std::min<int64_t>(a, std::max<int64_t>(nOld - 1, 0)), nDocLine, nAttr, nView,
                                 nRowStart);
        // Goes from the touched row back to the start of its document line and overwrites nAttr
        // with the state there. With word wrap the row holding the offset may begin in the middle
        // of a line.
        const int64_t nLineStart = m_pTree->GetAttrByLineIndex(nDocLine, nSELECT_DOC_LINES, nDocLine, nAttr);
        Replace(a, b, ins);
        int64_t nFrom = nLineStart, nTo = nOld;
        // Drops the rows from the line start to the old end, in old offsets. The line start lies
        // at or before a, so the same offset is still right in the new text and the scan below can
        // begin there.
        m_pTree->DeleteRange(nOld, nFrom, nTo);
        const uint32_t s = uint32_t(nAttr);
        Adapter().ScanLines(this, nFrom, m_buffer.GetTotalLength(), 0, (s & nIS_IN_BLOCK_COMMENT) != 0,
                            (s & nIS_IN_SERVER_CODE) != 0, (s & nIS_IN_STRING1) != 0, (s & nIS_IN_STRING2) != 0,
                            (s & nIS_IN_TAG) != 0, (s & nIS_IN_SCRIPT) != 0, 1, 1, 0);
    }

    // Rebuilds the tags of the whole document from the rows already indexed, then derives the
    // collapse index from the new tags. The order matters, as the second step reads what the first
    // one leaves in m_blockTree.
    void RescanTags()
    {
        Adapter().RescanBlockTags(this, 0, INT64_MAX);
        m_blockTree.BuildCollapseLineIndex(&m_collapse, m_pTree->GetViewLineCount());
    }

    // Everything a scan leaves: rows with their states, block tags, widths.
    std::string Result()
    {
        // Flattens the scan to one string so that two scans compare with a single ==. A row is
        // written as length/state, using the bits of nBits from 24 up; a tag is written as line:S
        // or E, kind@column, for example 4:S1@0. The bars keep the parts apart and make the string
        // non-empty even for an empty document.
        std::ostringstream out;
        for (const StateRow& r : StateRows(*m_pTree))
            out << r.nLength << '/' << (r.nBits >> 24) << ' ';
        out << "| ";
        for (const struBlockTag* p = m_blockTree.GetFirstTag(); p; p = p->m_pNext)
            out << p->m_nLine << ':' << (p->IsStart() ? 'S' : 'E') << p->Kind() << '@' << p->m_nColumn << ' ';
        out << "| " << m_nMaxRowWidth << ' ' << m_nTabPixelWidth << ' ' << m_nGutterWidth;
        return out.str();
    }

    // Bytes are widened one to one without decoding, so a column counts bytes and a two-byte
    // character takes two units. The caller's buffer needs room for nBLOCK_SCAN_ROW_UNITS units
    // and the closing zero.
    int64_t GetAdapterRowText(int64_t nRow, char16_t* pOut) override
    {
        int64_t nDocLine = 0, nView = 0, nStart = 0, nNext = 0;
        int nAttr = 0;
        m_pTree->GetLineAttribute(nRow, nSELECT_VIEW_LINES, nDocLine, nAttr, nView, nStart);
        // A row ends where the next one starts, and the last row ends with the text. The value
        // returned by the second call is what counts for nNext; the other arguments are
        // overwritten and no longer needed.
        if (nRow + 1 < m_pTree->GetViewLineCount())
            nNext = m_pTree->GetLineAttribute(nRow + 1, nSELECT_VIEW_LINES, nDocLine, nAttr, nView, nNext);
        else
            nNext = m_buffer.GetTotalLength();
        std::string bytes(size_t(std::max<int64_t>(nNext - nStart, 0)), '\0');
        if (!bytes.empty())
            m_buffer.ReadData(nStart, bytes.data(), int64_t(bytes.size()));
        // The row's bytes include its line end, which is not part of the text to scan: "ab\r\n"
        // gives 2 units.
        while (!bytes.empty() && (bytes.back() == '\n' || bytes.back() == '\r'))
            bytes.pop_back();
        const size_t n = std::min<size_t>(bytes.size(), nBLOCK_SCAN_ROW_UNITS);
        // Zero bytes become spaces, so the only zero in the output is the terminator, while the
        // columns after such a byte stay the same.
        for (size_t i = 0; i < n; ++i)
            pOut[i] = bytes[i] ? char16_t(static_cast<unsigned char>(bytes[i])) : u' ';
        pOut[n] = 0;
        return int64_t(n);
    }
    uint32_t GetAdapterRowEntry(int64_t nRow) override
    {
        int64_t nDocLine = 0, nView = 0, nStart = 0;
        int nAttr = 0;
        m_pTree->GetLineAttribute(nRow, nSELECT_VIEW_LINES, nDocLine, nAttr, nView, nStart);
        return uint32_t(nAttr) & uint32_t(nLINE_SCAN_STATE_MASK);
    }

    Kind m_kind;
    CTextAdapterSet m_adapters;
    // Filled by the adapters through the pointer set in the constructor. Result() reads the tags
    // from here and RescanTags() builds m_collapse from them.
    CCodeBlockTree m_blockTree;
    CCollapseLineIndex m_collapse;
};

std::string CodeText(int nSeed)
{
    std::string s;
    for (int i = 0; i < 40; ++i) {
        // 7 and 9 have no common factor, so k takes all nine values in every nine rounds and the
        // seed only shifts the order. Seed 0 starts with k = 0, 7, 5, 3, 1. The blocks need not
        // balance: seed 0 writes five #ifdef FEATURE lines and four lone #endif lines, so one
        // stays open.
        const int k = (i * 7 + nSeed) % 9;
        if (k == 0)
            s += "#ifdef FEATURE_" + std::to_string(i) + "\n";
        else if (k == 1)
            s += "#endif\n";
        else if (k == 2)
            s += "int f" + std::to_string(i) + "(int x) {\n\treturn x * 2; /* twice\n   over */\n}\n";
        else if (k == 3)
            s += "const char* s = \"{ not a block }\"; // (\n";
        else if (k == 4)
            s += "#if defined(A) && B\n\tcall(\"x\", 'y');\n#else\n\tother();\n#endif\n";
        else
            s += "\tvalue[" + std::to_string(i) + "] = { " + std::to_string(i * 3) + ", 1 };\n";
    }
    return s;
}

std::string HtmlText(int nSeed)
{
    std::string s = "<html>\n<head><title>t</title></head>\n<body>\n";
    for (int i = 0; i < 30; ++i) {
        // Runs through all six values in every six rounds, five times each over the 30. Both 4 and
        // 5 give the script line, whose '<div>' is a string in the script and not a tag.
        const int k = (i * 5 + nSeed) % 6;
        if (k == 0)
            s += "<table><tr><td>" + std::to_string(i) + "</td></tr></table>\n";
        else if (k == 1)
            s += "<div class=\"c\t" + std::to_string(i) + "\">\n<!-- a comment\n over two lines -->\n</div>\n";
        else if (k == 2)
            s += "<% if (x) { write(\"<b>\"); } %>\n";
        else if (k == 3)
            s += "<p>text\twith a tab <br/> and a <span>span</span></p>\n";
        else
            s += "<script>var a = '<div>';</script>\n";
    }
    return s + "</body>\n</html>\n";
}

std::string PlainText(int nSeed)
{
    std::string s;
    for (int i = 0; i < 200; ++i)
        s += "line " + std::to_string(i + nSeed) + "\twith\ttabs and some words to measure\n";
    return s;
}

struct Job {
    Kind kind;
    int nTabWidth;
    // The text as loaded. The edits work on the window's buffer, so one job can be scanned many
    // times from the same start.
    std::string text;
    // The edits made after the load, applied in order.
    std::vector<std::tuple<int64_t, int64_t, std::string>> edits;
};

std::vector<Job> Jobs(int nThread)
{
    std::vector<Job> jobs;
    // The threads use 4 and 8 and the rescanned window uses 2, so a tab width shared between
    // windows would show up in the results. Plain and HTML seed 1 occurs on both threads, which
    // gives the same text under two widths.
    const int nTab = nThread == 0 ? 4 : 8;
    for (int i = 0; i < 2; ++i) {
        Job plain{Kind::Plain, nTab, PlainText(i + nThread), {}};
        Job code{Kind::Code, nTab, CodeText(i + 3 * nThread), {}};
        Job html{Kind::Html, nTab, HtmlText(i + nThread), {}};
        for (Job* j : {&plain, &code, &html}) {
            // The length of the text before any edit. Each edit's offsets apply to the text left
            // by the one before: the first replaces 5 bytes with 15, so the second inserts at n /
            // 2 of a text 10 bytes longer.
            const int64_t n = int64_t(j->text.size());
            // Opens an #ifdef and a comment in mid-text, which changes the state of the C rows
            // that follow. The second edit then has to resume from the changed state, and the
            // third removes bytes near the start, so nearly everything is scanned again.
            j->edits.push_back({n / 3, n / 3 + 5, "\n#ifdef X\n/* {\n"});
            j->edits.push_back({n / 2, n / 2, "}\n#endif <td>\t'\n"});
            j->edits.push_back({10, 40, ""});
        }
        jobs.push_back(plain);
        jobs.push_back(code);
        jobs.push_back(html);
    }
    return jobs;
}

// Each call builds its own window, so the width table is the only thing handed in that other
// threads use too.
std::string ScanJob(const Job& job, const int* pWidths)
{
    DocWindow w(job.kind, job.nTabWidth, pWidths);
    w.LoadText(job.text);
    for (const auto& [a, b, ins] : job.edits)
        w.Edit(a, b, ins);
    return w.Result();
}

std::vector<int> Widths()
{
    // One entry for each 16-bit character unit; those not set below are 9 wide.
    std::vector<int> widths(65536, 9);
    for (int c = 'a'; c <= 'z'; ++c)
        widths[size_t(c)] = 7 + c % 3;
    widths[' '] = 5;
    widths['\t'] = 1;   // never what a scan takes for a tab
    return widths;
}

// The expected strings are made on the main thread first, then the same jobs run twice on each of
// two threads while a third rescans its own window. Everything compared at the end is read after
// the joins.
TEST(AdapterThreads, WindowsScannedOnSeveralThreadsGiveTheirOwnResults)
{
    ASSERT_NE(Types().pCode, nullptr);
    ASSERT_NE(Types().pHtml, nullptr);
    const std::vector<int> widths = Widths();

    // Alone first.
    std::vector<std::vector<Job>> jobs = {Jobs(0), Jobs(1)};
    std::vector<std::vector<std::string>> expected(2);
    for (int t = 0; t < 2; ++t)
        for (const Job& job : jobs[size_t(t)])
            expected[size_t(t)].push_back(ScanJob(job, widths.data()));
    // Built and scanned here, then used by thread c alone, so the window needs no lock.
    DocWindow tagged(Kind::Code, 2, widths.data());
    tagged.LoadText(CodeText(11));
    const std::string strTagged = tagged.Result();
    ASSERT_NE(strTagged.find("S1@"), std::string::npos) << "the C text has #ifdef blocks";

    // Counts the scanning threads still at work, so that thread c keeps rescanning for as long as
    // either of them runs.
    std::atomic<int> nRunning{2};
    std::vector<std::vector<std::string>> got(2);
    // Each thread appends only to its own inner vector. The outer vector has its final size
    // already, so nothing is moved under the other thread.
    auto scan = [&](int t) {
        for (int round = 0; round < 2; ++round)
            for (const Job& job : jobs[size_t(t)])
                got[size_t(t)].push_back(ScanJob(job, widths.data()));
        --nRunning;
    };
    std::string strTaggedAgain;
    int nRescans = 0;
    std::thread a(scan, 0), b(scan, 1);
    std::thread c([&] {
        // The body runs before the counter is tested, so there is at least one rescan even if both
        // scanners have finished by then.
        do {
            tagged.RescanTags();
            ++nRescans;
            // Keeps the last result that differs. A result is never empty, so an empty string at
            // the end means that no rescan differed.
            if (tagged.Result() != strTagged)
                strTaggedAgain = tagged.Result();
        } while (nRunning.load() > 0);
    });
    a.join();
    b.join();
    c.join();

    for (int t = 0; t < 2; ++t) {
        ASSERT_EQ(got[size_t(t)].size(), 2 * expected[size_t(t)].size());
        // A thread delivers its 6 documents twice, so result 7 is compared with expected document
        // 1.
        for (size_t i = 0; i < got[size_t(t)].size(); ++i)
            EXPECT_EQ(got[size_t(t)][i], expected[size_t(t)][i % expected[size_t(t)].size()])
                << "thread " << t << " document " << i;
    }
    EXPECT_EQ(strTaggedAgain, "");
    EXPECT_GT(nRescans, 0);
    EXPECT_EQ(widths, Widths()) << "the shared width table is read only";
}

// ---- The line index built on several threads ----

// Random lines in the given encoding (0/1 bytes, 2 UTF-16 LE, 3 UTF-16 BE)
// and line end ("\r\n" or "\n"): short and empty lines, lines longer than
// the wrap width and than a row may be, two-, three- and four-byte
// characters, comment, string and tag marks, and for undecided bytes now
// and then a byte that is no UTF-8.
std::string RandomText(std::mt19937& rng, int nEncoding, bool bDos, size_t nSize)
{
    static const char16_t* const s_apPieces[] = {u"word", u" ", u"\t", u"\u00e9", u"\u4e2d", u"\U0001F600", u"/*",
                                                 u"*/", u"\"", u"<b>", u"</b>", u"<!--", u"-->", u"{", u"}", u"x",
                                                 u"\r", u"<%", u"%>"};
    std::u16string text;
    std::string bytes;
    // Encodes a whole line at a time, so the two halves of a surrogate pair are together when the
    // text is converted to UTF-8. The UTF-16 encodings write each unit as two bytes in their own
    // order.
    auto flush = [&] {
        for (char16_t u : text) {
            if (nEncoding == 2)
                bytes += char(u & 0xff), bytes += char(u >> 8);
            else if (nEncoding == 3)
                bytes += char(u >> 8), bytes += char(u & 0xff);
        }
        if (nEncoding < 2)
            bytes += QString::fromStdU16String(text).toUtf8().toStdString();
        text.clear();
    };
    while (bytes.size() < nSize) {
        // One line in twenty is empty, one has 4000 pieces and one has 60; the others have 0 to
        // 24. Taking the remainder of the generator's output, whose sequence the standard fixes,
        // gives the same text on every platform.
        const int nKind = int(rng() % 20);
        const size_t nPieces = nKind == 0 ? 0 : nKind == 1 ? 4000 : nKind == 2 ? 60 : rng() % 25;
        // Undecided bytes: most lines ASCII, so that a chunk may hold no
        // evidence either way and must take the detection of those before.
        const bool bAscii = nEncoding == 0 && rng() % 8 != 0;
        for (size_t i = 0; i < nPieces; ++i) {
            size_t k = rng() % std::size(s_apPieces);
            // Pieces 3 to 5 are the ones outside ASCII, so they are drawn again for an ASCII line.
            while (bAscii && k >= 3 && k <= 5)
                k = rng() % std::size(s_apPieces);
            text += s_apPieces[k];
        }
        text += bDos ? u"\r\n" : u"\n";
        flush();
        // The byte c3 opens a two-byte UTF-8 character, but "(" cannot continue one. The pair
        // comes after a line end, so it stands at the start of the next line.
        if (nEncoding == 0 && rng() % 30 == 0)
            bytes += "\xc3(";
    }
    return bytes;
}

struct ParallelCase {
    Kind kind;
    int nEncoding;
    int bChosen;
};

TEST(AdapterThreads, TheIndexBuiltOnSeveralThreadsIsTheSingleScans)
{
    ASSERT_NE(Types().pCode, nullptr);
    std::vector<int> varied = Widths();
    varied['\t'] = 9;
    const std::vector<int> uniform(65536, 10);
    const ParallelCase cases[] = {
        {Kind::Plain, 0, 0}, {Kind::Plain, 0, 1}, {Kind::Plain, 1, 1}, {Kind::Plain, 2, 1}, {Kind::Plain, 3, 1},
        {Kind::Code, 0, 0},  {Kind::Code, 1, 1},  {Kind::Code, 2, 1},  {Kind::Html, 1, 1},  {Kind::Xml, 0, 0},
    };
    int nParallel = 0;
    for (const ParallelCase& c : cases) {
        // The per-language adapters keep the single scan: one seed will do.
        for (int nSeed = 0; nSeed < (c.kind == Kind::Plain ? 2 : 1); ++nSeed) {
            // Each seed, encoding and kind has its own number: seed 1, encoding 2, Plain gives
            // 120. The chosen flag is left out, so the two Plain cases with encoding 0 scan the
            // same texts with and without it.
            std::mt19937 rng(unsigned(nSeed * 100 + c.nEncoding * 10 + int(c.kind)));
            for (bool bDos : {true, false}) {
                const std::string text = RandomText(rng, c.nEncoding, bDos, 30000);
                for (int bWrap : {0, 1}) {
                    for (const std::vector<int>* pWidths : {&uniform, const_cast<const std::vector<int>*>(&varied)}) {
                        // The options are set outside the window and must be in place before Load.
                        // The chunk count tells of the last scan, so it is read right after each
                        // parallel one.
                        auto scan = [&](int nThreads, int64_t nChunk) {
                            SetParallelScanOptions(nThreads, nChunk);
                            DocWindow w(c.kind, 4, pWidths->data());
                            w.SetFormat(c.nEncoding, bDos ? 0 : 1);
                            w.m_bChosen = c.bChosen;
                            w.SetText(text);
                            w.Load(w.Adapter(), bWrap);
                            std::ostringstream out;
                            for (uint32_t e : Entries(*w.m_pTree))
                                out << std::hex << e << ' ';
                            // The encoding is part of the comparison, so a split scan that settles
                            // on another encoding fails even where its rows agree.
                            out << w.Result() << " enc " << w.m_nEncoding;
                            return out.str();
                        };
                        const std::string single = scan(1, -1);
                        // Chunks from 1 KB (splits land inside CR LF and
                        // inside characters) to a few per text.
                        for (int64_t nChunk : {int64_t(1024 + 37 * nSeed), int64_t(9000)}) {
                            const std::string parallel = scan(4, nChunk);
                            if (c.kind == Kind::Plain)
                                nParallel += GetLastParallelScanChunks() > 1;
                            ASSERT_EQ(parallel, single)
                                << "kind " << int(c.kind) << " encoding " << c.nEncoding << " chosen "
                                << c.bChosen << " seed " << nSeed << " dos " << bDos << " wrap " << bWrap
                                << " chunk " << nChunk;
                        }
                    }
                }
            }
        }
    }
    SetParallelScanOptions(-1, -1);
    // Five plain cases, times two seeds, line ends, wrap settings, width tables and chunk sizes:
    // 160 scans.
    EXPECT_EQ(nParallel, 5 * 2 * 2 * 2 * 2 * 2) << "every plain scan ran in chunks";
}

TEST(AdapterThreads, TheProgressOfAParallelIndexCountsEveryChunk)
{
    // Only SetProgress records anything; the other overrides are there because the interface asks
    // for them.
    struct Progress : CWaitingProgress {
        void SetUnitBytes(int) override {}
        void SetTotal(int64_t) override {}
        int64_t GetTotal() const override { return 0; }
        void SetPhaseCount(int) override {}
        void SetCurrentPhase(int) override {}
        void SetTaskText(const QString&) override {}
        void SetProgress(int64_t nDone) override
        {
            int64_t n = m_nMost.load();
            // Keeps the highest value reported from any thread. A failed exchange reloads n: if
            // 300000 is being stored while another thread puts in 400000, the loop sees 400000 and
            // stops without lowering it.
            while (nDone > n && !m_nMost.compare_exchange_weak(n, nDone)) {
            }
        }
        std::atomic<int64_t> m_nMost{0};
    } progress;
    std::string text;
    // Lines of 22 bytes, so the text ends at 3000008 bytes, about 30 chunks of 100000.
    while (text.size() < 3000000)
        text += "0123456789 abcdefghij\n";
    SetParallelScanOptions(4, 100000);
    g_pWaitingProgress = &progress;
    g_bWaitingProgressReady = 1;
    const std::vector<int> widths = Widths();
    DocWindow w(Kind::Plain, 4, widths.data());
    w.LoadText(text);
    // The global pointer refers to a local object, so it is cleared before that object goes out of
    // scope.
    g_pWaitingProgress = nullptr;
    g_bWaitingProgressReady = 0;
    const int64_t nChunks = GetLastParallelScanChunks();
    SetParallelScanOptions(-1, -1);
    EXPECT_GT(nChunks, 1);
    EXPECT_EQ(progress.m_nMost.load(), int64_t(text.size()));
}

// Chunks read from the file in place, from pieces inserted in memory and
// across the edges between them.
TEST(AdapterThreads, AFileReadInPlaceAndEditedSplitsAsTheSingleScan)
{
    std::mt19937 rng(7);
    const std::string text = RandomText(rng, 1, true, 900000);
    TempFile file(text);
    auto scan = [&](int nThreads) {
        SetParallelScanOptions(nThreads, 100000);
        TestWindow w;
        w.SetFormat(1, 0);
        w.m_bChosen = 1;
        EXPECT_EQ(w.m_buffer.AttachFile(file.m_fd), 1);
        w.m_buffer.Recount();
        // The inserted piece ends in a lone carriage return, so whether a line feed follows
        // depends on the next byte of the file, across the edge of the piece. The offsets of the
        // removal below count the 19 bytes inserted here.
        w.Replace(300001, 300001, "inserted \xe4\xb8\xad\r\nline\r");
        w.Replace(600000, 650000, "");
        CTextAdapter adapter;
        w.Load(adapter);
        std::vector<uint32_t> entries = Entries(*w.m_pTree);
        // The widths travel in the same vector as the row entries, so one comparison covers both.
        entries.push_back(uint32_t(w.m_nMaxRowWidth));
        entries.push_back(uint32_t(w.m_nGutterWidth));
        return std::make_pair(entries, GetLastParallelScanChunks());
    };
    const auto single = scan(1);
    const auto parallel = scan(3);
    SetParallelScanOptions(-1, -1);
    // At least 850019 bytes remain after the edits, more than eight chunks' worth.
    EXPECT_GT(parallel.second, 4);
    EXPECT_EQ(parallel.first, single.first);
}

// Helper threads that cannot be started: the index goes on with the ones it
// got, or on the calling thread alone, and is the single scan's.
TEST(AdapterThreads, HelperThreadsThatCannotStartLeaveTheIndexToTheOthers)
{
    std::mt19937 rng(11);
    const std::string text = RandomText(rng, 1, true, 300000);
    const std::vector<int> widths = Widths();
    auto scan = [&](int nThreads, int nStartsAllowed) {
        SetParallelScanOptions(nThreads, 9000);
        DocWindow w(Kind::Plain, 4, widths.data());
        w.SetFormat(1, 0);
        w.m_bChosen = 1;
        w.SetText(text);
        {
            // The limit covers only the load and ends with this block, before the results are
            // read.
            NoThreadStarts limit(nStartsAllowed);
            w.Load(w.Adapter(), 0);
        }
        std::ostringstream out;
        for (uint32_t e : Entries(*w.m_pTree))
            out << std::hex << e << ' ';
        out << w.Result();
        return out.str();
    };
    const std::string single = scan(1, -1);
    for (const int nAllowed : {0, 1, 2}) {
        SCOPED_TRACE(nAllowed);
        EXPECT_EQ(scan(4, nAllowed), single);
        // Holds with no helper at all too: the text is still cut into chunks, and the calling
        // thread works through them. This shows that the equal result does not come from falling
        // back to the single scan.
        EXPECT_GT(GetLastParallelScanChunks(), 1) << "the scan was split";
    }
    SetParallelScanOptions(-1, -1);
}

} // namespace
