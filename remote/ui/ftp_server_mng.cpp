/*
 * Runs a dialog that edits a list of FTP and SFTP sites through a form and a row list. Changes go
 * to the working copy m_pEditCopy, and FillSiteList then rebuilds the rows from it, so row i
 * stands for the i-th child there. The form reaches the tree by ValidateForm, then ReadControls,
 * then AddItem or UpdateItem; a selection change goes the other way through LoadItem and
 * WriteControls. OnOK commits the copy and saves the document, while OnCancel frees the copy
 * uncommitted.
 */
#include "remote/ui/ftp_server_mng.h"

#include "core/global_component.h"
#include "core/xml_parser.h"
#include "platform/format.h"
#include "platform/message_box.h"
#include "platform/no_destructor.h"
#include "platform/ui/image_list.h"
#include "remote/site_file.h"
#include "text/ui/dlg_file_type_advanced.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <functional>
#include <vector>

namespace {
NoDestructor<CFTPServerMng> g_siteManagerStorage;
}  // namespace
// Must stay below g_siteManagerStorage: objects in one source file are initialised in order of
// definition, and this line already dereferences the storage.
CFTPServerMng& g_siteManager = *g_siteManagerStorage;

namespace {

// Beyond this the list is too long to move rows in.
constexpr int kMaxSites = 10000;
constexpr int kMaxPort = 65535;

QString Tr(const char* psz)
{
    // The English literal, read as UTF-8, is the text handed to the translator, so rewording a
    // literal changes what is looked up.
    return CGlobalComponent::TranslateText(QString::fromUtf8(psz));
}

// Expects text that is already translated, unlike AskYes, which translates its question itself.
void ShowError(const QString& strText)
{
    PlatformMessageBox(strText, Tr("Error"), MB_OK | MB_ICONERROR);
}

bool AskYes(const char* pszQuestion)
{
    return PlatformMessageBox(Tr(pszQuestion), Tr("Corvantis"), MB_YESNO | MB_ICONQUESTION) == IDYES;
}

// Runs a handler for the events it claims; true swallows the event.
class CEventHook : public QObject {
public:
    // The hook becomes a child of its target, so Qt deletes it together with that widget and the
    // callers need not keep the pointer.
    CEventHook(QObject* pTarget, std::function<bool(QEvent*)> fn) : QObject(pTarget), m_fn(std::move(fn))
    {
        pTarget->installEventFilter(this);
    }
    bool eventFilter(QObject* pObject, QEvent* pEvent) override
    {
        // When the handler returns true the base filter is skipped and the target never sees the
        // event; false lets normal handling go on.
        return m_fn(pEvent) || QObject::eventFilter(pObject, pEvent);
    }

private:
    std::function<bool(QEvent*)> m_fn;
};

// Stores the control id as a decimal object name, so 1015 becomes "1015", and returns the same
// pointer with its own type so creation and naming fit in one expression.
template <class T>
T* Named(T* pWidget, int nID)
{
    pWidget->setObjectName(QString::number(nID));
    return pWidget;
}

// A limit of 0 sets no typing limit; the address field uses this and has its length checked in
// DoDataExchange instead.
QLineEdit* NewEdit(QWidget* pParent, int nID, int nTypingLimit)
{
    auto* pEdit = Named(new QLineEdit(pParent), nID);
    if (nTypingLimit > 0)
        LimitTyping(pEdit, nTypingLimit);
    return pEdit;
}

QLabel* NewLabel(QWidget* pParent, int nID, const char* pszText)
{
    auto* pLabel = Named(new QLabel(Tr(pszText), pParent), nID);
    // Plain text keeps Qt from guessing that a translated label is rich text and reading its
    // characters as markup.
    pLabel->setTextFormat(Qt::PlainText);
    return pLabel;
}

QPushButton* NewButton(QWidget* pParent, int nID, const char* pszText)
{
    return Named(new QPushButton(Tr(pszText), pParent), nID);
}

// The leading decimal number of a port text, saturated above the largest
// port.
int LeadingNumber(const QString& strText)
{
    // Text with no leading digit, the empty string included, yields 0; "21abc" yields 21.
    int n = 0;
    for (const QChar ch : strText) {
        if (ch < u'0' || ch > u'9')
            break;
        // Capping at every digit keeps n at 65536 or less, so n * 10 + 9 cannot overflow however
        // long the text is. "70000" reaches 7000, then 70000 is cut to 65536, which is still above
        // kMaxPort and so is refused by ValidateForm.
        n = std::min(n * 10 + (ch.unicode() - u'0'), kMaxPort + 1);
    }
    return n;
}

}  // namespace

