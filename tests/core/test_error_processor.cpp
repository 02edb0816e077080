/*
 * Follows a reported error from ReportError through the single installed reporter to the message
 * box handler, or to nowhere while no reporter is installed. The fixture replaces the handler with
 * one that records each box, and clears the installed reporter before and after each test because
 * that setting outlives a test. The tests then read the recorded boxes to judge text conversion,
 * the length limit, replacement, removal on destruction and a report from a second thread.
 */
#include "core/error_processor.h"

#include "platform/message_box.h"

#include <gtest/gtest.h>

#include <QString>

#include <string>
#include <thread>
#include <vector>

namespace {

struct Shown {
    QString text;
    QString caption;
    unsigned type;
};

class ErrorProcessorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetErrorProcessor(nullptr);
        SetMessageBoxHandler([this](const QString& text, const QString& caption, unsigned type) {
            m_shown.push_back({text, caption, type});
            return IDOK;
        });
    }
    void TearDown() override
    {
        SetErrorProcessor(nullptr);
        // The handler captures this fixture's pointer, so it has to be taken out before the
        // fixture is destroyed.
        SetMessageBoxHandler({});
    }

    std::vector<Shown> m_shown;
};

TEST_F(ErrorProcessorTest, ReportsAreDroppedUntilAReporterIsInstalled)
{
    ReportError("Memory Pool: Remove Pool From List failed.");
    EXPECT_TRUE(m_shown.empty());

    SetErrorProcessor(&g_errorProcessorMessageBox);
    ReportError("Memory Pool: Remove Pool From List failed.");
    ASSERT_EQ(m_shown.size(), 1u);
    EXPECT_EQ(m_shown[0].text, QStringLiteral("Memory Pool: Remove Pool From List failed."));
    EXPECT_EQ(m_shown[0].caption, QStringLiteral("Corvantis"));
    EXPECT_EQ(m_shown[0].type, MB_OK | MB_ICONEXCLAMATION);
}

TEST_F(ErrorProcessorTest, TextIsConvertedFromUtf8AndLimitedTo999Units)
{
    SetErrorProcessor(&g_errorProcessorMessageBox);
    struct Case {
        std::string utf8;
        QString shown;
    };
    // 999 units take 1998 bytes here, so a limit counted in bytes would cut this text short.
    const std::string e999 = [] {
        std::string s;
        for (int i = 0; i < 999; ++i)
            s += "\xC3\xA9";  // U+00E9, one unit, two bytes
        return s;
    }();
    // The text comes to 1000 units. Cutting at 999 would keep half of the surrogate pair, so the
    // whole pair is dropped and 998 units remain.
    const std::string pairAtEnd = std::string(998, 'a') + "\xF0\x9F\x98\x80";  // pair would be units 999-1000
    const Case cases[] = {
        {e999, QString(999, QChar(0xE9))},
        {std::string(1000, 'a'), QString(999, QChar('a'))},
        {pairAtEnd, QString(998, QChar('a'))},
        {"", QString()},
    };
    for (const Case& c : cases) {
        m_shown.clear();
        ReportError(c.utf8.c_str());
        ASSERT_EQ(m_shown.size(), 1u);
        EXPECT_EQ(m_shown[0].text, c.shown) << c.utf8.size();
    }
}

TEST_F(ErrorProcessorTest, DestroyingTheInstalledReporterUninstallsIt)
{
    {
        CErrorProcessorMessageBox local;
        SetErrorProcessor(&local);
        ReportError("one");
        EXPECT_EQ(GetErrorProcessor(), &local);
    }
    // The reporter died at the end of the block; had it stayed installed, the next report would
    // call a destroyed object.
    EXPECT_EQ(GetErrorProcessor(), nullptr);
    ReportError("two");
    ASSERT_EQ(m_shown.size(), 1u);
    EXPECT_EQ(m_shown[0].text, QStringLiteral("one"));

    // Destroying a reporter that is not installed leaves the installed one.
    SetErrorProcessor(&g_errorProcessorMessageBox);
    { CErrorProcessorMessageBox other; }
    EXPECT_EQ(GetErrorProcessor(), &g_errorProcessorMessageBox);
}

TEST_F(ErrorProcessorTest, LaterInstallReplacesAndWorkersReachTheHandler)
{
    struct Counting : CErrorProcessorBase {
        std::vector<std::string> texts;
        void Report(const char* s) override { texts.push_back(s); }
    } counting;
    SetErrorProcessor(&g_errorProcessorMessageBox);
    SetErrorProcessor(&counting);
    ReportError("x");
    EXPECT_TRUE(m_shown.empty());
    EXPECT_EQ(counting.texts, std::vector<std::string>{"x"});

    SetErrorProcessor(&g_errorProcessorMessageBox);
    std::thread worker([] { ReportError("from a worker"); });
    // The handler appends to m_shown without a lock, so the thread must have ended before the
    // vector is read.
    worker.join();
    ASSERT_EQ(m_shown.size(), 1u);
    EXPECT_EQ(m_shown[0].text, QStringLiteral("from a worker"));
}

}  // namespace
