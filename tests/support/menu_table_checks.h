#pragma once

// Checks of a menu bar made from a caption table (core/menu_row.h): the
// bar against its table, and a table of translation cases that every menu
// built from such a table must pass. Positions are counted here as the
// tables count them, independently of the code under test.

#include "core/global_component.h"
#include "core/menu_row.h"
#include "core/ui/translate_menu_bar.h"
#include "platform/app_services.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QMenuBar>

#include <functional>
#include <map>
#include <vector>

// The actions of a bar or menu that take a position.
inline QList<QAction*> MenuControls(const QWidget* pWidget)
{
    QList<QAction*> out;
    for (QAction* pAction : pWidget->actions())
        if (!pAction->isSeparator())
            out << pAction;
    return out;
}

// The popup at a path such as "1.15", or null.
inline QMenu* MenuAtPath(QMenuBar* pBar, const char* pszPath)
{
    const QWidget* pLevel = pBar;
    QMenu* pMenu = nullptr;
    for (const QString& step : QString::fromLatin1(pszPath).split(u'.')) {
        const QList<QAction*> controls = MenuControls(pLevel);
        const int nPos = step.toInt();
        if (nPos >= controls.size() || !(pMenu = controls[nPos]->menu()))
            return nullptr;
        pLevel = pMenu;
    }
    return pMenu;
}

// The first command of the bar with that id, sub-popups searched.
inline QAction* FindMenuCommand(const QWidget* pWidget, int nID)
{
    for (QAction* pAction : MenuControls(pWidget)) {
        if (QMenu* pMenu = pAction->menu()) {
            if (QAction* pFound = FindMenuCommand(pMenu, nID))
                return pFound;
        } else if (pAction->data().toInt() == nID) {
            return pAction;
        }
    }
    return nullptr;
}

// The first popup of the bar with that title, sub-popups searched.
inline QMenu* FindMenuPopup(const QWidget* pWidget, const QString& strTitle)
{
    for (QAction* pAction : MenuControls(pWidget)) {
        if (QMenu* pMenu = pAction->menu()) {
            if (pMenu->title() == strTitle)
                return pMenu;
            if (QMenu* pFound = FindMenuPopup(pMenu, strTitle))
                return pFound;
        }
    }
    return nullptr;
}

// Every row is found at its position with its English texts, a command
// among the direct commands of its popup; the number of rows found.
inline size_t ExpectMenuFollowsTable(QMenuBar* pBar, const struMenuRow* pRows, size_t nRows)
{
    size_t nFound = 0;
    for (size_t i = 0; i < nRows; ++i) {
        const struMenuRow& row = pRows[i];
        if (row.nKind == MENU_SEPARATOR)
            continue;
        QMenu* pMenu = MenuAtPath(pBar, row.pszPosition);
        if (!pMenu) {
            ADD_FAILURE() << "no popup at " << row.pszPosition;
            continue;
        }
        if (row.nKind == MENU_POPUP) {
            EXPECT_EQ(pMenu->title().toStdString(), row.pszCaption) << row.pszPosition;
            ++nFound;
            continue;
        }
        QAction* pFound = nullptr;
        for (QAction* pAction : MenuControls(pMenu))
            if (!pAction->menu() && pAction->data().toInt() == row.nID && !pFound)
                pFound = pAction;
        if (!pFound) {
            ADD_FAILURE() << "no command " << row.nID << " in " << row.pszPosition;
            continue;
        }
        const QString strCaption = QString::fromUtf8(row.pszCaption);
        // A key text that names no key gives way to the window's key.
        if (strCaption.contains(u'\t') && CaptionKey(strCaption).isEmpty())
            EXPECT_EQ(pFound->text().section(u'\t', 0, 0), strCaption.section(u'\t', 0, 0)) << row.nID;
        else
            EXPECT_EQ(pFound->text().toStdString(), row.pszCaption) << row.nID;
        EXPECT_EQ(pFound->statusTip().toStdString(), row.pszDescription) << row.nID;
        EXPECT_EQ(pFound->toolTip().toStdString(), row.pszDescription) << row.nID;
        ++nFound;
    }
    return nFound;
}

