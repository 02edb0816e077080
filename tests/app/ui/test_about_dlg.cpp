/*
 * Drives the About box through its own controls and checks its texts, its links and the command
 * that opens it. The fixture installs a translator that works from g_mapLanguage and a handler
 * that records addresses in m_opened instead of opening them. Both are process-wide, so TearDown
 * takes them out again. Tests fill the language map, build the dialog or send a command, and then
 * look at the controls or the recorded addresses.
 */
#include "app/ui/about_dlg.h"

#include "app/about_links.h"
#include "app/ui/vorlindel_app.h"
#include "core/global_component.h"
#include "platform/app_services.h"
#include "platform/ui/shell_open.h"
#include "tests/support/modal_window.h"
#include "tests/support/offscreen_test_main.h"
#include "tests/support/sandbox_home.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <vector>

void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

class AboutTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without a
        // home folder of its own.
        ASSERT_TRUE(m_tmp.isValid());
        UseSandboxHome(m_tmp.path());
        g_mapLanguage.clear();
        SetTextTranslator(&CGlobalComponent::TranslateText);
        // The handler captures this fixture and must not outlive it, which is why TearDown sets an
        // empty one.
        SetShellOpenHandlerForTests([this](const QUrl& url) {
            m_opened.push_back(url);
            return true;
        });
    }
    void TearDown() override
    {
        g_mapLanguage.clear();
        SetTextTranslator(nullptr);
        SetShellOpenHandlerForTests({});
    }

    // Finds a control by its object name, which is its number as text, first among the labels and
    // then among the push buttons. A missing control gives a marker with the id, so the comparison
    // fails readably and no null pointer is used.
    static QString Text(QWidget& dlg, const char* id)
    {
        auto* label = dlg.findChild<QLabel*>(QLatin1String(id));
        if (label)
            return label->text();
        auto* button = dlg.findChild<QPushButton*>(QLatin1String(id));
        return button ? button->text() : QStringLiteral("<no control %1>").arg(QLatin1String(id));
    }

    QTemporaryDir m_tmp;
    std::vector<QUrl> m_opened;
};

TEST_F(AboutTest, TextsAreTranslatedAndTheVersionLineAfterFormatting)
{
    {
        CAboutDlg dlg;
        EXPECT_EQ(dlg.windowTitle(), QStringLiteral("About Corvantis"));
        EXPECT_EQ(Text(dlg, "1112"), QStringLiteral("Corvantis x64 Version 8.7.0"));
        EXPECT_EQ(Text(dlg, "1113"), QStringLiteral("E-mail:"));
        EXPECT_EQ(Text(dlg, "1157"), QStringLiteral("Home Page:"));
        EXPECT_EQ(Text(dlg, "1"), QStringLiteral("OK"));
        EXPECT_EQ(Text(dlg, "1274"), QStringLiteral("<a href=\"#\">%1</a>").arg(HomePageAddress()));
        EXPECT_EQ(Text(dlg, "1273"), QStringLiteral("<a href=\"#\">%1</a>").arg(SupportMailAddress()));
    }
    g_mapLanguage.insert("About Corvantis", "Über Corvantis");
    // Must not show up: the version line is looked up with its number already filled in, so the
    // next entry is the one that counts.
    g_mapLanguage.insert("Corvantis x64 Version %s", "nicht benutzt %s");
    g_mapLanguage.insert("Corvantis x64 Version 8.7.0", "Corvantis x64 Fassung 8.7.0");
    g_mapLanguage.insert("OK", "Gut");
    // The label's address is looked up inside its tags. The translation loses those tags, and its
    // own <&> is escaped, since the label shows rich text.
    g_mapLanguage.insert("<a>" + HomePageAddress() + "</a>", "<a>https://de.corvantis.example/<&></a>");
    CAboutDlg dlg;
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Über Corvantis"));
    EXPECT_EQ(Text(dlg, "1112"), QStringLiteral("Corvantis x64 Fassung 8.7.0"));
    EXPECT_EQ(Text(dlg, "1"), QStringLiteral("Gut"));
    EXPECT_EQ(Text(dlg, "1274"), QStringLiteral("<a href=\"#\">https://de.corvantis.example/&lt;&amp;&gt;</a>"));
}

TEST_F(AboutTest, LinksOpenMailAndOnlyWebAddressesFromTheLanguageFile)
{
    CAboutDlg dlg;
    dlg.OnClickMailLink();
    ASSERT_EQ(m_opened.size(), 1u);
    EXPECT_EQ(m_opened[0], QUrl("mailto:" + SupportMailAddress()));

    // An address is taken if it is http or https, in capitals or not, and names a host. Otherwise
    // the click opens the built-in home page, so one address is recorded either way.
    const struct {
        const char* translation;
        bool taken;
    } cases[] = {
        {"https://www.corvantis.example/de/", true},
        {"HTTP://mirror.corvantis.example", true},
        {"file:///usr/bin/xterm", false},
        {"javascript:alert(1)", false},
        {"/usr/bin/xterm", false},
        {"http://", false},
        {"", false},
    };
    for (const auto& c : cases) {
        m_opened.clear();
        // Inserted after the dialog was built, so the address has to be looked up at the click.
        // The key is the bare address, without the tags used for the label's text.
        g_mapLanguage.insert(HomePageAddress(), QString::fromLatin1(c.translation));
        // Clicking the link control itself reaches the handler.
        auto* link = dlg.findChild<QLabel*>("1274");
        ASSERT_NE(link, nullptr);
        emit link->linkActivated("#");
        ASSERT_EQ(m_opened.size(), 1u) << c.translation;
        EXPECT_EQ(m_opened[0], QUrl(c.taken ? QString::fromLatin1(c.translation) : HomePageAddress()))
            << c.translation;
    }
}

TEST_F(AboutTest, AboutCommandShowsTheBoxModallyAndOkClosesIt)
{
    // OnCommand does not return while the box is open, so a click that failed would otherwise hang
    // the test.
    QTimer watchdog;
    CloseModalWindowsOnTimeout(watchdog, "the About box stayed open");
    watchdog.start();
    QString caption;
    // Has to be set up before OnCommand, for the same reason; the click on OK is what lets the
    // command return.
    WhenShown([&caption](QWidget* w) {
        caption = w->windowTitle();
        QTest::mouseClick(w->findChild<QPushButton*>("1"), Qt::LeftButton);
    });
    CVorlindelApp app({});
    EXPECT_EQ(app.OnCommand(ID_APP_ABOUT), 1);
    EXPECT_EQ(caption, QStringLiteral("About Corvantis"));
    EXPECT_EQ(app.OnCommand(ID_FILE_NEW), 1) << "opening a document is the application's";
    EXPECT_EQ(app.OnCommand(0), 0) << "an id nobody handles";
}

}  // namespace