// Creates no widgets: m_listSites and m_editAddress stay null until CreateControls runs for an
// opened window.
CFTPServerMng::CFTPServerMng(QWidget* pParent) : CDlgXMLBase(IDD_FTP_SERVER_MNG, pParent)
{
    m_strFileName = QStringLiteral("FTP_SERVER.XML");
}

// The trees are freed at exit by the application (FreeEditCopy,
// FreeDocument) before this global goes.
CFTPServerMng::~CFTPServerMng() = default;

// Builds the widgets for one opening of the window and wires them to the handlers. It has to run
// before anything that looks up a control by id or touches m_listSites. The local pointers need no
// cleanup, because the widgets belong to the window.
void CFTPServerMng::CreateControls()
{
    QDialog* pWin = GetWindow();
    m_listSites = Named(new QTreeWidget(pWin), IDC_SITE_LIST);
    m_listSites->setRootIsDecorated(false);
    // Several rows may be selected at once: Delete and the move buttons act on the whole
    // selection, while the form shows the first selected row.
    m_listSites->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_listSites->setUniformRowHeights(true);
    m_listSites->setMinimumWidth(440);
    auto* pName = NewEdit(pWin, IDC_SITE_NAME, 100);
    m_editAddress = NewEdit(pWin, IDC_SITE_ADDRESS, 0);
    auto* pUser = NewEdit(pWin, IDC_SITE_USER, 50);
    auto* pPassword = NewEdit(pWin, IDC_SITE_PASSWORD, 50);
    pPassword->setEchoMode(QLineEdit::Password);
    auto* pSavePassword = Named(new QCheckBox(Tr("Save Password"), pWin), IDC_SITE_SAVE_PASSWORD);
    auto* pPort = NewEdit(pWin, IDC_SITE_PORT, 8);
    auto* pProtocol = Named(new QComboBox(pWin), IDC_SITE_PROTOCOL);
    auto* pDir = Named(new QPlainTextEdit(pWin), IDC_SITE_DIR);
    pDir->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Tab moves on to the next control instead of putting a tab character into a directory line.
    pDir->setTabChangesFocus(true);
    LimitPlainTextTyping(pDir, 2000);

    auto* pMoveUp = NewButton(pWin, IDC_SITE_MOVE_UP, "Move &Up");
    auto* pMoveDown = NewButton(pWin, IDC_SITE_MOVE_DOWN, "Move Dow&n");
    auto* pAdd = NewButton(pWin, IDC_SITE_ADD, "&Add");
    auto* pModify = NewButton(pWin, IDC_SITE_MODIFY, "&Modify");
    auto* pDelete = NewButton(pWin, IDC_SITE_DELETE, "&Delete");
    auto* pSave = NewButton(pWin, IDOK, "&Save");
    auto* pCancel = NewButton(pWin, IDCANCEL, "Cancel");
    pCancel->setDefault(true);

    auto* pServer = Named(new QGroupBox(Tr("Server Address and Port:"), pWin), 1139);
    auto* pServerGrid = new QGridLayout(pServer);
    pServerGrid->addWidget(NewLabel(pServer, 1140, "Server Address:"), 0, 0);
    pServerGrid->addWidget(m_editAddress, 0, 1);
    pServerGrid->addWidget(new QLabel(QStringLiteral("*"), pServer), 0, 2);
    pServerGrid->addWidget(NewLabel(pServer, 1141, "User Name:"), 1, 0);
    pServerGrid->addWidget(pUser, 1, 1);
    pServerGrid->addWidget(NewLabel(pServer, 1142, "Password:"), 2, 0);
    pServerGrid->addWidget(pPassword, 2, 1);
    pServerGrid->addWidget(pSavePassword, 3, 1);
    pServerGrid->addWidget(NewLabel(pServer, 1143, "Port:"), 4, 0);
    pServerGrid->addWidget(pPort, 4, 1);
    pServerGrid->addWidget(NewLabel(pServer, 1279, "Protocol:"), 5, 0);
    pServerGrid->addWidget(pProtocol, 5, 1);

    auto* pForm = new QGridLayout;
    pForm->addWidget(NewLabel(pWin, 1081, "Server Name:"), 0, 0);
    pForm->addWidget(pName, 0, 1);
    pForm->addWidget(new QLabel(QStringLiteral("*"), pWin), 0, 2);
    pForm->addWidget(pServer, 1, 0, 1, 3);
    pForm->addWidget(NewLabel(pWin, 1144, "Directory List:"), 2, 0, 1, 3);
    pForm->addWidget(pDir, 3, 0, 1, 3);

    auto* pMoves = new QHBoxLayout;
    pMoves->addWidget(pMoveUp);
    pMoves->addWidget(pMoveDown);
    pMoves->addStretch();
    auto* pLeft = new QVBoxLayout;
    pLeft->addWidget(m_listSites);
    pLeft->addLayout(pMoves);
    auto* pTop = new QHBoxLayout;
    pTop->addLayout(pLeft, 1);
    pTop->addLayout(pForm);
    auto* pButtons = new QHBoxLayout;
    for (QPushButton* p : {pAdd, pModify, pDelete})
        pButtons->addWidget(p);
    pButtons->addStretch();
    pButtons->addWidget(pSave);
    pButtons->addWidget(pCancel);
    auto* pMain = new QVBoxLayout(pWin);
    pMain->addLayout(pTop);
    pMain->addLayout(pButtons);

    // The window is the context object of these connections, so they end when it is destroyed. The
    // lambdas capture this dialog object, which is a global and outlives the window.
    QObject::connect(m_listSites, &QTreeWidget::itemSelectionChanged, pWin, [this] { OnItemChangedSiteList(); });
    QObject::connect(pSavePassword, &QCheckBox::toggled, pWin, [this] { OnSavePassword(); });
    QObject::connect(pMoveUp, &QPushButton::clicked, pWin, [this] { OnMoveUp(); });
    QObject::connect(pMoveDown, &QPushButton::clicked, pWin, [this] { OnMoveDown(); });
    QObject::connect(pAdd, &QPushButton::clicked, pWin, [this] { OnAdd(); });
    QObject::connect(pModify, &QPushButton::clicked, pWin, [this] { OnModify(); });
    QObject::connect(pDelete, &QPushButton::clicked, pWin, [this] { OnDelete(); });
    QObject::connect(pSave, &QPushButton::clicked, pWin, [this] { OnOK(); });
    QObject::connect(pCancel, &QPushButton::clicked, pWin, [this] { OnCancel(); });
    // Delete and Backspace in the list act like the Delete button. The key is swallowed afterwards
    // so the tree does not handle it as well.
    new CEventHook(m_listSites, [this](QEvent* pEvent) {
        if (pEvent->type() != QEvent::KeyPress)
            return false;
        const int nKey = static_cast<QKeyEvent*>(pEvent)->key();
        if (nKey != Qt::Key_Delete && nKey != Qt::Key_Backspace)
            return false;
        OnDelete();
        return true;
    });
    // Only watches: returning false lets the edit carry out its own focus-out work.
    new CEventHook(pUser, [this](QEvent* pEvent) {
        if (pEvent->type() == QEvent::FocusOut)
            OnKillFocusUser();
        return false;
    });
    // The port takes typed digits only.
    new CEventHook(pPort, [](QEvent* pEvent) {
        if (pEvent->type() != QEvent::KeyPress)
            return false;
        // Only printable characters other than 0 to 9 are blocked. Backspace, Tab and the Ctrl
        // shortcuts give empty or non-printable text, so they still reach the field.
        for (const QChar ch : static_cast<QKeyEvent*>(pEvent)->text())
            if (ch.isPrint() && !(ch >= u'0' && ch <= u'9'))
                return true;
        return false;
    });
}