// A small German language file with entries that both the main menu and
// the compare menu hold; descriptions with an LF go into the map directly,
// as a language file's line cannot hold one.
inline void LoadMenuTestLanguage()
{
    QFile file(g_szProgramDir + "/German.properties");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("&Edit<<>>&Bearbeiten\r\n"
               "&New\tCtrl+N<<>>&Neu\r\n"
               "&Save\tCtrl+S<<>>&Speichern\tStrg+S\r\n"
               "Save the active document<<>>Speichert das Dokument\r\n"
               "Select All\tCtrl+A<<>>Alles &w\xC3\xA4hlen\r\n"
               "Select all<<>>W\xC3\xA4hlt alles\r\n"
               "Select Line<<>>Zeile w\xC3\xA4hlen\r\n"
               "&Undo\tCtrl+Z<<>>\r\n"
               "Undo the last action<<>>\r\n"
               "Tabs and Spaces<<>>Tabs und Leerzeichen\r\n"
               "Remove Leading Spaces<<>>F\xC3\xBChrende Leerzeichen entfernen\r\n"
               "Remove leading spaces<<>>Entfernt f\xC3\xBChrende Leerzeichen\r\n"
               "Remove Leading Tabs and Spaces<<>>F\xC3\xBChrende Tabs und Leerzeichen entfernen\r\n"
               "Change Case<<>>Schreibweise\r\n"
               "To Upper Case<<>>Gro\xC3\x9F" "buchstaben\r\n");
    file.close();
    CGlobalComponent::SetConfigValue(g_strLanguageKey, QStringLiteral("German"));
    g_mapLanguage.clear();
    CGlobalComponent::LoadLanguageFile();
    g_mapLanguage.insert(QStringLiteral("Select a line"), QStringLiteral("W\u00e4hlt eine Zeile\nZeile markieren"));
}

// The texts a command or popup (nID 0, found by its English title before
// the walk) must show after it.
struct struMenuExpect {
    int nID;
    const char* pszPopup;
    QString strText;
    QString strStatus;
    QString strTip;
};

