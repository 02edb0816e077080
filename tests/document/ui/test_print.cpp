// Printing and print preview of a view: the page layout from the print
// settings, pages drawn to an image and through a recording device, a PDF
// from the print commands, the preview drawing only the pages it shows
// and laying a large text out again as a fresh job would, long jobs behind
// the progress dialog with Stop, and the window as it was after every job.

#include "../doc_test_support.h"
#include "../../editor/text_window_fixture.h"
#include "../../support/late_stop_driver.h"
#include "../../support/modal_window.h"
#include "../../support/offscreen_test_main.h"
#include "view_fakes.h"
#include "core/app_settings.h"
#include "core/date_time_format.h"
#include "core/global_component.h"
#include "core/ui/dlg_waiting_progress.h"
#include "document/ui/dlg_print_preview.h"
#include "document/ui/view_frame_services.h"
#include "document/ui/vorlindel_view.h"
#include "document/view_commands.h"
#include "editor/edit_bin.h"
#include "editor/edit_colors.h"
#include "editor/edit_dc.h"
#include "editor/edit_progress.h"
#include "editor/edit_text.h"
#include "editor/ui/edit_progress_runner.h"
#include "editor/ui/editor_font.h"
#include "platform/app_services.h"
#include "platform/ui/color_ref.h"
#include "platform/ui/print_info.h"
#include "text/dynamic_tree.h"

#include <QAbstractScrollArea>
#include <QAction>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>

void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// What a page body draws: every text with its place, every fill.
class RecordingDC : public CEditDC {
public:
    struct Text {
        int x, y;
        QString text;
        uint32_t crText, crBack;
    };
    void FillSolidRect(int, int, int, int, uint32_t) override {}
    void TextOut(int nX, int nY, int, int, int, int, const char16_t* pText, int nCount, uint32_t crText,
                 uint32_t crBack) override
    {
        texts.push_back({nX, nY, QString(reinterpret_cast<const QChar*>(pText), nCount), crText, crBack});
    }
    void FrameRect(int, int, int, int, uint32_t) override {}
    void Line(int, int, int, int, int) override {}

    // The texts drawn on the row at y, left to right, joined.
    QString RowText(int y) const
    {
        QString s;
        for (const Text& t : texts)
            if (t.y == y && t.crBack != g_crLineIndexBackground)
                s += t.text;
        return s;
    }
    // The line number drawn in the row's gutter cell ("" for none).
    QString Number(int y) const
    {
        for (const Text& t : texts)
            if (t.y == y && t.crBack == g_crLineIndexBackground)
                return t.text;
        return QStringLiteral("<no cell>");
    }
    int FirstTextX(int y) const
    {
        for (const Text& t : texts)
            if (t.y == y && t.crBack != g_crLineIndexBackground && !t.text.trimmed().isEmpty())
                return t.x;
        return -1;
    }
    std::vector<Text> texts;
};

// A page of the given size in inches at the given resolution.
QImage PageImage(double dInchesWide, double dInchesHigh, int nDpi)
{
    QImage image(int(dInchesWide * nDpi), int(dInchesHigh * nDpi), QImage::Format_RGB32);
    image.setDotsPerMeterX(qRound(nDpi / 0.0254));
    image.setDotsPerMeterY(qRound(nDpi / 0.0254));
    image.fill(Qt::white);
    return image;
}

bool IsWhite(QRgb c) { return (c & 0xFFFFFF) == 0xFFFFFF; }

// Calls fn with every widget that is shown while it lives, at its show
// event: before the widget paints, and also when it closes again before a
// timer would see it.
class ShowWatcher : public QObject {
public:
    explicit ShowWatcher(std::function<void(QWidget*)> fn) : m_fn(std::move(fn)) { qApp->installEventFilter(this); }
    ~ShowWatcher() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* pObject, QEvent* pEvent) override
    {
        if (pEvent->type() == QEvent::Show && pObject->isWidgetType())
            m_fn(static_cast<QWidget*>(pObject));
        return false;
    }

private:
    std::function<void(QWidget*)> m_fn;
};

// The task line of a progress dialog.
QString TaskOf(QWidget* w)
{
    auto* pDialog = qobject_cast<CDlgWaitingProgress*>(w);
    const QLabel* pLine = pDialog ? pDialog->findChild<QLabel*>(QStringLiteral("taskLine")) : nullptr;
    return pLine ? pLine->text() : QString();
}

// The page count of a PDF, or -1.
int PdfPages(const QString& strPath)
{
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {strPath});
    if (!info.waitForFinished(10000) || info.exitCode() != 0)
        return -1;
    const QString strInfo = QString::fromUtf8(info.readAllStandardOutput());
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)\\n")).match(strInfo);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// Whether a rectangle of the image holds anything but white.
bool HasInk(const QImage& image, int x0, int y0, int x1, int y1)
{
    for (int y = std::max(0, y0); y < std::min(y1, image.height()); ++y)
        for (int x = std::max(0, x0); x < std::min(x1, image.width()); ++x)
            if (!IsWhite(image.pixel(x, y)))
                return true;
    return false;
}

// Whether a row of the image is black from x0 to x1.
bool IsRule(const QImage& image, int y, int x0, int x1)
{
    for (int x = x0; x < x1; ++x)
        if ((image.pixel(x, y) & 0xFFFFFF) != 0)
            return false;
    return true;
}

