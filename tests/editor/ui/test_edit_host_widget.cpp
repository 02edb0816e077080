// The text window drawn by its widget host: pixels read from grab() at
// positions computed from the width table of the pinned font.

#include "../editor_pool_environment.h"
#include "core/global_component.h"
#include "editor/edit_colors.h"
#include "editor/edit_text.h"
#include "editor/ui/edit_host_widget.h"
#include "editor/ui/editor_font.h"
#include "platform/app_services.h"
#include "platform/ui/color_ref.h"

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kRowStart = 0xC0000000; // view-line and document-line start
constexpr uint32_t kSelBack = 0x00FF00;    // green, unlike every default

// Rows given as UTF-16 text, read the way the line index hands them out.
class RowsText : public CEditText {
public:
    std::vector<std::u16string> rows;
    std::vector<uint32_t> attrs;

    RowsText()
    {
        m_nEditFlags = ApplyFileFormat(m_nEditFlags, MakeFileFormat(ENCODING_UTF16LE, 0, 0)) | EF_LOADED;
    }
    void SetRows(std::vector<std::u16string> r)
    {
        rows = std::move(r);
        attrs.assign(rows.size(), kRowStart);
    }
    int64_t GetLineCount() override { return int64_t(rows.size()); }
    int64_t GetRowBytes(int64_t r, char* out) override
    {
        std::memset(out, 0, 4);
        if (r < 0 || r >= GetLineCount())
            return 0;
        std::memcpy(out, rows[r].data(), 2 * rows[r].size());
        std::memset(out + 2 * rows[r].size(), 0, 4);
        return int64_t(2 * rows[r].size());
    }
    int64_t GetRowTextW(int64_t r, char16_t* out) override
    {
        out[0] = 0;
        if (r < 0 || r >= GetLineCount())
            return 0;
        std::memcpy(out, rows[r].data(), 2 * rows[r].size());
        out[rows[r].size()] = 0;
        return int64_t(rows[r].size());
    }
    int64_t GetRowLength(int64_t r) override { return r >= 0 && r < GetLineCount() ? int64_t(rows[r].size()) : 0; }
    void SetEarlyRows(int n) { m_nEarlyRows.store(n); }
    int64_t GetRowLineInfo(int64_t r, uint32_t* attr) override
    {
        *attr = r >= 0 && r < GetLineCount() ? attrs[r] : 0x400;
        return r;
    }
};

// One token a row, of the state the test gives.
class StateAdapter : public CTextAdapter {
public:
    uint32_t state = 0;
    int GetNextToken(CTextAdapterWindow*, const char16_t*, int64_t nLength, int64_t* pnPos, char16_t* pToken,
                     uint32_t* pnState) override
    {
        if (*pnPos >= nLength)
            return 0;
        *pnPos = nLength;
        pToken[0] = 0;
        *pnState = state;
        return 1;
    }
    void SetTags(struTagPosition start, struTagPosition end)
    {
        m_posStartTag = start;
        m_posEndTag = end;
    }
};

int Width(const std::u16string& s)
{
    int w = 0;
    for (char16_t c : s)
        w += g_anCharWidth[c];
    return w;
}

class HostPaint : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(CSetFont(-14, 400, 0, 0, QStringLiteral("DejaVu Sans Mono")), 1);
        std::copy(std::begin(g_crDefaultColors), std::end(g_crDefaultColors), g_crColors);
        g_crColors[COLOR_EDITOR_SELECTED_TEXT_BACKGROUND] = kSelBack;
        g_crLineIndexBackground = g_crDefaultColors[COLOR_EDITOR_LINE_INDEX_BACKGROUND_OFFICE2003];
        g_bShowLineNumbers = 1;
        g_bDrawVerticalIndentLines = 0;
        g_bHighlightSelectedWords = 1;
        g_bTextShowHiddenCharacters = 0;
        rh = g_nRowHeight;
        host = std::make_unique<CEditHostWidget>(&win);
        host->resize(400, rh * 6);
        win.m_nGutterWidth = 40;
    }
    QImage Grab() { return host->grab().toImage(); }
    uint32_t Pixel(const QImage& img, int x, int y) { return ColorRefFromColor(img.pixelColor(x, y)); }
    // Whether any pixel of the rectangle has the colour.
    bool Has(const QImage& img, int l, int t, int r, int b, uint32_t cr)
    {
        for (int y = t; y < b; ++y)
            for (int x = l; x < r; ++x)
                if (Pixel(img, x, y) == cr)
                    return true;
        return false;
    }
    int X0() const { return win.m_nGutterWidth + win.m_nScrollX; }

    RowsText win;
    std::unique_ptr<CEditHostWidget> host;
    int rh = 0;
};

