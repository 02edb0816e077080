/*
 * Lets the user change the keys of commands and show or hide tool bars. The constructor turns the
 * menu bar into named categories of commands; after that a chosen category fills the command list
 * and a chosen command fills the key list. List rows serve as indexes into m_categories and
 * m_keys, so the lists must keep the order of their data. Key changes go at once into the dialog's
 * own map, m_keys, while a tool bar changes as soon as its box is toggled.
 */
#include "app/ui/dlg_customize.h"

#include "core/global_component.h"

#include <QAction>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTabWidget>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

namespace {

QString Tr(const char* psz) { return CGlobalComponent::TranslateText(QString::fromUtf8(psz)); }

// A caption as a list shows it: no mnemonic marks, no key text.
QString PlainCaption(QString strText)
{
    // The doubled ampersand is parked as \x01 while the single ones are removed. "&Save && Exit"
    // with a tab and "Ctrl+S" loses the key text first, then ends as "Save & Exit".
    strText = strText.section(u'\t', 0, 0);
    strText.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    strText.remove(u'&');
    strText.replace(u'\x01', u'&');
    return strText;
}

void CollectCommands(QMenu* pMenu, std::vector<std::pair<int, QString>>& commands)
{
    // Goes through submenus in place, so commands come out in menu order. An entry without a
    // positive number as its data, such as a separator, is left out.
    for (QAction* pAction : pMenu->actions()) {
        if (pAction->menu())
            CollectCommands(pAction->menu(), commands);
        else if (pAction->data().toInt() > 0)
            commands.emplace_back(pAction->data().toInt(), PlainCaption(pAction->text()));
    }
}

} // namespace

CDlgCustomize::CDlgCustomize(QWidget* pParent, QMenuBar* pMenuBar, CommandKeyMap keys,
                             const std::vector<std::pair<QString, QToolBar*>>& bars)
    : QDialog(pParent), m_keys(std::move(keys))
{
    setObjectName(QStringLiteral("CDlgCustomize"));
    setWindowTitle(Tr("Customize"));

    // The categories, in the order the toolkit appends them.
    std::vector<struCommand> all;
    // A command found in several menus is listed in each of their categories but only once under
    // All Commands, with the caption met first.
    std::set<int> seen;
    std::vector<struCommand> menus;
    for (QAction* pTop : pMenuBar->actions()) {
        if (!pTop->menu())
            continue;
        std::vector<std::pair<int, QString>> commands;
        CollectCommands(pTop->menu(), commands);
        std::vector<struCommand> category;
        for (const auto& [nID, strCaption] : commands) {
            category.push_back({nID, strCaption});
            if (seen.insert(nID).second)
                all.push_back({nID, strCaption});
        }
        m_categories.emplace_back(PlainCaption(pTop->text()), std::move(category));
        // The number 0 marks an entry that is not a command: SelectedCommand then answers 0 and
        // Assign stays disabled.
        menus.push_back({0, PlainCaption(pTop->text())});
    }
    // Captions that differ only in case count as equal and keep their menu order.
    std::stable_sort(all.begin(), all.end(), [](const struCommand& a, const struCommand& b) {
        return a.strCaption.compare(b.strCaption, Qt::CaseInsensitive) < 0;
    });
    m_categories.emplace_back(Tr("All Commands"), std::move(all));
    m_categories.emplace_back(Tr("Built-in Menus"), std::move(menus));
    m_categories.emplace_back(Tr("New Menu"), std::vector<struCommand>{{0, Tr("New Menu")}});

    auto* pTabs = new QTabWidget(this);

    auto* pCommandsPage = new QWidget;
    m_pCategories = new QListWidget;
    m_pCategories->setObjectName(QStringLiteral("categories"));
    // Row n of this list stands for m_categories[n], so the list must not be sorted on its own.
    for (const auto& category : m_categories)
        m_pCategories->addItem(category.first);
    m_pCommands = new QListWidget;
    m_pCommands->setObjectName(QStringLiteral("commands"));
    m_pCurrentKeys = new QListWidget;
    m_pCurrentKeys->setObjectName(QStringLiteral("currentKeys"));
    m_pNewKey = new QKeySequenceEdit;
    m_pNewKey->setObjectName(QStringLiteral("newKey"));
    m_pAssign = new QPushButton(Tr("&Assign"));
    m_pAssign->setObjectName(QStringLiteral("assign"));
    m_pRemove = new QPushButton(Tr("&Remove"));
    m_pRemove->setObjectName(QStringLiteral("remove"));

    auto* pLists = new QHBoxLayout;
    auto* pLeft = new QVBoxLayout;
    pLeft->addWidget(new QLabel(Tr("Categories:")));
    pLeft->addWidget(m_pCategories);
    auto* pMiddle = new QVBoxLayout;
    pMiddle->addWidget(new QLabel(Tr("Commands:")));
    pMiddle->addWidget(m_pCommands);
    auto* pRight = new QVBoxLayout;
    pRight->addWidget(new QLabel(Tr("Current Keys:")));
    pRight->addWidget(m_pCurrentKeys);
    pRight->addWidget(m_pRemove);
    pRight->addWidget(new QLabel(Tr("Press New Shortcut Key:")));
    pRight->addWidget(m_pNewKey);
    pRight->addWidget(m_pAssign);
    pLists->addLayout(pLeft);
    pLists->addLayout(pMiddle);
    pLists->addLayout(pRight);
    pCommandsPage->setLayout(pLists);
    pTabs->addTab(pCommandsPage, Tr("Commands"));

    auto* pBarsPage = new QWidget;
    auto* pBarsLayout = new QVBoxLayout(pBarsPage);
    for (const auto& [strTitle, pBar] : bars) {
        auto* pCheck = new QCheckBox(strTitle);
        pCheck->setObjectName(QStringLiteral("bar") + pBar->objectName());
        // Set before the signal is connected, so that opening the dialog does not itself show or
        // hide a bar.
        pCheck->setChecked(pBar->isVisible());
        // A plain variable, because lambdas could not capture a structured binding before C++20.
        QToolBar* pTarget = pBar;
        // The bar is the context object, so the connection ends if the bar is destroyed first.
        connect(pCheck, &QCheckBox::toggled, pTarget, [pTarget](bool bOn) { pTarget->setVisible(bOn); });
        pBarsLayout->addWidget(pCheck);
    }
    pBarsLayout->addStretch();
    pTabs->addTab(pBarsPage, Tr("Toolbars"));

    auto* pClose = new QPushButton(Tr("Close"));
    pClose->setObjectName(QStringLiteral("close"));
    auto* pLayout = new QVBoxLayout(this);
    pLayout->addWidget(pTabs);
    auto* pButtons = new QHBoxLayout;
    pButtons->addStretch();
    pButtons->addWidget(pClose);
    pLayout->addLayout(pButtons);

    connect(m_pCategories, &QListWidget::currentRowChanged, this, [this] { OnCategoryChanged(); });
    connect(m_pCommands, &QListWidget::currentRowChanged, this, [this] { OnCommandChanged(); });
    connect(m_pCurrentKeys, &QListWidget::currentRowChanged, this, [this] {
        m_pRemove->setEnabled(m_pCurrentKeys->currentRow() >= 0);
    });
    // A new key can change whether Assign is allowed, so it takes the same path as a new command.
    // This also refills the key list and drops the row selected there.
    connect(m_pNewKey, &QKeySequenceEdit::keySequenceChanged, this, [this] { OnCommandChanged(); });
    connect(m_pAssign, &QPushButton::clicked, this, [this] { OnAssign(); });
    connect(m_pRemove, &QPushButton::clicked, this, [this] { OnRemove(); });
    connect(pClose, &QPushButton::clicked, this, &QDialog::accept);
    // Comes after the connections, because its signal fills the command list and sets the buttons
    // for the first time.
    m_pCategories->setCurrentRow(0);
}