class PrintTest : public DocTest {
protected:
    void SetUp() override
    {
        DocTest::SetUp();
        InitFileTypeDefaults();
        ASSERT_EQ(CSetFont(-14, 400, 0, 0, QStringLiteral("DejaVu Sans Mono")), 1);
        SetViewFrameServices(&m_frame);
        g_bEnableWordWrapByDefault = 0;
        g_bShowFullPathInDocumentTitle = 0;
        g_bShowLineNumbers = 1;
        g_strFontFace[FONT_ENTRY_PRINT] = QStringLiteral("DejaVu Sans Mono");
        g_nFontHeight[FONT_ENTRY_PRINT] = -13;
        g_nFontWeight[FONT_ENTRY_PRINT] = 400;
        g_bFontItalic[FONT_ENTRY_PRINT] = 0;
        g_bPrinterFontMade = 0;
        for (const auto& [key, value] :
             {std::pair{"PRINT_LEFT_MARGIN", "0.30"}, {"PRINT_TOP_MARGIN", "0.30"}, {"PRINT_RIGHT_MARGIN", "0.30"},
              {"PRINT_BOTTOM_MARGIN", "0.30"}, {"PRINT_HEADER", "Y"}, {"PRINT_FOOTER", "Y"},
              {"PRINT_HEADER_LEFT_TOP", "1"}, {"PRINT_HEADER_RIGHT_TOP", "0"}, {"PRINT_HEADER_LEFT_BOTTOM", "0"},
              {"PRINT_HEADER_RIGHT_BOTTOM", "3"}, {"EDIT_HEX_LINE_NUM_IN_HEX", "N"}})
            Set(key, value);
    }
    void TearDown() override
    {
        m_view.reset();
        m_doc.reset();
        SetViewFrameServices(nullptr);
        g_bShowLineNumbers = 1;
        g_nHexBytesPerLine = 16;
        DocTest::TearDown();
    }
    static void Set(const char* key, const char* value)
    {
        CGlobalComponent::SetConfigValue(QString::fromLatin1(key), QString::fromLatin1(value));
    }

    void OpenBytes(const QByteArray& bytes, const QString& name = "doc.txt")
    {
        const QString path = Path(name);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        m_view.reset();
        m_doc.reset();
        ASSERT_EQ(OpenDocumentData(path), 1);
        m_doc = std::make_unique<CVorlindelDoc>();
        m_view = std::make_unique<CVorlindelView>(m_doc.get());
        m_view->resize(400, 300);
        m_doc->SetTitle(path);
        m_doc->OnNewDocument(0);
    }
    // n lines "line 1" to "line n", each with its line end but the last.
    void OpenLines(int n, const QString& name = "doc.txt")
    {
        QByteArray bytes;
        for (int i = 1; i <= n; ++i)
            bytes += "line " + QByteArray::number(i) + (i < n ? "\r\n" : "");
        OpenBytes(bytes, name);
    }
    CEditText* Text() const { return m_view->GetTextEdit(); }
    CEditBase* Active() const { return m_view->GetActiveEdit(); }
    int Rows() const { return Active()->m_nPrintHeight / g_nPrintRowHeight; }

    // The caret, anchor and selection state a job must leave as it found.
    struct Caret {
        int64_t caretLine, caretByte, caretColumn, anchorLine, anchorByte, anchorColumn, offset, first;
        bool operator==(const Caret&) const = default;
    };
    Caret CaretOf(CEditBase* p) const
    {
        return {p->m_nCaretLine, p->m_nCaretByte,   p->m_nCaretColumn,   p->m_nAnchorLine,
                p->m_nAnchorByte, p->m_nAnchorColumn, p->m_nCaretOffset, p->m_nFirstVisibleLine};
    }

    FakeFrame m_frame;
    std::unique_ptr<CVorlindelDoc> m_doc;
    std::unique_ptr<CVorlindelView> m_view;
};

// ---- Layout ----

struct LayoutCase {
    const char* pszName;
    std::vector<std::pair<const char*, const char*>> settings;
    int nHeaderRows;   // rows above the text
    int nFooterRows;   // rows below it
    int nTopMargin;    // pixels at 600 dpi
};

class PrintLayout : public PrintTest, public ::testing::WithParamInterface<LayoutCase> {};

// A 2 by 4 inch page at 600 dpi: the margins in pixels, the rows the header
// and footer take, the rows a page holds, the page count and the y of the
// first row.
TEST_P(PrintLayout, SettingsGiveRowsPagesAndTextTop)
{
    const LayoutCase& c = GetParam();
    for (const auto& [key, value] : c.settings)
        Set(key, value);
    OpenLines(40);
    QImage page = PageImage(2, 4, 600);
    CPrintInfo info;
    ASSERT_EQ(m_view->OnBeginPrinting(&page, &info), 1);
    const int rh = g_nPrintRowHeight;
    ASSERT_GT(rh, 0);
    EXPECT_EQ(g_nPrintLeftMargin, 180);
    EXPECT_EQ(g_nPrintTopMargin, c.nTopMargin);
    EXPECT_EQ(g_nPrintTextTop, c.nTopMargin + c.nHeaderRows * rh);
    EXPECT_EQ(Active()->m_nPrintWidth, 1200 - 360);
    EXPECT_EQ(Active()->m_nPrintHeight, 2400 - c.nTopMargin - 180 - (c.nHeaderRows + c.nFooterRows) * rh);
    const int R = Rows();
    EXPECT_EQ(info.GetMaxPage(), unsigned((40 + R - 1) / R));
    m_view->OnEndPrinting(&info);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PrintLayout,
    ::testing::Values(LayoutCase{"Defaults", {}, 2, 2, 180},
                      LayoutCase{"HeaderWithoutText", {{"PRINT_HEADER_LEFT_TOP", "0"}}, 1, 2, 180},
                      LayoutCase{"FooterWithoutText", {{"PRINT_HEADER_RIGHT_BOTTOM", "0"}}, 2, 1, 180},
                      LayoutCase{"NeitherHeaderNorFooter", {{"PRINT_HEADER", "N"}, {"PRINT_FOOTER", "y"}}, 0, 0, 180},
                      LayoutCase{"RightSlotsCountToo",
                                 {{"PRINT_HEADER_LEFT_TOP", "0"}, {"PRINT_HEADER_RIGHT_TOP", "2"}},
                                 2, 2, 180},
                      LayoutCase{"TopMargin", {{"PRINT_TOP_MARGIN", "0.5"}}, 2, 2, 300}),
    [](const ::testing::TestParamInfo<LayoutCase>& i) { return std::string(i.param.pszName); });