TEST_F(HostPaint, FrameAndMarginsBelowTheRows)
{
    host->resize(400, rh * 5 / 2);
    win.SetRows({u"one", u"two", u"three"});
    win.m_nCaretLine = 1;
    win.m_nAnchorLine = 1;
    const QImage img = Grab();
    const int below = 2 * rh + 1;
    EXPECT_EQ(Pixel(img, 5, below), g_crLineIndexBackground);
    EXPECT_EQ(Pixel(img, 200, below), g_crColors[COLOR_EDITOR_BACKGROUND]);
    for (int y : {0, rh + 1, below})
        EXPECT_EQ(Pixel(img, win.m_nGutterWidth - 1, y), g_crColors[COLOR_EDITOR_BACKGROUND]) << y;
    EXPECT_EQ(Pixel(img, 200, rh + 1), g_crColors[COLOR_EDITOR_ACTIVE_LINE_BACKGROUND]);
    EXPECT_EQ(Pixel(img, 200, 1), g_crColors[COLOR_EDITOR_BACKGROUND]);
    EXPECT_TRUE(Has(img, 2, 0, win.m_nGutterWidth - 2, rh, g_crColors[COLOR_EDITOR_LINE_INDEX_TEXT]));
}

TEST_F(HostPaint, LineNumbersOnTheFirstRowOfALineOrAThinGutter)
{
    win.SetRows({u"wrapped", u"row", u"next"});
    win.attrs[1] = 0x80000000; // a view line that continues a document line
    QImage img = Grab();
    const uint32_t ink = g_crColors[COLOR_EDITOR_LINE_INDEX_TEXT];
    EXPECT_TRUE(Has(img, 0, 0, win.m_nGutterWidth - 2, rh, ink));
    EXPECT_FALSE(Has(img, 0, rh, win.m_nGutterWidth - 2, 2 * rh, ink));
    EXPECT_TRUE(Has(img, 0, rh, win.m_nGutterWidth - 2, 2 * rh, g_crLineIndexBackground));
    EXPECT_TRUE(Has(img, 0, 2 * rh, win.m_nGutterWidth - 2, 3 * rh, ink));

    g_bShowLineNumbers = 0;
    img = Grab();
    EXPECT_EQ(win.m_nGutterWidth, 3);
    EXPECT_EQ(Pixel(img, 0, 1), g_crLineIndexBackground);
    EXPECT_EQ(Pixel(img, 1, 1), g_crColors[COLOR_EDITOR_BACKGROUND]);
    EXPECT_EQ(Pixel(img, 2, 1), g_crColors[COLOR_EDITOR_BACKGROUND]);
}

// A selected piece shows where tabs end: tab stops every 4 spaces from x0.
TEST_F(HostPaint, TabsReachTheNextStop)
{
    const int T = 4 * g_nSpaceWidth;
    const struct {
        std::u16string text;
        int64_t selectTo;
        int end;
    } cases[] = {
        {u"\tX", 1, T},
        {u"ab\tX", 3, T},
        {std::u16string(4, u' ') + u"\tX", 5, 2 * T}, // a tab from a stop is a full stop wide
    };
    for (const auto& c : cases) {
        win.SetRows({c.text});
        win.m_nAnchorLine = win.m_nCaretLine = 0;
        win.m_nAnchorByte = 0;
        win.m_nCaretByte = c.selectTo;
        const QImage img = Grab();
        EXPECT_EQ(Pixel(img, X0() + c.end - 1, 1), kSelBack);
        EXPECT_NE(Pixel(img, X0() + c.end, 1), kSelBack);
        EXPECT_EQ(win.MeasureRowText(c.text.c_str(), c.selectTo), c.end);
    }
}

