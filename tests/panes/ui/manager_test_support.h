#pragma once

// Driving the managers' windows: scripted answers to message boxes, a
// script run once the window shows, clicks on buttons and list rows.

#include "panes/ui/manager_controls.h"
#include "platform/message_box.h"
#include "tests/support/modal_window.h"

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QTest>
#include <QTimer>

#include <deque>
#include <functional>
#include <string>
#include <vector>

void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

// Records every message box and answers from a queue (IDOK when empty).
class ScriptedBoxes {
public:
    ScriptedBoxes()
    {
        SetMessageBoxHandler([this](const QString& text, const QString& caption, unsigned type) {
            texts << text;
            captions << caption;
            types.push_back(type);
            if (answers.empty())
                return IDOK;
            const int n = answers.front();
            answers.pop_front();
            return n;
        });
    }
    ~ScriptedBoxes() { SetMessageBoxHandler({}); }
    ScriptedBoxes(const ScriptedBoxes&) = delete;
    ScriptedBoxes& operator=(const ScriptedBoxes&) = delete;

    // The texts since the last call.
    QStringList Take()
    {
        QStringList out;
        out.swap(texts);
        captions.clear();
        types.clear();
        return out;
    }

    QStringList texts;
    QStringList captions;
    std::vector<unsigned> types;
    std::deque<int> answers;
};

template <class T>
T* Find(QWidget* w, const char* pszName)
{
    T* p = w->findChild<T*>(QString::fromLatin1(pszName));
    EXPECT_NE(p, nullptr) << pszName;
    return p;
}

inline void Click(QWidget* w, const char* pszButton)
{
    if (auto* p = Find<QPushButton>(w, pszButton))
        QTest::mouseClick(p, Qt::LeftButton);
}

inline QLineEdit* Line(QWidget* w, const char* pszName) { return Find<QLineEdit>(w, pszName); }
inline CCrLfEdit* Multi(QWidget* w, const char* pszName) { return Find<CCrLfEdit>(w, pszName); }
inline CManagerList* List(QWidget* w, const char* pszName) { return Find<CManagerList>(w, pszName); }

// Replaces a single-line field's text as a user would: select all, type.
inline void Type(QWidget* w, const char* pszName, const QString& text)
{
    QLineEdit* p = Line(w, pszName);
    p->setFocus();
    p->selectAll();
    if (text.isEmpty())
        QTest::keyClick(p, Qt::Key_Delete);
    else
        p->insert(text);
}

// Replaces a multi-line field's text as a paste over everything would.
inline void Paste(QWidget* w, const char* pszName, const QString& text)
{
    CCrLfEdit* p = Multi(w, pszName);
    p->setFocus();
    p->selectAll();
    if (text.isEmpty())
        QTest::keyClick(p, Qt::Key_Delete);
    else
        p->insertPlainText(text);
}

// Clicks a row of a list, with Ctrl or Shift to extend the selection.
inline void ClickRow(CManagerList* list, int nRow, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    const QModelIndex index = list->model()->index(nRow, 0);
    list->scrollTo(index);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers, list->visualRect(index).center());
}

inline QStringList Rows(CManagerList* list)
{
    QStringList rows;
    for (int r = 0; r < list->GetCount(); ++r)
        rows << list->model()->index(r, 0).data().toString();
    return rows;
}

inline std::vector<int> SelectedRows(CManagerList* list)
{
    std::vector<int> rows;
    const std::vector<char> marks = list->GetSelectionMarks();
    for (size_t i = 0; i < marks.size(); ++i)
        if (marks[i])
            rows.push_back(int(i));
    return rows;
}

// Runs the script on the window named pszWindow once it shows, while
// runModal runs; a window still open 5 s on fails the test and is closed.
inline int RunModal(const char* pszWindow, std::function<void(QWidget*)> script, std::function<int()> runModal)
{
    const QString name = QString::fromLatin1(pszWindow);
    WhenShown([name, script](QWidget* w) {
        EXPECT_EQ(w->objectName(), name);
        script(w);
    });
    QTimer watchdog;
    CloseModalWindowsOnTimeout(watchdog, std::string(pszWindow) + " still open");
    watchdog.start();
    const int nResult = runModal();
    watchdog.stop();
    return nResult;
}
