// The hex window in its widget host: pixels of the carets and the character
// column, bytes through the real clipboard, and the popup of a pending hex
// digit.

#include "core/app_settings.h"
#include "core/global_component.h"
#include "editor/edit_bin.h"
#include "editor/edit_clipboard.h"
#include "editor/edit_colors.h"
#include "editor/edit_host.h"
#include "editor/edit_text.h"
#include "editor/ui/dlg_hex_input.h"
#include "editor/ui/edit_host_widget.h"
#include "editor/ui/editor_font.h"
#include "platform/code_page.h"
#include "platform/message_box.h"
#include "platform/ui/color_ref.h"
#include "text/dynamic_buffer.h"

#include "../../support/offscreen_test_main.h"
#include "../editor_pool_environment.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// What the main frame does with its popup.
class PopupFrame : public CEditFrameServices {
public:
    // The window reaches this popup through the frame services and the tests read it directly, so
    // both see the same pending digit.
    CDlgHexInput popup;
    void SetStatusPosition(CEditBase*, int64_t, int64_t) override {}
    void ShowHexInputBar(int nMode, const QString& strText) override { popup.ShowBar(nMode, strText); }
    CHexInputBar* GetHexInputBar() override { return &popup; }
};

// Records InsertText; the base then makes the edit.
class RecordingBin : public CEditBin {
public:
    std::vector<std::pair<std::string, int>> inserts;
    int InsertText(const char* p, int64_t n, int flags) override
    {
        // Recorded before the base call and with the length given, so zero bytes inside the data
        // are kept.
        inserts.push_back({std::string(p ? p : "", size_t(n)), flags});
        return CEditBin::InsertText(p, n, flags);
    }
};

// One hex window over its own buffer. The window points at the buffer and the host at the window,
// so they must go in the order host, window data, buffer.
struct Document {
    CDynamicBuffer buffer;
    RecordingBin win;
    std::unique_ptr<CEditHostWidget> host;

    // The bytes go in as one version and are counted before the window gets the buffer, as
    // LoadText works from what the buffer holds by then.
    explicit Document(const std::string& bytes)
    {
        const int v = buffer.PushVersion(0, 0);
        if (!bytes.empty())
            buffer.InsertData(v, 0, bytes.data(), int64_t(bytes.size()));
        buffer.Recount();
        win.m_pBuffer = &buffer;
        // The caret starts among the hex digits. With this flag off, typed keys go to the
        // character column.
        win.m_nEditFlags |= EF_HEX_AREA;
        win.LoadText();
        host = std::make_unique<CEditHostWidget>(&win);
        // Each byte takes three digit widths in the hex part and one in the characters, which
        // makes four for each of 16 bytes. The half row at the bottom gives the caret test a strip
        // below the last whole row.
        host->resize(16 * 4 * g_nDigitWidth + 100, g_nRowHeight * 6 + g_nRowHeight / 2);
    }
    ~Document()
    {
        host.reset();
        buffer.Release();
    }
    // The tests that check focus or send keys need the window shown and active, and the events
    // must be processed before they go on.
    void Show()
    {
        host->show();
        host->activateWindow();
        host->setFocus();
        QApplication::processEvents();
    }
    std::string Text()
    {
        std::string s(size_t(buffer.GetTotalLength()), '\0');
        if (!s.empty())
            buffer.ReadData(0, s.data(), int64_t(s.size()));
        return s;
    }
    // The first call moves the caret and the anchor together; the second moves only the caret. The
    // end is exclusive: Select(1, 4) on "xABCy" takes "ABC".
    void Select(int64_t from, int64_t to)
    {
        win.SetCaretByOffset(from, 1);
        win.SetCaretByOffset(to, 0);
    }
};

