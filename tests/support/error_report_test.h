#pragma once

// A fixture whose errors go to the message box and are recorded there, so a
// test can read back what was reported.

#include "core/error_processor.h"
#include "platform/message_box.h"

#include <gtest/gtest.h>

#include <QString>

#include <string>
#include <vector>

class ErrorReportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetMessageBoxHandler([this](const QString& text, const QString&, unsigned) {
            m_reports.push_back(text.toStdString());
            return IDOK;
        });
        SetErrorProcessor(&g_errorProcessorMessageBox);
    }
    void TearDown() override
    {
        SetErrorProcessor(nullptr);
        SetMessageBoxHandler({});
    }

    std::vector<std::string> TakeReports()
    {
        std::vector<std::string> r;
        r.swap(m_reports);
        return r;
    }

    std::vector<std::string> m_reports;
};