// Order matters: the controls must exist before the fields are bound to them, and the columns are
// set up before the rows are filled in and the first one is selected.
int CFTPServerMng::OnInitDialog()
{
    // The object is reused between openings and the last close left this true, which would make
    // OnKillFocusUser do nothing.
    m_bEnding = false;
    CreateControls();
    CDlgXMLBase::OnInitDialog();
    GetWindow()->setWindowTitle(Tr("Edit FTP server"));

    ResetFields();
    const std::pair<int, const char*> fields[] = {
        {IDC_SITE_NAME, "Name"},           {IDC_SITE_ADDRESS, "IP"}, {IDC_SITE_USER, "User"},
        {IDC_SITE_PASSWORD, "Password"},   {IDC_SITE_SAVE_PASSWORD, "SavePassword"},
        {IDC_SITE_PORT, "Port"},           {IDC_SITE_PROTOCOL, "Protocol"},
        {IDC_SITE_DIR, "Dir"},
    };
    for (const auto& [nID, pszName] : fields)
        AddField(nID, QString::fromLatin1(pszName), QString());
    ClearFields();

    auto* pProtocol = static_cast<QComboBox*>(GetDlgItem(IDC_SITE_PROTOCOL));
    pProtocol->addItems({QStringLiteral("FTP"), QStringLiteral("SFTP")});
    // A fresh form starts on FTP, the first of the two entries; loading a site afterwards may
    // change it.
    pProtocol->setCurrentIndex(0);

    m_listSites->setColumnCount(3);
    m_listSites->setHeaderLabels({Tr("Server Name"), Tr("Server Address"), Tr("User Name")});
    m_listSites->setColumnWidth(0, 180);
    m_listSites->setColumnWidth(1, 150);
    m_listSites->setColumnWidth(2, 100);

    FillSiteList();
    if (m_listSites->topLevelItemCount() > 0)
        SelectRows({0});
    // Cleared last, so that the dialog opens as unchanged even if an earlier opening of the same
    // object ended with the flag set.
    m_bListChanged = 0;
    OnSavePassword();
    return 1;
}