// The line-number column is as wide as the document's line count in digits,
// plus 10; without line numbers there is none.
TEST_F(PrintTest, GutterFollowsTheDigitsOfTheLineCount)
{
    for (const auto& [nLines, bNumbers, nDigits] : {std::tuple{9, 1, 1}, {10, 1, 2}, {10, 0, 0}}) {
        g_bShowLineNumbers = bNumbers;
        OpenLines(nLines);
        QImage page = PageImage(4, 4, 96);
        CPrintInfo info;
        ASSERT_EQ(m_view->OnBeginPrinting(&page, &info), 1);
        EXPECT_EQ(Active()->m_nPrintGutterWidth, bNumbers ? g_nPrintDigitWidth * nDigits + 10 : 0) << nLines;
        m_view->OnEndPrinting(&info);
    }
}

// In hex mode the pages hold the hex window's rows: as many as the bytes
// per row make.
TEST_F(PrintTest, HexPagesFollowTheBytesPerRow)
{
    OpenBytes(QByteArray(1000, 'x'));
    for (int B : {16, 8}) {
        g_nHexBytesPerLine = B;
        if (Active() != m_view->GetHexEdit())
            m_view->OnHexMode();
        QImage page = PageImage(4, 4, 96);
        CPrintInfo info;
        ASSERT_EQ(m_view->OnBeginPrinting(&page, &info), 1);
        const int R = Rows();
        EXPECT_EQ(info.GetMaxPage(), unsigned(((1000 + B - 1) / B + R - 1) / R)) << B;
        EXPECT_EQ(m_view->GetHexEdit()->m_nPrintCharAreaX, (3 * B + 1) * g_nPrintDigitWidth);
        m_view->OnEndPrinting(&info);
    }
}

// Margins that leave no row, or no width, refuse the job before anything
// changes: no compare window closed, nothing busy or parked.
TEST_F(PrintTest, APageWithoutRoomRefusesTheJob)
{
    for (const auto& [key, value] : {std::pair{"PRINT_TOP_MARGIN", "1.9"}, {"PRINT_LEFT_MARGIN", "1.8"}}) {
        Set("PRINT_TOP_MARGIN", "0.30");
        Set("PRINT_LEFT_MARGIN", "0.30");
        Set(key, value);
        OpenLines(30);
        Text()->SetCaretPosition(3, 2);
        std::vector<std::string> log;
        FakeCompare cmp(&log, "A");
        m_view->AddCompareFrame(&cmp);
        const Caret before = CaretOf(Text());
        MessageRecorder messages;
        QImage page = PageImage(2, 2, 96);
        CPrintInfo info;
        EXPECT_EQ(m_view->OnBeginPrinting(&page, &info), 0) << key;
        ASSERT_EQ(messages.texts.size(), 1);
        EXPECT_EQ(messages.texts[0], "The print margins, header and footer leave no room for the text on the page.");
        EXPECT_EQ(m_view->m_bPrinting, 0);
        EXPECT_FALSE(Text()->IsBusy());
        EXPECT_EQ(CaretOf(Text()), before);
        EXPECT_TRUE(log.empty());
        m_view->RemoveCompareFrame(&cmp);
    }
}

// ---- Pages ----

// The page body through a recording device: a long line wraps although word
// wrap is off and numbers its first row only; the text starts 10 pixels
// after the number column, or after the margin without line numbers.
TEST_F(PrintTest, LongLinesWrapWithTheirNumberOnTheFirstRow)
{
    for (int bNumbers : {1, 0}) {
        g_bShowLineNumbers = bNumbers;
        OpenBytes(QByteArray("short\r\n") + QByteArray(150, 'w') + "\r\nend");
        QImage page = PageImage(4, 4, 96);
        CPrintInfo info;
        ASSERT_EQ(m_view->OnBeginPrinting(&page, &info), 1);
        RecordingDC dc;
        Active()->PrintPage(&dc, 1);
        const int rh = g_nPrintRowHeight, top = g_nPrintTextTop, L = g_nPrintLeftMargin;
        EXPECT_EQ(dc.RowText(top), "short");
        // The long line's rows, up to the row of the next line.
        QString strLong;
        int nRows = 0;
        while (nRows < 20 && dc.RowText(top + (1 + nRows) * rh) != "end")
            strLong += dc.RowText(top + (1 + nRows++) * rh);
        EXPECT_EQ(strLong, QString(150, u'w'));
        EXPECT_GE(nRows, 3);
        EXPECT_LT(nRows, 20);
        if (bNumbers) {
            EXPECT_EQ(dc.Number(top), "1");
            EXPECT_EQ(dc.Number(top + rh), "2");
            for (int i = 2; i <= nRows; ++i)
                EXPECT_EQ(dc.Number(top + i * rh), "") << i;
            EXPECT_EQ(dc.Number(top + (1 + nRows) * rh), "3");
            EXPECT_EQ(dc.FirstTextX(top), L + Active()->m_nPrintGutterWidth + 10);
        } else {
            EXPECT_EQ(dc.Number(top), "<no cell>");
            EXPECT_EQ(dc.FirstTextX(top), L + 10);
        }
        m_view->OnEndPrinting(&info);
    }
}

// Collapsed blocks print in full, and stay collapsed on the screen.
TEST_F(PrintTest, CollapsedBlocksPrintInFull)
{
    struFileType* pType = textwindow::AddCodeFileType();
    OpenBytes("a\r\n{\r\nb\r\nc\r\n}\r\nd", "x.tst");
    Text()->CollapseAll();
    ASSERT_TRUE(Text()->GetCollapseIndex()->IsInUse());
    const int64_t nShown = Text()->GetLineCount();
    ASSERT_LT(nShown, 6);
    QImage page = PageImage(4, 4, 96);
    CPrintInfo info;
    ASSERT_EQ(m_view->OnBeginPrinting(&page, &info), 1);
    RecordingDC dc;
    Active()->PrintPage(&dc, 1);
    QStringList rows;
    for (int i = 0; i < 6; ++i)
        rows << dc.RowText(g_nPrintTextTop + i * g_nPrintRowHeight);
    EXPECT_EQ(rows, QStringList({"a", "{", "b", "c", "}", "d"}));
    m_view->OnEndPrinting(&info);
    EXPECT_TRUE(Text()->GetCollapseIndex()->IsInUse());
    EXPECT_EQ(Text()->GetLineCount(), nShown);
    m_view.reset();
    textwindow::RemoveFileType(pType);
}