class HexWidget : public ::testing::Test {
protected:
    // The tests compute pixel positions from the digit width and the row height, so the suite
    // stops here if the font cannot be set. In code page 1252 the byte E9 is the e with acute that
    // one test types.
    static void SetUpTestSuite()
    {
        setenv("CORVANTIS_ANSI_CODEPAGE", "1252", 1);
        ResetAnsiCodePageForTests();
        g_bConfigLoaded = 1;
        ASSERT_EQ(CSetFont(-14, 400, 0, 0, QStringLiteral("DejaVu Sans Mono")), 1);
    }
    void SetUp() override
    {
        // The colours and the line layout are globals, so each test sets them afresh and does not
        // depend on the one before it.
        std::copy(std::begin(g_crDefaultColors), std::end(g_crDefaultColors), g_crColors);
        g_nHexBytesPerLine = 16;
        g_bShowLineNumbers = 1;
        SetEditFrameServices(&frame);
        // The handler answers OK at once and keeps the text as "caption: text", so a refused paste
        // can be checked without a box waiting for a click.
        SetMessageBoxHandler([this](const QString& text, const QString& caption, unsigned) {
            messages.push_back(caption + QStringLiteral(": ") + text);
            return IDOK;
        });
    }
    void TearDown() override
    {
        // The popup is closed while the frame services are still in place. The services and the
        // message handler both point into this fixture and must be cleared before it is destroyed.
        frame.popup.ShowBar(0, QString());
        SetEditFrameServices(nullptr);
        SetMessageBoxHandler({});
    }
    // Gives the pixel as a colour value of the same kind as g_crColors, so the two can be compared
    // directly.
    static uint32_t Pixel(const QImage& img, int x, int y) { return ColorRefFromColor(img.pixelColor(x, y)); }

    PopupFrame frame;
    std::vector<QString> messages;
};

TEST_F(HexWidget, CaretsAndTheCharacterColumn)
{
    Document doc("AB DEFGHIJ"); // a blank at the caret: no glyph beside the second caret
    doc.Show();
    ASSERT_TRUE(doc.host->hasFocus());
    const int dw = g_nDigitWidth, rh = g_nRowHeight;
    doc.win.m_nEditFlags |= EF_OVERWRITE;
    doc.win.SetCaretByOffset(2, 1);
    // Restarting the blink puts the caret in its visible phase, so the grabbed image does not
    // depend on timing.
    doc.win.RestartCaretBlink();
    QImage img = doc.host->grab().toImage();
    const int x0 = doc.win.m_nGutterWidth + doc.win.m_nScrollX;
    // Byte 2 starts at 2 * 3 = 6 digit widths. Its digits fill the pixels from 6 * dw to 8 * dw -
    // 1, and 8 * dw is already the gap before the next byte.
    const uint32_t crOver = g_crColors[COLOR_CURSOR_OVERWRITE_MODE];
    // In overwrite mode the caret covers both digits of its byte.
    for (int x : {x0 + 6 * dw, x0 + 8 * dw - 1})
        EXPECT_EQ(Pixel(img, x, rh / 2), crOver) << x;
    EXPECT_NE(Pixel(img, x0 + 8 * dw, rh / 2), crOver);
    // The second caret: one pixel on the same byte in the characters.
    const int cx = x0 + doc.win.m_nCharAreaX + 2 * dw;
    EXPECT_EQ(Pixel(img, cx, rh / 2), crOver);
    EXPECT_NE(Pixel(img, cx + 1, rh / 2), crOver);
    // The character column runs below the last whole row to the bottom.
    const int bottom = doc.host->height() - 1;
    EXPECT_EQ(Pixel(img, x0 + doc.win.m_nCharAreaX + 3, bottom), g_crHexTextBackground);
    EXPECT_EQ(Pixel(img, x0 + 3, bottom), g_crColors[COLOR_EDITOR_BACKGROUND]);

    // Insert mode draws it in the insert colour; a selection draws none.
    doc.win.m_nEditFlags &= ~EF_OVERWRITE;
    doc.win.RestartCaretBlink();
    img = doc.host->grab().toImage();
    EXPECT_EQ(Pixel(img, cx, rh / 2), g_crColors[COLOR_CURSOR_INSERT_MODE]);
    // The selection ends at offset 2, so the caret is still on the same byte. The colour is
    // missing because of the selection, not because the caret moved.
    doc.Select(1, 2);
    doc.win.RestartCaretBlink();
    img = doc.host->grab().toImage();
    EXPECT_NE(Pixel(img, cx, rh / 2), g_crColors[COLOR_CURSOR_INSERT_MODE]);
}