int CDlgCustomize::SelectedCommand() const
{
    const int nCategory = m_pCategories->currentRow();
    const int nRow = m_pCommands->currentRow();
    // 0 means no command: nothing is selected in one of the two lists, or the selected entry has
    // the number 0 itself.
    if (nCategory < 0 || nRow < 0)
        return 0;
    const auto& commands = m_categories[size_t(nCategory)].second;
    return size_t(nRow) < commands.size() ? commands[size_t(nRow)].nID : 0;
}

void CDlgCustomize::OnCategoryChanged()
{
    m_pCommands->clear();
    const int nCategory = m_pCategories->currentRow();
    if (nCategory >= 0)
        for (const struCommand& command : m_categories[size_t(nCategory)].second)
            m_pCommands->addItem(command.strCaption);
    // Filling the list selects no row, so the keys and buttons of the previous command are cleared
    // by this call.
    OnCommandChanged();
}

void CDlgCustomize::OnCommandChanged()
{
    const int nID = SelectedCommand();
    m_pCurrentKeys->clear();
    if (nID)
        for (const QKeySequence& key : m_keys[nID])
            m_pCurrentKeys->addItem(key.toString(QKeySequence::NativeText));
    // The refilled list has no selected row; choosing one enables the button again.
    m_pRemove->setEnabled(false);
    // One key at a time: a chord of several keys is not a key here.
    const QKeySequence key = m_pNewKey->keySequence();
    // An empty field counts 0 keys and Ctrl+K, Ctrl+B counts 2, so both disable the button; Ctrl+S
    // counts 1.
    m_pAssign->setEnabled(nID != 0 && key.count() == 1);
}

void CDlgCustomize::OnAssign()
{
    const int nID = SelectedCommand();
    const QKeySequence key = m_pNewKey->keySequence();
    if (!nID || key.count() != 1)
        return;
    QKeySequence single(key[0]);
    // A key belongs to one command at most, so it is first taken from all of them, the chosen one
    // included. If command 5 has Ctrl+D and it is assigned to 7, then 5 loses it; assigning it to
    // 7 again leaves a single entry.
    for (auto& [nOther, keys] : m_keys)
        keys.removeAll(single);
    // Has to follow the loop, which would otherwise remove the new key again.
    m_keys[nID].append(single);
    m_pNewKey->clear();
    OnCommandChanged();
}

void CDlgCustomize::OnRemove()
{
    const int nID = SelectedCommand();
    const int nRow = m_pCurrentKeys->currentRow();
    QList<QKeySequence>& keys = m_keys[nID];
    if (!nID || nRow < 0 || nRow >= keys.size())
        return;
    // The key list was filled from this same list in order, so the row is the index. The refresh
    // afterwards keeps the two in step.
    keys.removeAt(nRow);
    OnCommandChanged();
}
