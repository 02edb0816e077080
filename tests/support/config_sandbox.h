#pragma once

// A test fixture with a sandbox home in a temporary folder and an empty
// settings map that has not read CONFIG.DATA yet.

#include "core/global_component.h"
#include "tests/support/sandbox_home.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

class ConfigSandboxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        UseSandboxHome(m_tmp.path());
        g_mapConfig.clear();
        g_bConfigLoaded = 0;
    }

    QTemporaryDir m_tmp;
};