// The whole page on an image: the default header shows the file name at
// the left above a rule, the footer a rule and "Page: 1 / 1" at the right;
// a header and a footer without texts reserve their row and draw nothing.
TEST_F(PrintTest, HeaderAndFooterOnThePage)
{
    for (bool bSlots : {true, false}) {
        if (!bSlots) {
            Set("PRINT_HEADER_LEFT_TOP", "0");
            Set("PRINT_HEADER_RIGHT_BOTTOM", "0");
        }
        OpenLines(3, "report.txt");
        QImage page = PageImage(4, 4, 96);
        CPrintInfo info;
        ASSERT_EQ(m_view->OnBeginPrinting(&page, &info), 1);
        {
            QPainter painter(&page);
            m_view->OnPrint(&painter, &info);
        }
        const int L = g_nPrintLeftMargin, W = Active()->m_nPrintWidth, rh = g_nPrintRowHeight;
        const int top = g_nPrintTopMargin;
        const int bottom = g_nPrintTextTop + Active()->m_nPrintHeight;
        const int nName = Text()->MeasureString(u"report.txt", 10);
        const int nPage = Text()->MeasureString(u"Page: 1 / 1", 11);
        if (bSlots) {
            EXPECT_EQ(g_nPrintTextTop, top + 2 * rh);
            EXPECT_TRUE(HasInk(page, L, top, L + nName, top + rh)) << "file name";
            EXPECT_FALSE(HasInk(page, L + nName + 2, top, L + W, top + rh));
            EXPECT_TRUE(IsRule(page, top + rh + 2 * rh / 5, L, L + W));
            EXPECT_TRUE(IsRule(page, bottom + 3 * rh / 5, L, L + W));
            EXPECT_TRUE(HasInk(page, L + W - nPage, bottom + rh, L + W, bottom + 2 * rh)) << "page number";
            EXPECT_FALSE(HasInk(page, L, bottom + rh, L + W - nPage - 2, bottom + 2 * rh));
        } else {
            EXPECT_EQ(g_nPrintTextTop, top + rh);
            EXPECT_FALSE(HasInk(page, 0, 0, page.width(), g_nPrintTextTop)) << "nothing above the text";
            EXPECT_FALSE(HasInk(page, 0, bottom, page.width(), page.height())) << "nothing below it";
        }
        // The rows themselves.
        EXPECT_TRUE(HasInk(page, L, g_nPrintTextTop, L + W, g_nPrintTextTop + rh));
        m_view->OnEndPrinting(&info);
    }
}

TEST_F(PrintTest, SlotTexts)
{
    OpenLines(1, "notes.txt");
    SetLocalTimeClock([] {
        std::tm t{};
        t.tm_year = 126;
        t.tm_mon = 11;
        t.tm_mday = 14;
        t.tm_hour = 13;
        t.tm_min = 5;
        t.tm_sec = 9;
        return t;
    });
    EXPECT_EQ(m_view->FormatPrintSlot(0, 2, 7), "");
    EXPECT_EQ(m_view->FormatPrintSlot(1, 2, 7), "notes.txt");
    EXPECT_EQ(m_view->FormatPrintSlot(2, 2, 7), "12/14/26 13:05:09");
    EXPECT_EQ(m_view->FormatPrintSlot(3, 2, 7), "Page: 2 / 7");
    SetLocalTimeClock({});
    // A remote document names its remote file.
    m_doc->m_bRemote = 1;
    m_doc->m_strRemotePath = QStringLiteral("/var/www/site/index.html");
    EXPECT_EQ(m_view->FormatPrintSlot(1, 1, 1), "index.html");
    m_doc->m_bRemote = 0;
}

// ---- Jobs ----

// The print font is made at the first job for the printer's resolution,
// kept by the next, made again after "Set Print Font..." clears its flag
// and for a printer of another resolution.
TEST_F(PrintTest, ThePrintFontIsMadeWhenItMustBe)
{
    OpenLines(3);
    auto job = [&](int nDpi) {
        QImage page = PageImage(4, 6, nDpi);
        CPrintInfo info;
        EXPECT_EQ(m_view->OnBeginPrinting(&page, &info), 1);
        m_view->OnEndPrinting(&info);
        return g_nPrintRowHeight;
    };
    const int nFirst = job(96);
    EXPECT_EQ(g_bPrinterFontMade, 1);
    g_nFontHeight[FONT_ENTRY_PRINT] = -26;
    EXPECT_EQ(job(96), nFirst) << "kept";
    g_bPrinterFontMade = 0;
    const int nBigger = job(96);
    EXPECT_GT(nBigger, nFirst + nFirst / 2) << "made again";
    EXPECT_GT(job(192), nBigger + nBigger / 2) << "another resolution";
}

// A font that cannot be made (here: on a device without a resolution)
// reports the error and starts no job.
TEST_F(PrintTest, AFontThatCannotBeMadeStartsNoJob)
{
    OpenLines(3);
    QImage page(200, 200, QImage::Format_RGB32);
    page.setDotsPerMeterX(1);
    page.setDotsPerMeterY(1);
    MessageRecorder messages;
    CPrintInfo info;
    EXPECT_EQ(m_view->OnBeginPrinting(&page, &info), 0);
    EXPECT_EQ(messages.texts, QStringList{"Exception in CSetFont()."});
    EXPECT_EQ(m_view->m_bPrinting, 0);
    EXPECT_FALSE(Text()->IsBusy());
    EXPECT_EQ(g_bPrinterFontMade, 0);
}