TEST_F(HostPaint, ZeroWidthSelectionMarks)
{
    win.SetRows({u"abc", u"def", u"ghi"});
    // From the end of row 0 to the start of row 1, made downwards.
    win.m_nAnchorLine = 0;
    win.m_nAnchorByte = 3;
    win.m_nCaretLine = 1;
    win.m_nCaretByte = 0;
    QImage img = Grab();
    const int mx = X0() + Width(u"abc");
    EXPECT_EQ(Pixel(img, mx, 1), kSelBack);
    EXPECT_EQ(Pixel(img, mx + 1, rh - 1), kSelBack);
    EXPECT_NE(Pixel(img, mx + 2, 1), kSelBack);
    EXPECT_FALSE(Has(img, X0(), rh, X0() + 2, 2 * rh, kSelBack));

    // A zero-width column block over three rows: bars but on the caret's.
    win.m_nEditFlags |= EF_COLUMN_MODE;
    win.m_nAnchorLine = 0;
    win.m_nCaretLine = 2;
    win.m_nAnchorByte = win.m_nCaretByte = 1;
    win.m_nAnchorColumn = win.m_nCaretColumn = 1;
    img = Grab();
    const int bx = X0() + g_anCharWidth[u'a'];
    EXPECT_EQ(Pixel(img, bx, 1), kSelBack);
    EXPECT_EQ(Pixel(img, bx, rh + 1), kSelBack);
    EXPECT_FALSE(Has(img, bx, 2 * rh, bx + 2, 3 * rh, kSelBack));
    win.m_nEditFlags &= ~EF_COLUMN_MODE;
}

TEST_F(HostPaint, SelectedWordOccurrences)
{
    const uint32_t hi = g_crColors[COLOR_HIGHLIGHTED_SELECTED_WORDS_BACKGROUND];
    win.SetRows({u"Foo foo food", u"x foo"});
    win.m_strSelectedWord = QStringLiteral("FOO");
    win.m_nCaretLine = win.m_nAnchorLine = 1;
    win.m_nAnchorByte = 2;
    win.m_nCaretByte = 5;
    const QImage img = Grab();
    const int w4 = Width(u"Foo ");
    EXPECT_EQ(Pixel(img, X0() + 1, 1), hi);
    EXPECT_EQ(Pixel(img, X0() + w4 + 1, 1), hi);
    EXPECT_NE(Pixel(img, X0() + w4 + Width(u"foo") + 1, 1), hi);
    EXPECT_FALSE(Has(img, X0() + 2 * w4, 0, X0() + Width(u"Foo foo food"), rh, hi));
    // The selection itself keeps the selection colours.
    EXPECT_EQ(Pixel(img, X0() + Width(u"x ") + 1, rh + 1), kSelBack);
    EXPECT_FALSE(Has(img, X0(), rh, 400, 2 * rh, hi));
}

TEST_F(HostPaint, TokenColoursByPrecedence)
{
    StateAdapter adapter;
    win.m_pActiveAdapter = &adapter;
    win.SetRows({u"MMMMMMMM"});
    win.m_nCaretLine = win.m_nAnchorLine = 3;
    const struct {
        uint32_t state;
        int colour;
    } cases[] = {
        {0x0, COLOR_EDITOR_TEXT},
        {0x400, COLOR_EDITOR_WEB_SERVER_PAGE_TEXT},
        {0x410, COLOR_EDITOR_KEY_WORDS},
        {0x8410, COLOR_EDITOR_TEXT_IN_QUOTATION_MARK},
        {0x40, COLOR_EDITOR_TEXT_IN_QUOTATION_MARK},
        {0x8451, COLOR_EDITOR_COMMENTS},
    };
    for (const auto& c : cases) {
        adapter.state = c.state;
        const QImage img = Grab();
        EXPECT_TRUE(Has(img, X0(), 0, X0() + Width(u"MMMMMMMM"), rh, g_crColors[c.colour])) << c.state;
    }
    win.m_pActiveAdapter = &win.m_adapters.m_adapter;
}