// Rebuilds the rows from the working copy in sibling order; with no working copy the list ends up
// empty. The old row items are deleted and the selection is lost, so read what you need from the
// rows first and call SelectRows afterwards if a selection should remain.
int CFTPServerMng::FillSiteList()
{
    // Without this, clearing the list could run OnItemChangedSiteList in the middle of the
    // rebuild, and that may ask a question or reload the form.
    const QSignalBlocker block(m_listSites);
    m_listSites->clear();
    const CImageList* pImages = GetAppImageList();
    const QIcon icon = pImages ? pImages->GetIcon(8) : QIcon();
    QList<QTreeWidgetItem*> rows;
    for (const struXMLElement* pSite = m_pEditCopy ? m_pEditCopy->m_pFirstChild : nullptr; pSite;
         pSite = pSite->m_pNextSibling) {
        auto* pRow = new QTreeWidgetItem(QStringList{CXMLParser::GetAttribute(pSite, u"Name"),
                                                     CXMLParser::GetAttribute(pSite, u"IP"),
                                                     CXMLParser::GetAttribute(pSite, u"User")});
        pRow->setIcon(0, icon);
        rows.append(pRow);
    }
    m_listSites->addTopLevelItems(rows);
    // Nothing is selected in the new rows, so this disables both move buttons until a selection is
    // made.
    UpdateMoveButtons();
    return 1;
}

// Row numbers outside the list are skipped. An empty list of rows clears the selection, and the
// handler then leaves the form as it is.
void CFTPServerMng::SelectRows(const QList<int>& rows)
{
    {
        const QSignalBlocker block(m_listSites);
        m_listSites->clearSelection();
        for (const int nRow : rows)
            if (QTreeWidgetItem* pRow = m_listSites->topLevelItem(nRow))
                pRow->setSelected(true);
        // NoUpdate moves the keyboard position without touching the selection just made; a plain
        // setCurrentItem would replace it in this selection mode.
        if (!rows.isEmpty())
            m_listSites->setCurrentItem(m_listSites->topLevelItem(rows.first()), 0, QItemSelectionModel::NoUpdate);
    }
    OnItemChangedSiteList();
}

QString CFTPServerMng::RowName(int nRow) const
{
    const QTreeWidgetItem* pRow = m_listSites->topLevelItem(nRow);
    return pRow ? pRow->text(0) : QString();
}