TEST_F(HexWidget, BytesTravelBetweenWindowsThroughTheClipboard)
{
    Document from("xABCy"), to("0123");
    from.Select(1, 4);
    from.win.CopyToClipboard(COPY_SELECTION);
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(mime, nullptr);
    // The data is a four-byte length, low byte first, and then the bytes: 3 is 03 00 00 00,
    // followed by "ABC", seven in all. The literal is split because A, B and C are hex digits and
    // would be read as part of the last escape.
    EXPECT_EQ(mime->data(g_nBinaryClipboardFormat.isEmpty() ? QString::fromLatin1(BINARY_CLIPBOARD_MIME_TYPE)
                                                            : g_nBinaryClipboardFormat),
              QByteArray("\x03\x00\x00\x00" "ABC", 7));
    // The binary copy offers no text format next to its own.
    EXPECT_FALSE(mime->hasText());

    to.win.m_nEditFlags |= EF_OVERWRITE;
    to.Select(1, 3);
    to.win.Paste();
    ASSERT_EQ(to.win.inserts.size(), 1u);
    EXPECT_EQ(to.win.inserts[0].first, "ABC");
    // Three bytes replace a selection of two. The paste asks for a plain insert even though the
    // window is in overwrite mode.
    EXPECT_EQ(to.win.inserts[0].second, INSERT_TEXT | INSERT_AS_GIVEN);

    // Text from another program: refused, nothing changes.
    QGuiApplication::clipboard()->setText(QStringLiteral("41 42"));
    to.win.Paste();
    EXPECT_EQ(to.win.inserts.size(), 1u);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], QStringLiteral("Error: Only data copied from HEX mode can be pasted into HEX mode!"));

    // Hex text both ways.
    to.win.PasteHexEncoding();
    // The clipboard still holds "41 42", which the plain paste refused. This command reads it as
    // the hex bytes 41 and 42, which are "AB".
    ASSERT_EQ(to.win.inserts.size(), 2u);
    EXPECT_EQ(to.win.inserts[1].first, "AB");
    from.Select(0, 3);
    from.win.CopyHexEncoding();
    // Each byte becomes two digits and a blank, the last one too.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("78 41 42 "));
}

