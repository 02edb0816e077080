/*
 * Builds a menu bar from a table of caption rows and later puts translated texts on the same
 * actions. The two passes meet in what BuildMenuBar leaves on the objects: a popup is found again
 * by its position path and object name, a command by the id in its action data. Translations are
 * looked up from the table's captions, not from the texts on screen, so TranslateMenuBar can run
 * again after a change of language. The caption helpers at the end convert between the key text
 * after a TAB and a QKeySequence.
 */
#include "core/ui/translate_menu_bar.h"

#include "core/ui/command_icon.h"

#include "core/global_component.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include <map>

namespace {

// The actions of a bar or menu that take a position.
QList<QAction*> Controls(const QWidget* pWidget)
{
    QList<QAction*> controls;
    for (QAction* pAction : pWidget->actions())
        if (!pAction->isSeparator())
            controls << pAction;
    return controls;
}

// The positions of a path such as "1.15"; empty when malformed.
QList<int> ParsePath(const char* pszPath)
{
    // "1.15" gives {1, 15}. A null or empty path, or one with an empty step such as "1..2", fails
    // in toInt and gives an empty list, so callers need no other test.
    QList<int> steps;
    for (const QString& step : QString::fromLatin1(pszPath ? pszPath : "").split(u'.')) {
        bool bOk = false;
        const int n = step.toInt(&bOk);
        if (!bOk || n < 0)
            return {};
        steps << n;
    }
    return steps;
}

// The popup at a path, or null when a step is missing or holds a command.
// A popup that BuildMenuBar named after another path has moved (an entry
// before it is gone) and counts as missing, so it never gets another
// popup's text.
QMenu* PopupAt(QMenuBar* pBar, const char* pszPath)
{
    const QList<int> steps = ParsePath(pszPath);
    const QWidget* pLevel = pBar;
    QMenu* pMenu = nullptr;
    QString strPath;
    for (int nPos : steps) {
        // The path is rebuilt step by step because the name is checked at each level: for "1.15"
        // the popups passed must be called "1" and then "1.15", or have no name.
        strPath += (strPath.isEmpty() ? QString() : QStringLiteral(".")) + QString::number(nPos);
        const QList<QAction*> controls = Controls(pLevel);
        if (nPos >= controls.size() || !(pMenu = controls[nPos]->menu()))
            return nullptr;
        if (!pMenu->objectName().isEmpty() && pMenu->objectName() != strPath)
            return nullptr;
        pLevel = pMenu;
    }
    return pMenu;
}

QString Text(const char* psz) { return QString::fromUtf8(psz ? psz : ""); }

void SetCaption(QAction* pAction, const QString& strCaption)
{
    if (strCaption.contains(u'\t')) {
        pAction->setText(strCaption);
        return;
    }
    // A caption without a TAB keeps the shortcut text already shown: "Kopieren" set over
    // "Copy\tCtrl+C" gives "Kopieren\tCtrl+C".
    const QString strOld = pAction->text();
    const qsizetype nTab = strOld.indexOf(u'\t');
    pAction->setText(nTab < 0 ? strCaption : strCaption + strOld.mid(nTab));
}

void SetPrompt(QAction* pAction, const QString& strPrompt)
{
    // "Opens a file\nOpen" gives the status tip "Opens a file" and the tooltip "Open".
    const qsizetype nLF = strPrompt.indexOf(u'\n');
    pAction->setStatusTip(nLF < 0 ? strPrompt : strPrompt.left(nLF));
    pAction->setToolTip(nLF < 0 ? strPrompt : strPrompt.mid(nLF + 1));
}

// Popups have no shortcut text.
QString PopupTitle(const QString& strCaption)
{
    const qsizetype nTab = strCaption.indexOf(u'\t');
    return nTab < 0 ? strCaption : strCaption.left(nTab);
}

} // namespace