// Copies the texts in table order and stops at the first one that is too long: the texts before it
// are already updated, while that one and those after it keep their old values. An address of 101
// characters, for example, brings up the message, selects the text for retyping and returns 0.
int CFTPServerMng::DoDataExchange()
{
    const struct {
        int nID;
        QString* pText;
        int nMax;
    } bindings[] = {
        {IDC_SITE_PASSWORD, &m_strPassword, 50},
        {IDC_SITE_NAME, &m_strName, 100},
        {IDC_SITE_ADDRESS, &m_strAddress, 100},
    };
    for (const auto& b : bindings) {
        const QString strText = GetDlgItemText(b.nID);
        if (strText.size() > b.nMax) {
            PlatformMessageBox(CvFormat(Tr("Please enter no more than %d characters."), {b.nMax}), Tr("Corvantis"),
                               MB_OK | MB_ICONEXCLAMATION);
            if (auto* pEdit = qobject_cast<QLineEdit*>(GetDlgItem(b.nID))) {
                pEdit->setFocus();
                pEdit->selectAll();
            }
            return 0;
        }
        *b.pText = strText;
    }
    return 1;
}

// Refreshes m_strName and m_strAddress through DoDataExchange first, so callers may rely on both
// after a 1. Checks run from name to port and stop at the first failure. An empty port counts as 0
// and passes.
int CFTPServerMng::ValidateForm()
{
    if (!DoDataExchange())
        return 0;
    auto refuse = [this](const char* pszText, int nFocus) {
        ShowError(Tr(pszText));
        if (QWidget* pControl = GetDlgItem(nFocus))
            pControl->setFocus();
        return 0;
    };
    // The name is tested trimmed, so one made of blanks counts as empty. m_strName itself keeps
    // its blanks, which is why OnAdd and OnModify trim it again.
    const QString strName = m_strName.trimmed();
    if (strName.isEmpty())
        return refuse("FTP server name can't be empty!", IDC_SITE_NAME);
    if (strName.contains(u'/') || strName.contains(u'\\') || strName.contains(u':'))
        return refuse("FTP server name can't include \"\\:/\"!", IDC_SITE_NAME);
    if (m_strAddress.isEmpty())
        return refuse("Invalid server address!", IDC_SITE_ADDRESS);
    if (GetDlgItemText(IDC_SITE_USER).isEmpty())
        return refuse("Invalid user name!", IDC_SITE_USER);
    // The connection would otherwise use a port the user never typed.
    if (LeadingNumber(GetDlgItemText(IDC_SITE_PORT)) > kMaxPort)
        return refuse("Invalid port number!", IDC_SITE_PORT);
    return 1;
}

// Supplies the value to be stored for a control. With "Save Password" unticked the password comes
// back empty, whatever the field still shows, so it does not get into the stored site.
int CFTPServerMng::GetControlValue(int nID, QString& strValue)
{
    if (nID == IDC_SITE_ADDRESS)
        strValue = m_editAddress ? m_editAddress->text() : QString();
    else if (nID == IDC_SITE_SAVE_PASSWORD)
        strValue = IsDlgButtonChecked(nID) ? QStringLiteral("Y") : QStringLiteral("N");
    else if (nID == IDC_SITE_PASSWORD)
        strValue = IsDlgButtonChecked(IDC_SITE_SAVE_PASSWORD) ? GetDlgItemText(nID) : QString();
    else if (nID == IDC_SITE_DIR)
        strValue = CSiteFile::NormalizeDirList(GetDlgItemText(nID));
    else
        strValue = GetDlgItemText(nID);
    return 1;
}

int CFTPServerMng::SetControlValue(int nID, const QString& strValue)
{
    return CDlgXMLBase::SetControlValue(nID, strValue);
}

struXMLElement* CFTPServerMng::GetDefaultDocument()
{
    return CSiteFile::SampleDocument();
}

// Loads the first selected row into the form. With nothing selected the form keeps its contents
// and just the move buttons are refreshed.
void CFTPServerMng::OnItemChangedSiteList()
{
    if (!DoDataExchange())
        return;
    int nFirst = -1;
    for (int i = 0; i < m_listSites->topLevelItemCount() && nFirst < 0; ++i)
        if (m_listSites->topLevelItem(i)->isSelected())
            nFirst = i;
    if (nFirst >= 0) {
        // Takes in what is on the form now, before LoadItem replaces it, so that IsItemChanged
        // compares the user's latest input. A form without a name is replaced without asking.
        ReadControls();
        // Yes keeps the edited form, for Add or Modify to store.
        if (!m_strName.isEmpty() && IsItemChanged(m_strName) &&
            AskYes("You have made change to the FTP server. Do you want to save your changes?"))
            return;
        LoadItem(RowName(nFirst));
        WriteControls();
        OnSavePassword();
    }
    UpdateMoveButtons();
}

