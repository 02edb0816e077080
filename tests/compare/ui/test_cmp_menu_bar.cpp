// The compare window's menu bar (menu 154): built from its table, and its
// texts in the chosen language. The compare window does not exist yet, so
// the bar is tested on a bare QMainWindow.

#include "compare/cmp_menu.h"
#include "compare/ui/cmp_menu_bar.h"
#include "core/global_component.h"
#include "core/ui/translate_menu_bar.h"
#include "tests/support/menu_table_checks.h"
#include "tests/support/offscreen_test_main.h"
#include "tests/support/sandbox_settings.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>

#include <memory>

namespace {

class CmpMenuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        UseSandboxSettings(m_tmp.path());
    }
    void TearDown() override { g_mapLanguage.clear(); }

    // A new window with menu 154 in English.
    QMenuBar* Build()
    {
        m_windows.push_back(std::make_unique<QMainWindow>());
        QMenuBar* pBar = m_windows.back()->menuBar();
        CreateCmpMenuBar(pBar);
        return pBar;
    }
    // As the window translates its bar.
    static void Translate(QMenuBar* pBar)
    {
        TranslateMenuBar(pBar, g_aCmpMenuRows, g_nCmpMenuRows);
        ShowCmpMenuKeys(pBar);
    }

    // Every title and text of the bar, in menu order.
    static QStringList Texts(const QWidget* pWidget)
    {
        QStringList out;
        for (QAction* pAction : pWidget->actions()) {
            if (QMenu* pMenu = pAction->menu())
                out << "[" + pMenu->title() << Texts(pMenu) << "]";
            else
                out << (pAction->isSeparator() ? "-" : pAction->text() + "|" + pAction->statusTip() + "|" + pAction->toolTip());
        }
        return out;
    }

    QTemporaryDir m_tmp;
    std::vector<std::unique_ptr<QMainWindow>> m_windows;
};

TEST_F(CmpMenuTest, EveryRowShowsItsEnglishTextAtItsPosition)
{
    // No language file, then the English one (whose empty entries show the
    // keys).
    for (const bool bEnglishFile : {false, true}) {
        SCOPED_TRACE(bEnglishFile ? "English" : "no language file");
        g_mapLanguage.clear();
        if (bEnglishFile) {
            QFile file(g_szProgramDir + "/English.properties");
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("&Edit<<>>&Edit\r\nChange Case<<>>\r\nE&xit<<>>E&xit\r\n");
            file.close();
            CGlobalComponent::SetConfigValue(g_strLanguageKey, "English");
            CGlobalComponent::LoadLanguageFile();
            ASSERT_EQ(g_mapLanguage.size(), 3);
        }
        QMenuBar* pBar = Build();
        Translate(pBar);
        EXPECT_EQ(pBar->objectName(), "Corvantis");
        EXPECT_EQ(ExpectMenuFollowsTable(pBar, g_aCmpMenuRows, g_nCmpMenuRows), g_nCmpMenuRows);

        // The table's "Ctro + Right" names no key: the item shows the key the
        // window binds.
        EXPECT_EQ(FindMenuCommand(pBar, 33010)->text(), "Jump to the Right Word\tCtrl + Right");
        QMenu* pEdit = MenuAtPath(pBar, "1");
        ASSERT_NE(pEdit, nullptr);
        EXPECT_EQ(MenuAtPath(pBar, "1.9")->title(), "Change Case");
        const QList<QAction*> edit = MenuControls(pEdit);
        ASSERT_EQ(edit.size(), 16);
        for (int i = 8; i < 14; ++i)
            EXPECT_NE(edit[i]->menu(), nullptr) << i;
        EXPECT_EQ(edit[14]->data().toInt(), 32943);
        EXPECT_EQ(edit[15]->data().toInt(), 32944);
        // View: Toolbar and Windows before Status Bar, though the table
        // applies Status Bar first.
        const QList<QAction*> view = MenuControls(MenuAtPath(pBar, "4"));
        ASSERT_EQ(view.size(), 3);
        EXPECT_EQ(view[0]->menu()->title(), "&Toolbar");
        EXPECT_EQ(view[1]->menu()->title(), "&Windows");
        EXPECT_EQ(view[2]->data().toInt(), 59393);
        EXPECT_EQ(MenuControls(pBar).size(), 6);
    }
}

TEST_F(CmpMenuTest, ActionsCarryTheirIdsAndTheBuilderSeesEach)
{
    QMainWindow window;
    std::vector<int> seen;
    CreateCmpMenuBar(window.menuBar(), [&seen](QAction* pAction, const struMenuRow& row) {
        EXPECT_EQ(pAction->data().toInt(), row.nID);
        EXPECT_EQ(pAction->objectName(), QString::number(row.nID));
        seen.push_back(row.nID);
    });
    std::vector<int> commands;
    for (size_t i = 0; i < g_nCmpMenuRows; ++i)
        if (g_aCmpMenuRows[i].nKind == MENU_COMMAND)
            commands.push_back(g_aCmpMenuRows[i].nID);
    EXPECT_EQ(seen, commands);
    // Separators group the entries without taking positions.
    const QList<QAction*> file = MenuAtPath(window.menuBar(), "0")->actions();
    ASSERT_EQ(file.size(), 3);
    EXPECT_TRUE(file[1]->isSeparator());
}

TEST_F(CmpMenuTest, TranslationCases)
{
    ExpectMenuTranslationCases([this] { return Build(); }, &Translate);
}

TEST_F(CmpMenuTest, ASecondWindowShowsTheSameTranslatedMenu)
{
    QMenuBar* pFirst = Build();
    LoadMenuTestLanguage();
    Translate(pFirst);
    QMenuBar* pSecond = Build();
    Translate(pSecond);
    EXPECT_EQ(Texts(pSecond), Texts(pFirst));
    EXPECT_EQ(MenuAtPath(pSecond, "1")->title(), "&Bearbeiten");
    EXPECT_EQ(FindMenuCommand(pSecond, 57603)->text(), "&Speichern\tStrg+S");
}

} // namespace