// A document of three pages prints three pages to PDF through the direct
// print command; caret, anchor and selection are where they were, the
// window is not busy and its own index is back.
TEST_F(PrintTest, ThreePagesToPdf)
{
    QPrinter printer;
    m_frame.printer = &printer;
    OpenLines(3);
    QPrinter* pPrinter = m_view->GetPrinter();
    ASSERT_EQ(pPrinter, &printer) << "the frame's printer";
    pPrinter->setOutputFormat(QPrinter::PdfFormat);
    const QString pdf = Path("out.pdf");
    pPrinter->setOutputFileName(pdf);
    // The rows a page of this printer holds.
    CPrintInfo probe;
    ASSERT_EQ(m_view->OnBeginPrinting(pPrinter, &probe), 1);
    const int R = Rows();
    m_view->OnEndPrinting(&probe);

    OpenLines(2 * R + 1);
    Text()->SetCaretPosition(R + 1, 3);
    Text()->SelectToDocumentEnd();
    std::vector<std::string> log;
    FakeCompare cmp(&log, "A");
    m_view->AddCompareFrame(&cmp);
    CDynamicTree* pOwnIndex = Text()->m_pLineTree;
    const Caret before = CaretOf(Text());
    MessageRecorder messages;
    ASSERT_EQ(m_view->OnCommand(ID_FILE_PRINT_DIRECT), 1);
    EXPECT_EQ(log, std::vector<std::string>{"close A"}) << "compare windows close first";
    EXPECT_EQ(CaretOf(Text()), before);
    EXPECT_TRUE(Text()->HasSelection());
    EXPECT_FALSE(Text()->IsBusy());
    EXPECT_EQ(m_view->m_bPrinting, 0);
    EXPECT_EQ(Text()->m_pLineTree, pOwnIndex);
    EXPECT_EQ(Text()->GetLineCount(), 2 * R + 1);

    EXPECT_EQ(PdfPages(pdf), 3);
    m_view.reset();
    m_frame.printer = nullptr;
}

// A preview runs the job while it is open; a cancelled print dialog starts
// none. Both leave the window as it was.
TEST_F(PrintTest, PreviewAndCancelledDialogLeaveTheWindowAsItWas)
{
    OpenLines(50);
    Text()->SetCaretPosition(7, 2);
    Text()->SelectToDocumentEnd();
    const Caret before = CaretOf(Text());

    QTimer watchdog;
    CloseModalWindowsOnTimeout(watchdog, "a print dialog stayed open");
    // Counted from the preview's event loop: making the print font before
    // it takes long on a loaded machine.
    QTimer::singleShot(0, &watchdog, [&watchdog] { watchdog.start(); });
    int nPrintingInPreview = -1;
    bool bBusyInPreview = false;
    WhenShown([&](QWidget* w) {
        nPrintingInPreview = m_view->m_bPrinting;
        bBusyInPreview = Text()->IsBusy();
        EXPECT_NE(qobject_cast<CDlgPrintPreview*>(w), nullptr);
        static_cast<QDialog*>(w)->reject();
    });
    m_view->OnCommand(ID_FILE_PRINT_PREVIEW);
    EXPECT_EQ(nPrintingInPreview, 1);
    EXPECT_TRUE(bBusyInPreview);
    EXPECT_EQ(m_view->m_bPrinting, 0);
    EXPECT_FALSE(Text()->IsBusy());
    EXPECT_EQ(CaretOf(Text()), before);

    bool bDialog = false;
    WhenShown([&](QWidget* w) {
        bDialog = qobject_cast<QPrintDialog*>(w) != nullptr;
        static_cast<QDialog*>(w)->reject();
    });
    watchdog.start();
    m_view->OnCommand(ID_FILE_PRINT);
    watchdog.stop();
    EXPECT_TRUE(bDialog);
    EXPECT_EQ(m_view->m_bPrinting, 0);
    EXPECT_FALSE(Text()->IsBusy());
    EXPECT_EQ(CaretOf(Text()), before);
}

class PrintPreviewTest : public PrintTest {
protected:
    void TearDown() override
    {
        CDlgPrintPreview::SetPageDrawnHookForTests({});
        SetEditProgressRunner(nullptr);
        SetCancelRequested(0);
        PrintTest::TearDown();
    }
    // The rows a page of the view's printer holds.
    int RowsOnThePrintersPage()
    {
        OpenLines(3);
        CPrintInfo probe;
        EXPECT_EQ(m_view->OnBeginPrinting(m_view->GetPrinter(), &probe), 1);
        const int R = Rows();
        m_view->OnEndPrinting(&probe);
        return R;
    }
    // The first row page nPage of the running job prints.
    QString FirstRowOfPage(unsigned nPage)
    {
        RecordingDC dc;
        Active()->PrintPage(&dc, int(nPage));
        return dc.RowText(g_nPrintTextTop);
    }
};