// Up needs a selected row other than the first, Down one other than the last. With three rows and
// just row 0 selected, Up is off and Down is on; a list of one row turns both off.
void CFTPServerMng::UpdateMoveButtons()
{
    QWidget* pUp = GetDlgItem(IDC_SITE_MOVE_UP);
    QWidget* pDown = GetDlgItem(IDC_SITE_MOVE_DOWN);
    const int nRows = m_listSites->topLevelItemCount();
    bool bUp = false;
    bool bDown = false;
    if (nRows > 1) {
        for (int i = 0; i < nRows; ++i) {
            if (!m_listSites->topLevelItem(i)->isSelected())
                continue;
            bUp = bUp || i > 0;
            bDown = bDown || i < nRows - 1;
        }
    }
    pUp->setEnabled(bUp);
    pDown->setEnabled(bDown);
}

void CFTPServerMng::OnSavePassword()
{
    if (QWidget* pPassword = GetDlgItem(IDC_SITE_PASSWORD))
        pPassword->setEnabled(IsDlgButtonChecked(IDC_SITE_SAVE_PASSWORD));
}

// Suggests a name once the user name has been entered: address "host" and user "ann" give "host
// ann". A name that is already there is left alone.
void CFTPServerMng::OnKillFocusUser()
{
    // Closing the window can take the focus from the user field, and the form must not be filled
    // in at that point.
    if (m_bEnding)
        return;
    DoDataExchange();
    const QString strUser = GetDlgItemText(IDC_SITE_USER);
    if (!strUser.trimmed().isEmpty() && m_strName.isEmpty())
        SetDlgItemText(IDC_SITE_NAME, CutWhole(m_editAddress->text() + u' ' + strUser, 299));
}

// Stores the form as a new site. The trimmed name must not be in use, because sites are looked up
// by name when they are loaded, updated or deleted.
void CFTPServerMng::OnAdd()
{
    if (!ValidateForm())
        return;
    if (ItemExists(m_strName.trimmed())) {
        ShowError(Tr("FTP server already exists!"));
        return;
    }
    // AddItem takes no arguments and works from the field values, so the controls have to be read
    // first.
    ReadControls();
    AddItem();
    FillSiteList();
    m_bListChanged = 1;
    SelectRows({m_listSites->topLevelItemCount() - 1});
}

// The name on the form, not the selected row, decides which site is overwritten. Typing a new name
// therefore does not rename a site: it is refused here, and OnAdd is the way to store it.
void CFTPServerMng::OnModify()
{
    if (!ValidateForm())
        return;
    const QString strName = m_strName.trimmed();
    if (!ItemExists(strName)) {
        ShowError(Tr("FTP server doesn't exist!"));
        return;
    }
    ReadControls();
    UpdateItem(strName);
    FillSiteList();
    m_bListChanged = 1;
}

void CFTPServerMng::OnDelete()
{
    // Names are gathered before anything is deleted, since DeleteItem works by name and a site's
    // position shifts once an earlier one is gone.
    QStringList names;
    for (int i = 0; i < m_listSites->topLevelItemCount(); ++i)
        if (m_listSites->topLevelItem(i)->isSelected())
            names << RowName(i);
    if (names.isEmpty()) {
        ShowError(Tr("Please select a FTP server to delete!"));
        return;
    }
    if (!AskYes("Are you sure to delete the selected FTP servers?"))
        return;
    // A failed deletion is reported and the loop goes on with the remaining names.
    for (const QString& strName : names)
        if (!DeleteItem(strName))
            ShowError(CvFormat(Tr("Fail to delete '%s'!"), {strName}));
    FillSiteList();
    ClearFields();
    m_bListChanged = 1;
}

void CFTPServerMng::OnMoveUp()
{
    MoveSelected(false);
}

void CFTPServerMng::OnMoveDown()
{
    MoveSelected(true);
}