TEST_F(HostPaint, BlockTagFramesOnlyRightOfTheGutter)
{
    StateAdapter adapter;
    win.m_pActiveAdapter = &adapter;
    win.SetRows({u"if (x) {", u"}"});
    win.m_nCaretLine = win.m_nAnchorLine = 3;
    adapter.SetTags({0, 7, 8}, {1, 0, 1});
    QImage img = Grab();
    const int l = X0() + Width(u"if (x) ");
    EXPECT_EQ(Pixel(img, l, 0), 0x808080u);
    EXPECT_EQ(Pixel(img, X0(), rh), 0x808080u);

    // Scrolled so the start tag's frame would begin left of the gutter.
    win.m_nScrollX = -(Width(u"if (x) ") + 2);
    img = Grab();
    EXPECT_FALSE(Has(img, win.m_nGutterWidth, 0, win.m_nGutterWidth + 10, 1, 0x808080u));
    win.m_pActiveAdapter = &win.m_adapters.m_adapter;
}

// A wide glyph, from the font or its fallback, fills the room the width
// table gives it: the selected neighbour after it, a run of its own, does
// not paint over a part of it. The heart and its kin run past the font's
// cell; letters after them in the same run keep to the table.
TEST_F(HostPaint, WideGlyphsAreNotClippedByTheirNeighbours)
{
    const std::u16string glyphs[] = {u"\u2605", u"\u2764", u"\u2665", u"\u263A", u"\u2600", u"\u4E2D", u"\uAC00"};
    for (const std::u16string& glyph : glyphs) {
        const std::u16string text = u" " + glyph + u"b";
        const QString name = QString::fromStdU16String(glyph);
        win.SetRows({text, u"x", u"y"});
        win.m_nAnchorLine = win.m_nCaretLine = 0;
        win.m_nAnchorByte = int64_t(1 + glyph.size());
        win.m_nCaretByte = win.m_nAnchorByte + 1;
        const QImage img = Grab();
        const int l = X0(), r = X0() + Width(u" " + glyph);
        const uint32_t back = Pixel(img, 399, rh / 2);
        auto inkColumns = [&](const QImage& im, int from, int to, uint32_t bg) {
            int n = 0;
            for (int x = from; x < to; ++x)
                for (int y = 0; y < rh; ++y)
                    if (Pixel(im, x, y) != bg) {
                        ++n;
                        break;
                    }
            return n;
        };
        // The glyph drawn alone, nothing beside it.
        QImage alone(3 * r, rh, QImage::Format_RGB32);
        alone.fill(Qt::white);
        {
            QPainter painter(&alone);
            painter.setFont(*GetEditorFont());
            painter.setPen(Qt::black);
            painter.drawText(QPoint(r, QFontMetrics(*GetEditorFont()).ascent()), name);
        }
        const int nAlone = inkColumns(alone, 0, alone.width(), 0xFFFFFF);
        EXPECT_GT(nAlone, 0) << name.toStdString();
        EXPECT_EQ(inkColumns(img, l, r, back), nAlone) << name.toStdString() << " drawn in " << r - l - Width(u" ");
        EXPECT_EQ(Pixel(img, r, rh / 2), kSelBack) << name.toStdString();

        // Unselected, the letter after it lands where the table puts it:
        // the row drawn as one run inks what the glyph and the letter drawn
        // each at its own place ink.
        win.m_nAnchorByte = win.m_nCaretByte = 0;
        win.m_nCaretLine = win.m_nAnchorLine = 2;
        const QImage row = Grab();
        const int nEnd = X0() + Width(text);
        QImage apart(nEnd - l, rh, QImage::Format_RGB32);
        apart.fill(Qt::white);
        {
            QPainter painter(&apart);
            painter.setFont(*GetEditorFont());
            painter.setPen(Qt::black);
            const int nBase = QFontMetrics(*GetEditorFont()).ascent();
            painter.drawText(QPoint(Width(u" "), nBase), name);
            painter.drawText(QPoint(r - l, nBase), QStringLiteral("b"));
        }
        EXPECT_EQ(inkColumns(row, l, nEnd, Pixel(row, 399, rh / 2)), inkColumns(apart, 0, apart.width(), 0xFFFFFF))
            << name.toStdString();
    }
}