void BuildMenuBar(QMenuBar* pBar, const struMenuRow* pRows, size_t nRows, const MenuCommandHook& onCommand)
{
    // Popups made so far, by path. A row finds its popup here only if that popup's row came
    // earlier; otherwise the row is dropped, and a dropped popup takes the rows below it along.
    std::map<QString, QMenu*> popups;
    auto popupOf = [&popups](const QString& strPath) -> QMenu* {
        const auto it = popups.find(strPath);
        return it == popups.end() ? nullptr : it->second;
    };
    for (size_t i = 0; i < nRows; ++i) {
        const struMenuRow& row = pRows[i];
        const QString strPath = QString::fromLatin1(row.pszPosition);
        switch (row.nKind) {
        case MENU_POPUP: {
            const QList<int> steps = ParsePath(row.pszPosition);
            const qsizetype nDot = strPath.lastIndexOf(u'.');
            QWidget* pParent = nDot < 0 ? static_cast<QWidget*>(pBar) : popupOf(strPath.left(nDot));
            if (steps.isEmpty() || !pParent)
                break;
            auto* pMenu = new QMenu(PopupTitle(Text(row.pszCaption)), pParent);
            pMenu->setObjectName(strPath);
            const QList<QAction*> controls = Controls(pParent);
            // The position counts the controls present so far, and a null pBefore appends. With
            // rows "1" and then "0" on an empty bar, "1" is appended and "0" is then inserted
            // before it.
            QAction* pBefore = steps.last() < controls.size() ? controls[steps.last()] : nullptr;
            pParent->insertAction(pBefore, pMenu->menuAction());
            popups[strPath] = pMenu;
            break;
        }
        case MENU_SEPARATOR:
            if (QMenu* pMenu = popupOf(strPath))
                pMenu->addSeparator();
            break;
        case MENU_COMMAND: {
            QMenu* pMenu = popupOf(strPath);
            if (!pMenu)
                break;
            QAction* pAction = pMenu->addAction(CommandIcon(row.nID), Text(row.pszCaption));
            pAction->setData(row.nID);
            pAction->setObjectName(QString::number(row.nID));
            SetPrompt(pAction, Text(row.pszDescription));
            // The hook runs last, so it finds the action complete with id, name and prompts and
            // may change any of them.
            if (onCommand)
                onCommand(pAction, row);
            break;
        }
        }
    }
}

void TranslateMenuBar(QMenuBar* pBar, const struMenuRow* pRows, size_t nRows)
{
    if (!pBar)
        return;
    pBar->setObjectName(QStringLiteral("Corvantis"));
    for (size_t i = 0; i < nRows; ++i) {
        const struMenuRow& row = pRows[i];
        if (row.nKind == MENU_SEPARATOR)
            continue;
        QMenu* pMenu = PopupAt(pBar, row.pszPosition);
        if (!pMenu)
            continue;
        if (row.nKind == MENU_POPUP) {
            pMenu->setTitle(PopupTitle(CGlobalComponent::TranslateText(Text(row.pszCaption))));
            continue;
        }
        for (QAction* pAction : Controls(pMenu)) {
            if (pAction->menu() || pAction->data().toInt() != row.nID)
                continue;
            SetCaption(pAction, CGlobalComponent::TranslateText(Text(row.pszCaption)));
            SetPrompt(pAction, CGlobalComponent::TranslateText(Text(row.pszDescription)));
            break;
        }
    }
}

QKeySequence CaptionKey(const QString& strCaption)
{
    const qsizetype nTab = strCaption.indexOf(u'\t');
    if (nTab < 0)
        return QKeySequence();
    QString strKey = strCaption.mid(nTab + 1);
    // The captions put blanks around the plus sign; without them "Ctrl + Left" becomes
    // "Ctrl+Left", the form fromString reads.
    strKey.remove(u' ');
    const QKeySequence key = QKeySequence::fromString(strKey, QKeySequence::PortableText);
    // A sequence of several key presses is refused along with an unknown key, so a non-empty
    // result holds exactly one combination.
    if (key.count() != 1 || key[0].key() == Qt::Key_unknown)
        return QKeySequence();
    return key;
}

QString CaptionKeyText(const QKeySequence& key)
{
    if (key.isEmpty())
        return QString();
    // The modifiers joined by " + "; a key that is itself "+" keeps its
    // sign.
    const QString strWhole = QKeySequence(key[0]).toString(QKeySequence::NativeText);
    // The key alone is a suffix of the whole text, so cutting its length off leaves the modifiers.
    // Where the native text is "Ctrl+Right", 10 - 5 units leave "Ctrl+", which becomes "Ctrl + ".
    const QString strKey = QKeySequence(key[0].key()).toString(QKeySequence::NativeText);
    QString strModifiers = strWhole.left(strWhole.size() - strKey.size());
    strModifiers.replace(u'+', QStringLiteral(" + "));
    return strModifiers + strKey;
}

QString ShownCaption(const QString& strShown, const QString& strEnglish, const QKeySequence& key)
{
    if (!strEnglish.contains(u'\t') || !CaptionKey(strEnglish).isEmpty())
        return strShown;
    // The shown key text is cut off even when there is no key to replace it; the TAB then goes
    // too.
    const QString strText = strShown.section(u'\t', 0, 0);
    const QString strKey = CaptionKeyText(key);
    return strKey.isEmpty() ? strText : strText + u'\t' + strKey;
}