// Moves the selected sites in the working copy while flagged follows the selection, then rebuilds
// the list and selects the rows at their new places. The flags are taken first because
// FillSiteList deletes the items that hold the selection.
void CFTPServerMng::MoveSelected(bool bDown)
{
    const int nRows = m_listSites->topLevelItemCount();
    if (nRows >= kMaxSites) {
        ShowError(Tr("Server number has exceeded the maximum number."));
        return;
    }
    // Every run of selected rows moves one place; a run at the end stays.
    std::vector<char> flagged(nRows);
    for (int i = 0; i < nRows; ++i)
        flagged[i] = m_listSites->topLevelItem(i)->isSelected();
    if (bDown) {
        // Runs from the bottom up so that a row makes room for the selected one above it. Flags 0
        // 1 1 0 become 0 1 0 1 at i = 2 and 0 0 1 1 at i = 1. Going from the top down would carry
        // one row along several places.
        for (int i = nRows - 2; i >= 0; --i)
            if (flagged[i] && !flagged[i + 1]) {
                SwapSiteWithNext(i);
                std::swap(flagged[i], flagged[i + 1]);
            }
    } else {
        // The mirror image, from the top down: 0 1 1 0 becomes 1 0 1 0 at i = 1 and 1 1 0 0 at i =
        // 2.
        for (int i = 1; i < nRows; ++i)
            if (flagged[i] && !flagged[i - 1]) {
                SwapSiteWithPrevious(i);
                std::swap(flagged[i], flagged[i - 1]);
            }
    }
    FillSiteList();
    QList<int> rows;
    for (int i = 0; i < nRows; ++i)
        if (flagged[i])
            rows.append(i);
    SelectRows(rows);
    if (!rows.isEmpty())
        m_listSites->scrollToItem(m_listSites->topLevelItem(rows.first()));
    m_listSites->setFocus();
    m_bListChanged = 1;
}

// Relinks the sibling chain without copying elements. For A B C and n = 1, A is made to point to
// C, B to what followed C, and C to B, giving A C B. An n at or past the last site changes
// nothing.
int CFTPServerMng::SwapSiteWithNext(int n)
{
    struXMLElement* pPrevious = nullptr;
    struXMLElement* pSite = m_pEditCopy ? m_pEditCopy->m_pFirstChild : nullptr;
    for (int i = 0; i < n && pSite; ++i) {
        pPrevious = pSite;
        pSite = pSite->m_pNextSibling;
    }
    if (!pSite || !pSite->m_pNextSibling)
        return 1;
    struXMLElement* pNext = pSite->m_pNextSibling;
    (pPrevious ? pPrevious->m_pNextSibling : m_pEditCopy->m_pFirstChild) = pNext;
    pSite->m_pNextSibling = pNext->m_pNextSibling;
    pNext->m_pNextSibling = pSite;
    return 1;
}

// Swapping n with the one before it is the same exchange as swapping n - 1 with its next; the
// first site has no earlier neighbour and stays.
int CFTPServerMng::SwapSiteWithPrevious(int n)
{
    return n > 0 ? SwapSiteWithNext(n - 1) : 1;
}

// A form with neither name nor address is ignored, so the list can be saved without filling it in.
// Otherwise the form must be valid, and pending edits go through OnModify or OnAdd, depending on
// whether the name exists, before the list is committed.
void CFTPServerMng::OnOK()
{
    if (!DoDataExchange())
        return;
    if (!m_strName.trimmed().isEmpty() || !m_strAddress.trimmed().isEmpty()) {
        if (!ValidateForm())
            return;
        ReadControls();
        if (!m_strName.isEmpty() && IsItemChanged(m_strName)) {
            if (ItemExists(m_strName))
                OnModify();
            else
                OnAdd();
        }
    }
    // The commit has to come before the working copy is freed, and the save after the commit, so
    // that the file receives the edited list.
    CommitEditCopy();
    FreeEditCopy();
    SaveDocument();
    // Set before EndDialog so that a focus-out during closing finds it already true.
    m_bEnding = true;
    EndDialog(IDOK);
}

// Asks when either the list was changed or the named site on the form has unsaved edits. A text
// that is too long also keeps the dialog open, after the message from DoDataExchange.
void CFTPServerMng::OnCancel()
{
    if (!DoDataExchange())
        return;
    ReadControls();
    const bool bChanged = m_bListChanged || (!m_strName.isEmpty() && IsItemChanged(m_strName));
    // Yes keeps the dialog open, for "&Save".
    if (bChanged && AskYes("You have made change to the FTP server. Do you want to save your changes?"))
        return;
    // Freed without CommitEditCopy, which is what discards the additions, deletions and moves made
    // in this opening.
    FreeEditCopy();
    m_bEnding = true;
    EndDialog(IDCANCEL);
}