// Characters outside the Basic Multilingual Plane have one width for each
// block of 1,024, often narrower than the glyph: the letters after them
// still land where the table puts them, so the row ends with its last
// letter and the caret stands after it.
TEST_F(HostPaint, LettersAfterPairsKeepToTheTableAndTheCaretFollowsTheLastOne)
{
    const std::u16string tail = u"abcdefgh";
    const std::u16string text = u"\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600 " + tail;
    win.SetRows({text, u"x"});
    win.m_nAnchorLine = win.m_nCaretLine = 0;
    win.m_nAnchorByte = win.m_nCaretByte = int64_t(text.size());
    win.MeasureCaret(0, int64_t(text.size()));
    host->resize(X0() + Width(text) + 60, rh * 4);
    const QImage img = Grab();
    const uint32_t back = Pixel(img, img.width() - 1, rh / 2);
    const int xTail = X0() + Width(text) - Width(tail), xEnd = X0() + Width(text);

    // The letters drawn alone at the table's x of the first one.
    QImage alone(Width(tail), rh, QImage::Format_RGB32);
    alone.fill(Qt::white);
    {
        QPainter painter(&alone);
        painter.setFont(*GetEditorFont());
        painter.setPen(Qt::black);
        painter.drawText(QPoint(0, QFontMetrics(*GetEditorFont()).ascent()), QString::fromStdU16String(tail));
    }
    QString drawn, expected;
    for (int y = 0; y < rh; ++y) {
        for (int x = 0; x < alone.width(); ++x) {
            expected += Pixel(alone, x, y) != 0xFFFFFF ? u'#' : u'.';
            drawn += Pixel(img, xTail + x, y) != back ? u'#' : u'.';
        }
        expected += u'\n';
        drawn += u'\n';
    }
    EXPECT_EQ(drawn.toStdString(), expected.toStdString());

    // The caret bar stands right after the last letter.
    int l = 0, t = 0, r = 0, b = 0;
    uint32_t cr = 0;
    ASSERT_TRUE(win.GetCaretBar(&l, &t, &r, &b, &cr));
    EXPECT_EQ(l, xEnd);
}

// While its text loads on a worker the window has nothing to draw but its
// background, or the first rows while the worker waits for them to be
// drawn; a window that has drawn its text or first rows keeps them while a
// job runs.
TEST_F(HostPaint, ALoadingWindowShowsItsBackgroundAndABusyOneItsText)
{
    win.SetRows({u"text", u"x"});
    const QImage loaded = Grab();
    const auto only = [](const QImage& img, uint32_t cr) {
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (ColorRefFromColor(img.pixelColor(x, y)) != cr)
                    return false;
        return true;
    };
    EXPECT_FALSE(only(loaded, g_crColors[COLOR_EDITOR_BACKGROUND]));

    win.m_nEditFlags &= ~EF_LOADED;
    win.BeginBusy();
    EXPECT_TRUE(only(Grab(), g_crColors[COLOR_EDITOR_BACKGROUND])) << "loading";
    win.SetEarlyRows(CEditBase::EARLY_ROWS_DRAWING);
    EXPECT_EQ(Grab(), loaded) << "the first rows while loading";
    win.SetEarlyRows(CEditBase::EARLY_ROWS_SHOWN);
    {
        QImage shown = loaded;
        QPainter painter(&shown);
        host->render(&painter);
        painter.end();
        EXPECT_EQ(shown, loaded) << "the first rows stay while the load goes on";
    }
    win.SetEarlyRows(CEditBase::EARLY_ROWS_NONE);
    win.m_nEditFlags |= EF_LOADED;
    // A job's paint draws nothing over what is on screen.
    QImage kept = loaded;
    {
        QPainter painter(&kept);
        host->render(&painter);
    }
    EXPECT_EQ(kept, loaded) << "busy after the load";
    win.EndBusy();
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    if (!home.isValid())
        return 2;
    for (const char* var : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"})
        setenv(var, home.path().toLocal8Bit().constData(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    if (!InitAppFolders())
        return 2;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