// The preview draws the page it shows when it shows it, and no other: page
// 1 as it opens, the last page after Ctrl+End (the rows laid out for it),
// the page typed into its page box; Page Up turns back one page, Esc
// closes it and ends the job.
TEST_F(PrintPreviewTest, DrawsOnlyThePagesItShows)
{
    const int R = RowsOnThePrintersPage();
    ASSERT_GT(R, 0);
    constexpr unsigned nPAGES = 41;
    OpenLines(int(nPAGES - 1) * R + 3);
    std::vector<unsigned> drawn;
    CDlgPrintPreview::SetPageDrawnHookForTests([&](unsigned n) { drawn.push_back(n); });
    // Everything the preview drew from the moment it was shown, once it
    // drew something.
    auto pagesDrawn = [&] {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !drawn.empty(); }, 20000));
        QTest::qWait(50);
        std::vector<unsigned> pages = std::move(drawn);
        drawn.clear();
        std::sort(pages.begin(), pages.end());
        pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
        return pages;
    };
    QTimer watchdog;
    CloseModalWindowsOnTimeout(watchdog, "the preview stayed open");
    QTimer::singleShot(0, &watchdog, [&watchdog] { watchdog.start(); });
    unsigned nCount = 0, nAfterPageUp = 0;
    std::vector<unsigned> atOpen, atLast, atTyped;
    QString strLastFirstRow, strTypedFirstRow;
    WhenShown(
        [&](QWidget* w) {
            auto* pPreview = static_cast<CDlgPrintPreview*>(w);
            nCount = pPreview->GetPageCount();
            atOpen = pagesDrawn();
            pPreview->activateWindow();
            QTest::keyClick(pPreview, Qt::Key_End, Qt::ControlModifier);
            atLast = pagesDrawn();
            strLastFirstRow = FirstRowOfPage(pPreview->GetCurrentPage());
            auto* pBox = pPreview->findChild<QSpinBox*>(QStringLiteral("pageNumber"));
            pBox->setValue(7);
            atTyped = pagesDrawn();
            strTypedFirstRow = FirstRowOfPage(pPreview->GetCurrentPage());
            QTest::keyClick(pPreview, Qt::Key_PageUp);
            nAfterPageUp = pPreview->GetCurrentPage();
            QTest::keyClick(pPreview, Qt::Key_Escape);
        },
        [](QWidget* w) { return qobject_cast<CDlgPrintPreview*>(w) != nullptr; });
    m_view->OnCommand(ID_FILE_PRINT_PREVIEW);
    watchdog.stop();
    EXPECT_EQ(nCount, nPAGES);
    EXPECT_EQ(atOpen, std::vector<unsigned>{1});
    EXPECT_EQ(atLast, std::vector<unsigned>{nPAGES});
    EXPECT_EQ(strLastFirstRow, QStringLiteral("line %1").arg((nPAGES - 1) * R + 1));
    EXPECT_EQ(atTyped, std::vector<unsigned>{7});
    EXPECT_EQ(strTypedFirstRow, QStringLiteral("line %1").arg(6 * R + 1));
    EXPECT_EQ(nAfterPageUp, 6u);
    EXPECT_EQ(m_view->m_bPrinting, 0);
    EXPECT_FALSE(Text()->IsBusy());
}

// Landscape in the preview lays the pages out again for the turned page
// (the count a job on that page gives), Portrait turns it back; a turn
// that leaves no room for a row is refused with its message, and the
// printer keeps the set-up the pages are laid out for.
TEST_F(PrintPreviewTest, TurningThePageLaysThePagesOutAgain)
{
    QByteArray bytes;
    for (int i = 1; i <= 400; ++i)
        bytes += "line " + QByteArray::number(i) + " " + QByteArray(i % 150, 'w') + "\r\n";
    QPrinter* pPrinter = nullptr;
    // The page counts of jobs on the two orientations.
    auto pagesOf = [&](QPageLayout::Orientation orientation) {
        OpenBytes(bytes);
        pPrinter = m_view->GetPrinter();
        pPrinter->setPageOrientation(orientation);
        CPrintInfo probe;
        EXPECT_EQ(m_view->OnBeginPrinting(pPrinter, &probe), 1);
        m_view->OnEndPrinting(&probe);
        return probe.GetMaxPage();
    };
    const unsigned nLandscape = pagesOf(QPageLayout::Landscape);
    const unsigned nPortrait = pagesOf(QPageLayout::Portrait);
    ASSERT_NE(nLandscape, nPortrait);

    QTimer watchdog;
    CloseModalWindowsOnTimeout(watchdog, "the preview stayed open");
    watchdog.start();
    for (bool bRoom : {true, false}) {
        if (!bRoom) {
            Set("PRINT_TOP_MARGIN", "4.0");
            Set("PRINT_BOTTOM_MARGIN", "4.0");
        }
        unsigned nBefore = 0, nTurned = 0, nBack = 0;
        QPageLayout::Orientation turned = QPageLayout::Portrait;
        MessageRecorder messages;
        WhenShown(
            [&](QWidget* w) {
                auto* pPreview = static_cast<CDlgPrintPreview*>(w);
                nBefore = pPreview->GetPageCount();
                pPreview->findChild<QAction*>(QStringLiteral("landscape"))->trigger();
                nTurned = pPreview->GetPageCount();
                turned = pPrinter->pageLayout().orientation();
                pPreview->findChild<QAction*>(QStringLiteral("portrait"))->trigger();
                nBack = pPreview->GetPageCount();
                pPreview->reject();
            },
            [](QWidget* w) { return qobject_cast<CDlgPrintPreview*>(w) != nullptr; });
        m_view->OnCommand(ID_FILE_PRINT_PREVIEW);
        EXPECT_EQ(m_view->m_bPrinting, 0);
        EXPECT_EQ(pPrinter->pageLayout().orientation(), QPageLayout::Portrait);
        if (bRoom) {
            EXPECT_EQ(nBefore, nPortrait);
            EXPECT_EQ(nTurned, nLandscape);
            EXPECT_EQ(turned, QPageLayout::Landscape);
            EXPECT_EQ(nBack, nPortrait);
            EXPECT_TRUE(messages.texts.isEmpty());
        } else {
            EXPECT_EQ(nTurned, nBefore);
            EXPECT_EQ(turned, QPageLayout::Portrait);
            EXPECT_EQ(messages.texts,
                      QStringList{"The print margins, header and footer leave no room for the text on the page."});
        }
    }
}