TEST_F(HexWidget, PendingDigitWaitsInThePopup)
{
    Document doc(std::string(64, 'z'));
    doc.Show();
    CDlgHexInput& popup = frame.popup;
    char16_t out[4];

    doc.win.SetCaretByOffset(17, 1);
    // A result of -1 means the digit is held back and there is nothing to insert yet.
    EXPECT_EQ(doc.win.TranslateTypedChar(u'4', out), -1);
    ASSERT_TRUE(popup.isVisible());
    EXPECT_EQ(popup.findChild<QLineEdit*>(QStringLiteral("1053"))->text(), QStringLiteral("4"));
    // Under the caret's byte, on the row below it, and the focus stays.
    const QPoint at = doc.host->mapToGlobal(
        QPoint(doc.win.m_nGutterWidth + doc.win.m_nCaretX, 2 * g_nRowHeight));
    // Offset 17 with 16 bytes to a line is the second byte of row 1, so the popup's top is at the
    // start of row 2.
    EXPECT_EQ(popup.geometry().topLeft(), at);
    EXPECT_EQ(popup.geometry().size(), QSize(50, g_nRowHeight + 8));
    EXPECT_TRUE(doc.host->hasFocus());

    // Escape gives the digit up; the next digit waits again.
    QTest::keyClick(doc.host.get(), Qt::Key_Escape);
    EXPECT_FALSE(popup.isVisible());
    EXPECT_EQ(doc.win.TranslateTypedChar(u'1', out), -1);
    EXPECT_EQ(popup.findChild<QLineEdit*>(QStringLiteral("1053"))->text(), QStringLiteral("1"));
    // The second digit completes the byte: the result is the count of characters written to out,
    // which also gets a closing zero.
    ASSERT_EQ(doc.win.TranslateTypedChar(u'f', out), 2);
    EXPECT_EQ(std::u16string(out), u"1f");
    EXPECT_FALSE(popup.isVisible());

    // Backspace and Delete only drop the digit; so does a click in the
    // characters.
    for (Qt::Key key : {Qt::Key_Backspace, Qt::Key_Delete}) {
        doc.win.TranslateTypedChar(u'7', out);
        ASSERT_TRUE(popup.isVisible());
        QTest::keyClick(doc.host.get(), key);
        EXPECT_FALSE(popup.isVisible()) << key;
        // No insert was recorded, so the key was used up by the pending digit.
        EXPECT_TRUE(doc.win.inserts.empty()) << key;
    }
    doc.win.TranslateTypedChar(u'7', out);
    QTest::mouseClick(doc.host.get(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(doc.win.m_nGutterWidth + doc.win.m_nCharAreaX + 3, g_nRowHeight / 2));
    EXPECT_FALSE(popup.isVisible());
    // The click also moves the caret into the character column, which clears the flag.
    EXPECT_FALSE(doc.win.m_nEditFlags & EF_HEX_AREA);
}

TEST_F(HexWidget, TypedKeysReachTheBytes)
{
    Document doc("abc");
    CEditText twin; // a UTF-8 document
    twin.m_nEditFlags = ApplyFileFormat(twin.m_nEditFlags, MakeFileFormat(ENCODING_UTF8, BOM_NONE, LINE_END_DOS));
    // The window takes its document encoding from the twin, here UTF-8. It keeps a pointer to it,
    // so the twin is detached at the end of the test, before it is destroyed.
    doc.win.SetTextTwin(&twin);
    doc.Show();
    doc.win.SetCaretByOffset(1, 1);
    QTest::keyClick(doc.host.get(), Qt::Key_4);
    EXPECT_TRUE(frame.popup.isVisible());
    EXPECT_TRUE(doc.host->hasFocus());
    EXPECT_EQ(doc.Text(), "abc");
    QTest::keyClick(doc.host.get(), Qt::Key_F);
    EXPECT_FALSE(frame.popup.isVisible());
    // The digits 4 and F make the single byte 4F, inserted at offset 1. The caret then stands
    // after it, and the characters typed next follow there.
    EXPECT_EQ(doc.Text(), "a\x4F" "bc");

    // In the characters: the code page, or the document's encoding.
    doc.win.m_nEditFlags &= ~EF_HEX_AREA;
    const QString eAcute(QChar(0xE9));
    // With 0 the key is stored through the code page as the one byte E9; with 1 it takes the
    // twin's UTF-8 and becomes C3 A9.
    for (int adjust : {0, 1}) {
        g_bAdjustInputEncodingInHexMode = adjust;
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Eacute, Qt::NoModifier, eAcute);
        QApplication::sendEvent(doc.host.get(), &key);
    }
    // The setting is global and would carry over into later tests.
    g_bAdjustInputEncodingInHexMode = 0;
    EXPECT_EQ(doc.Text(), "a\x4F\xE9\xC3\xA9" "bc");
    doc.win.SetTextTwin(nullptr);
    twin.DeleteLineTrees();
}

TEST_F(HexWidget, PopupStaysInsideTheClientAreaAndTheScreen)
{
    Document doc(std::string(64, 'z'));
    doc.Show();
    const QRect screen = doc.host->screen()->availableGeometry();
    char16_t out[4];
    // Puts the caret at any x, even outside the window, and types a digit there. The popup is
    // closed first, since a digit still pending would pair with this one and close the popup
    // instead of opening it.
    auto typeAt = [&](int caretX) {
        doc.win.m_nEditFlags |= EF_HEX_AREA;
        doc.win.m_nCaretX = caretX;
        frame.popup.ShowBar(0, QString());
        doc.win.TranslateTypedChar(u'a', out);
        return frame.popup.geometry();
    };

    // At the right edge of the window: inside its client area.
    QRect rc = typeAt(doc.win.m_nClientWidth);
    // QRect::right() is the last pixel inside the rectangle, so it is compared with the client
    // width less one.
    EXPECT_EQ(rc.right(), doc.host->mapToGlobal(QPoint(doc.win.m_nClientWidth - 1, 0)).x());

    // A window reaching past either side of the screen.
    doc.host->move(screen.right() - 60, screen.top() + 10);
    // The move has to be processed before the popup is placed, as its place comes from the
    // window's position on the screen.
    QApplication::processEvents();
    rc = typeAt(doc.win.m_nClientWidth);
    EXPECT_EQ(rc.right(), screen.right());
    doc.host->move(screen.left() - 200, screen.top() + 10);
    QApplication::processEvents();
    // The caret x is counted from the gutter's right edge, so this value is client x 0, which is
    // 200 pixels left of the screen.
    rc = typeAt(-doc.win.m_nGutterWidth);
    EXPECT_EQ(rc.left(), screen.left());
}

} // namespace