// The translation cases both menus must pass. build makes a fresh bar with
// English texts (its owner stays alive until the next call); translate runs
// the menu's walk. Each case changes the built bar as a customized layout
// could, loads the language, translates and checks.
inline void ExpectMenuTranslationCases(const std::function<QMenuBar*()>& build,
                                       const std::function<void(QMenuBar*)>& translate)
{
    const struMenuExpect edit{0, "&Edit", "&Bearbeiten", {}, {}};
    const struMenuExpect selectAll{32775, nullptr, QStringLiteral("Alles &w\u00e4hlen\tCtrl+A"), QStringLiteral("W\u00e4hlt alles"), QStringLiteral("W\u00e4hlt alles")};
    const struMenuExpect selectLine{32963, nullptr, QStringLiteral("Zeile w\u00e4hlen"), QStringLiteral("W\u00e4hlt eine Zeile"), "Zeile markieren"};
    const struMenuExpect tabs{0, "Tabs and Spaces", "Tabs und Leerzeichen", {}, {}};
    const struMenuExpect tabsEnglish{0, "Tabs and Spaces", "Tabs and Spaces", {}, {}};
    const struMenuExpect leading{32994, nullptr, QStringLiteral("F\u00fchrende Leerzeichen entfernen"), QStringLiteral("Entfernt f\u00fchrende Leerzeichen"), QStringLiteral("Entfernt f\u00fchrende Leerzeichen")};
    const struMenuExpect leadingEnglish{32994, nullptr, "Remove Leading Spaces", "Remove leading spaces", "Remove leading spaces"};
    const struMenuExpect leadingTabs{32995, nullptr, QStringLiteral("F\u00fchrende Tabs und Leerzeichen entfernen"), "Remove leading tabs and spaces", "Remove leading tabs and spaces"};
    const struMenuExpect changeCase{0, "Change Case", "Schreibweise", {}, {}};
    const struMenuExpect changeCaseEnglish{0, "Change Case", "Change Case", {}, {}};
    const struMenuExpect upper{32841, nullptr, QStringLiteral("Gro\u00dfbuchstaben"), "To upper case", "To upper case"};

    // customize changes the built bar and answers an action that must keep
    // the texts it had.
    struct Case {
        const char* pszName;
        std::function<QAction*(QMenuBar*)> customize;
        std::vector<struMenuExpect> expects;
    };
    const std::vector<Case> cases = {
        {"as built",
         [](QMenuBar*) -> QAction* { return nullptr; },
         {edit, selectAll, selectLine, tabs, leading, changeCase, upper,
          {57603, nullptr, "&Speichern\tStrg+S", "Speichert das Dokument", "Speichert das Dokument"},
          {57643, nullptr, "&Undo\tCtrl+Z", "Undo the last action", "Undo the last action"}}},
        {"command removed",
         [](QMenuBar* pBar) -> QAction* {
             QAction* pAction = FindMenuCommand(pBar, 32994);
             qobject_cast<QMenu*>(pAction->parent())->removeAction(pAction);
             return pAction;
         },
         {edit, selectAll, selectLine, tabs, leadingTabs, changeCase, upper}},
        // The move also shifts the sub-popups up by one: each now sits at
        // another's position and keeps its English title.
        {"command moved into a sub-popup",
         [](QMenuBar* pBar) -> QAction* {
             QAction* pAction = FindMenuCommand(pBar, 32963);
             qobject_cast<QMenu*>(pAction->parent())->removeAction(pAction);
             FindMenuPopup(pBar, "Tabs and Spaces")->addAction(pAction);
             return pAction;
         },
         {edit, selectAll, tabsEnglish, changeCaseEnglish}},
        {"a command where a popup was",
         [](QMenuBar* pBar) -> QAction* {
             QMenu* pTabs = FindMenuPopup(pBar, "Tabs and Spaces");
             auto* pEdit = qobject_cast<QMenu*>(pTabs->parent());
             // A command with the id of a row under the popup takes its place.
             auto* pCommand = new QAction(QStringLiteral("stand-in\tF9"), pEdit);
             pCommand->setData(32994);
             pEdit->insertAction(pTabs->menuAction(), pCommand);
             pEdit->removeAction(pTabs->menuAction());
             return pCommand;
         },
         {edit, selectAll, tabsEnglish, leadingEnglish, changeCase, upper}},
        {"two commands of one id",
         [](QMenuBar* pBar) -> QAction* {
             QAction* pFirst = FindMenuCommand(pBar, 32775);
             auto* pMenu = qobject_cast<QMenu*>(pFirst->parent());
             auto* pCopy = new QAction(QStringLiteral("copy\tF9"), pMenu);
             pCopy->setData(32775);
             pCopy->setStatusTip(QStringLiteral("copy tip"));
             const QList<QAction*> actions = pMenu->actions();
             pMenu->insertAction(actions.value(actions.indexOf(pFirst) + 1), pCopy);
             return pCopy;
         },
         {edit, selectAll, selectLine}},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        g_mapLanguage.clear();
        QMenuBar* pBar = build();
        ASSERT_NE(pBar, nullptr);
        // The objects to check, found before the layout changes.
        std::map<const struMenuExpect*, QObject*> targets;
        for (const struMenuExpect& e : c.expects) {
            QObject* pTarget = e.nID ? static_cast<QObject*>(FindMenuCommand(pBar, e.nID))
                                     : static_cast<QObject*>(FindMenuPopup(pBar, QString::fromUtf8(e.pszPopup)));
            ASSERT_NE(pTarget, nullptr) << e.nID << " " << (e.pszPopup ? e.pszPopup : "");
            targets[&e] = pTarget;
        }
        QAction* pKept = c.customize(pBar);
        const QStringList keptTexts = pKept ? QStringList{pKept->text(), pKept->statusTip(), pKept->toolTip()} : QStringList();
        LoadMenuTestLanguage();
        translate(pBar);
        EXPECT_EQ(pBar->objectName(), "Corvantis");
        for (const struMenuExpect& e : c.expects) {
            const std::string strWhat = e.nID ? std::to_string(e.nID) : e.pszPopup;
            if (auto* pMenu = qobject_cast<QMenu*>(targets[&e])) {
                EXPECT_EQ(pMenu->title().toStdString(), e.strText.toStdString()) << strWhat;
                continue;
            }
            auto* pAction = qobject_cast<QAction*>(targets[&e]);
            EXPECT_EQ(pAction->text().toStdString(), e.strText.toStdString()) << strWhat;
            EXPECT_EQ(pAction->statusTip().toStdString(), e.strStatus.toStdString()) << strWhat;
            EXPECT_EQ(pAction->toolTip().toStdString(), e.strTip.toStdString()) << strWhat;
        }
        if (pKept) {
            EXPECT_EQ(QStringList({pKept->text(), pKept->statusTip(), pKept->toolTip()}).join(u'|').toStdString(),
                      keptTexts.join(u'|').toStdString());
        }
    }
}