// A large text is laid out behind the progress dialog. Stop there, also
// answered only after the last row was laid out, opens no preview and
// leaves the window as it was: its own index, caret and selection; the
// next preview opens.
TEST_F(PrintPreviewTest, StopWhileLayingOutOpensNoPreview)
{
    OpenLines(20000);
    InstallEditProgressRunner();
    Text()->SetCaretPosition(7, 2);
    Text()->SelectToDocumentEnd();
    const Caret before = CaretOf(Text());
    CDynamicTree* pOwnIndex = Text()->m_pLineTree;
    const int64_t nRows = Text()->GetLineCount();
    QStringList shown;
    ShowWatcher watcher([&](QWidget* w) {
        if (qobject_cast<CDlgWaitingProgress*>(w)) {
            // Its task line is filled as it shows.
            QTimer::singleShot(0, w, [&shown, w] { shown << TaskOf(w); });
        } else if (auto* pDialog = qobject_cast<QDialog*>(w)) {
            shown << (qobject_cast<CDlgPrintPreview*>(w) ? QStringLiteral("preview") : QStringLiteral("a dialog"));
            QTimer::singleShot(0, pDialog, [pDialog] { pDialog->reject(); });
        }
    });

    auto stop = std::make_unique<LateStopDriver>();
    stop->Start();
    m_view->OnCommand(ID_FILE_PRINT_PREVIEW);
    stop->Stop();
    const QStringList questions = stop->questions;
    const bool bClicked = stop->Clicked();
    stop.reset();
    EXPECT_TRUE(bClicked);
    EXPECT_EQ(questions, QStringList{QStringLiteral("Do you want to stop printing?")});
    EXPECT_EQ(shown, QStringList{QStringLiteral("Laying out the pages: doc.txt")});
    EXPECT_EQ(m_view->m_bPrinting, 0);
    EXPECT_FALSE(Text()->IsBusy());
    EXPECT_EQ(Text()->m_pLineTree, pOwnIndex);
    EXPECT_EQ(Text()->GetLineCount(), nRows);
    EXPECT_EQ(CaretOf(Text()), before);
    EXPECT_TRUE(Text()->HasSelection());

    shown.clear();
    m_view->OnCommand(ID_FILE_PRINT_PREVIEW);
    EXPECT_EQ(shown, QStringList({QStringLiteral("Laying out the pages: doc.txt"), QStringLiteral("preview")}));
    EXPECT_EQ(m_view->m_bPrinting, 0);
    EXPECT_EQ(Text()->m_pLineTree, pOwnIndex);
    EXPECT_EQ(CaretOf(Text()), before);
}

// A log of more than 20 MB, laid out on the worker: lines of many lengths,
// so that every page set-up wraps them differently; the last line, short
// and without a line end, is lastLine.
QByteArray LargeLog(int* pnLines, QByteArray* pLastLine)
{
    const QByteArray words = "lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor ";
    QByteArray bytes;
    bytes.reserve(21 << 20);
    int n = 0;
    while (bytes.size() < (20 << 20)) {
        ++n;
        QByteArray line = QByteArray::number(n) + " ";
        for (int nLength = n * 37 % 230; line.size() < nLength;)
            line += words.left(nLength - line.size());
        bytes += line + "\n";
    }
    *pLastLine = "the end of the log";
    bytes += *pLastLine;
    *pnLines = n + 1;
    return bytes;
}

// One step in the open preview: the page shown before it (0: the last),
// its button, and the paper the page set-up dialog chooses (none: the
// dialog does not come up).
struct PreviewStep {
    unsigned nShown;
    const char* pszAction;
    const char* pszPaper = nullptr;
};

