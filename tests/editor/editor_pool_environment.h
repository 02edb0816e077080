#pragma once

#include "core/memery_releaser.h"
#include "core/memory_pool.h"
#include "editor/edit_base.h"

#include <gtest/gtest.h>

// What the start-up and exit do for the editor pool: hand it the object
// releaser, and empty it while the node pools of the trees it holds still
// exist.
class EditorPoolEnvironment : public ::testing::Environment {
public:
    void SetUp() override { g_poolEditor.SetObjectReleaser(&g_releaserCObject); }
    void TearDown() override { g_poolEditor.FreeAll(); }
};

inline const auto* const g_pEditorPoolEnvironment = ::testing::AddGlobalTestEnvironment(new EditorPoolEnvironment);