// A large text in the open preview, turned to Landscape and Portrait four
// times and set up on another paper once, while its page view repaints all
// the while: every layout gives the page count and the last page a fresh
// job on that set-up gives (the text's last line the last row, nothing
// past it), no page is drawn while the worker lays the pages out, and the
// page shown is kept within the new count.
TEST_F(PrintPreviewTest, LayingOutAgainGivesWhatAFreshJobGives)
{
    int nLines = 0;
    QByteArray lastLine;
    const QByteArray bytes = LargeLog(&nLines, &lastLine);
    // Loaded as the program loads it: on the worker.
    InstallEditProgressRunner();
    OpenBytes(bytes);
    QPrinter* pPrinter = m_view->GetPrinter();
    pPrinter->setPageSize(QPageSize(QPageSize::A4));
    pPrinter->setPageOrientation(QPageLayout::Portrait);
    // Page 1 or 2 shown while a layout runs would be drawn from the
    // window's own rows; the last page shown must come within a count that
    // fell.
    const std::vector<PreviewStep> steps = {
        {1, "landscape"}, {0, "portrait"}, {2, "landscape"}, {0, "portrait"}, {1, "pageSetup", "A5"}};

    // Each row of a page of the running job: its line number and its text.
    auto pageRows = [&](unsigned nPage) {
        RecordingDC dc;
        Active()->PrintPage(&dc, int(nPage));
        QStringList rows;
        for (int i = 0; i < Rows(); ++i) {
            const int y = g_nPrintTextTop + i * g_nPrintRowHeight;
            rows << dc.Number(y).trimmed() + u'|' + dc.RowText(y).trimmed();
        }
        return rows;
    };
    struct Laid {
        QPageLayout layout;
        unsigned nCount, nPage;
        QStringList lastPage;
    };
    std::vector<Laid> laid;
    int nDrawn = 0, nDrawnWhileLayingOut = 0;
    CDlgPrintPreview::SetPageDrawnHookForTests([&](unsigned) {
        // The layout runs behind its progress dialog.
        ++(g_pWaitingProgress.load() ? nDrawnWhileLayingOut : nDrawn);
    });
    QTimer watchdog;
    CloseModalWindowsOnTimeout(watchdog, "a dialog of the preview stayed open",
                               [](QWidget* w) { return qobject_cast<CDlgWaitingProgress*>(w) != nullptr; });
    watchdog.start();
    WhenShown(
        [&](QWidget* w) {
            auto* pPreview = static_cast<CDlgPrintPreview*>(w);
            auto* pView = pPreview->findChild<QAbstractScrollArea*>(QStringLiteral("pageView"));
            QTimer repaint;
            repaint.setInterval(1);
            QObject::connect(&repaint, &QTimer::timeout, pView, [pView] { pView->viewport()->repaint(); });
            repaint.start();
            auto record = [&] {
                const unsigned nCount = pPreview->GetPageCount();
                laid.push_back({pPrinter->pageLayout(), nCount, pPreview->GetCurrentPage(), pageRows(nCount)});
            };
            record();
            for (const PreviewStep& step : steps) {
                pPreview->GoToPage(step.nShown ? step.nShown : pPreview->GetPageCount());
                QTest::qWait(5);
                if (step.pszPaper) {
                    WhenShown(
                        [&step](QWidget* pSetUp) {
                            auto* pPaper = pSetUp->findChild<QComboBox*>(QStringLiteral("pageSizeCombo"));
                            ASSERT_NE(pPaper, nullptr);
                            const int nIndex = pPaper->findText(QLatin1String(step.pszPaper));
                            ASSERT_GE(nIndex, 0);
                            pPaper->setCurrentIndex(nIndex);
                            static_cast<QDialog*>(pSetUp)->accept();
                        },
                        [](QWidget* pSetUp) { return qobject_cast<QPageSetupDialog*>(pSetUp) != nullptr; });
                }
                pPreview->findChild<QAction*>(QLatin1String(step.pszAction))->trigger();
                record();
            }
            repaint.stop();
            pPreview->reject();
        },
        [](QWidget* w) { return qobject_cast<CDlgPrintPreview*>(w) != nullptr; });
    m_view->OnCommand(ID_FILE_PRINT_PREVIEW);
    watchdog.stop();
    EXPECT_EQ(m_view->m_bPrinting, 0);
    ASSERT_EQ(laid.size(), steps.size() + 1);
    EXPECT_EQ(nDrawnWhileLayingOut, 0);
    EXPECT_GT(nDrawn, 0);

    // Each set-up the preview was laid out for, in a fresh job: a new
    // window, whose print index was never laid out before.
    const QString strLastRow = QStringLiteral("%1|%2").arg(nLines).arg(QString::fromLatin1(lastLine));
    std::vector<Laid> fresh;
    for (size_t i = 0; i < laid.size(); ++i) {
        SCOPED_TRACE(i == 0 ? std::string("as the preview opened") : std::string("after ") + steps[i - 1].pszAction);
        const Laid& shown = laid[i];
        EXPECT_GE(shown.nPage, 1u);
        EXPECT_LE(shown.nPage, shown.nCount);
        const qsizetype nLast = shown.lastPage.indexOf(strLastRow);
        EXPECT_GE(nLast, 0) << "the last page holds the text's last line";
        for (qsizetype r = std::max<qsizetype>(nLast, 0) + 1; r < shown.lastPage.size(); ++r)
            EXPECT_EQ(shown.lastPage[r], QStringLiteral("|")) << "row " << r << " lies past the text";
        auto it = std::find_if(fresh.begin(), fresh.end(), [&](const Laid& f) { return f.layout == shown.layout; });
        if (it == fresh.end()) {
            OpenBytes(bytes);
            pPrinter = m_view->GetPrinter();
            pPrinter->setPageLayout(shown.layout);
            CPrintInfo job;
            EXPECT_EQ(m_view->OnBeginPrinting(pPrinter, &job), 1);
            fresh.push_back({shown.layout, job.GetMaxPage(), 0, pageRows(job.GetMaxPage())});
            m_view->OnEndPrinting(&job);
            it = fresh.end() - 1;
        }
        EXPECT_EQ(shown.nCount, it->nCount);
        EXPECT_EQ(shown.lastPage, it->lastPage);
    }
    // Three set-ups, each with its own count.
    ASSERT_EQ(fresh.size(), 3u);
    EXPECT_NE(fresh[0].nCount, fresh[1].nCount);
    EXPECT_NE(fresh[0].nCount, fresh[2].nCount);
    EXPECT_NE(fresh[1].nCount, fresh[2].nCount);
}

// Many pages print behind the progress dialog, a few at a time between the
// events; Stop ends the job with the pages in hand, and the window is as
// it was.
TEST_F(PrintPreviewTest, ManyPagesPrintBehindTheDialogWhichStops)
{
    QPrinter printer;
    m_frame.printer = &printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    const QString pdf = Path("many.pdf");
    printer.setOutputFileName(pdf);
    const int R = RowsOnThePrintersPage();
    ASSERT_GT(R, 0);
    OpenLines(20000);
    const int nPages = (20000 + R - 1) / R;
    InstallEditProgressRunner();
    CDynamicTree* pOwnIndex = Text()->m_pLineTree;
    QStringList tasks;
    ShowWatcher watcher([&](QWidget* w) {
        if (qobject_cast<CDlgWaitingProgress*>(w))
            QTimer::singleShot(0, w, [&tasks, w] { tasks << TaskOf(w); });
    });
    // Cancel on the printing dialog as soon as it is up, and Yes.
    MessageRecorder messages(IDYES);
    QTimer poll;
    poll.setInterval(2);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* w = QApplication::activeModalWidget();
        if (w && w->isVisible() && TaskOf(w).startsWith(QStringLiteral("Printing: "))) {
            poll.stop();
            w->findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();
        }
    });
    poll.start();
    ASSERT_EQ(m_view->OnCommand(ID_FILE_PRINT_DIRECT), 1);
    poll.stop();
    EXPECT_EQ(tasks,
              QStringList({QStringLiteral("Laying out the pages: doc.txt"), QStringLiteral("Printing: doc.txt")}));
    EXPECT_EQ(messages.texts, QStringList{QStringLiteral("Do you want to stop printing?")});
    // The pages printed before the Stop stay in the PDF.
    const int nPrinted = PdfPages(pdf);
    EXPECT_GE(nPrinted, 1);
    EXPECT_LT(nPrinted, nPages);
    EXPECT_EQ(m_view->m_bPrinting, 0);
    EXPECT_FALSE(Text()->IsBusy());
    EXPECT_EQ(Text()->m_pLineTree, pOwnIndex);
    EXPECT_EQ(Text()->GetLineCount(), 20000);
    m_view.reset();
    m_frame.printer = nullptr;
}

} // namespace
