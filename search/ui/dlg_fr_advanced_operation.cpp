/*
 * Sorts lines, finds or removes duplicate lines and extracts strings from the active text window,
 * through a dialog or a script call. A button press turns the controls into key options in m_opt;
 * RunOperation copies these into a job, and RunLineToolJob runs the engine on it directly or, for
 * a large document, on a worker behind a progress dialog. Extraction skips the job and walks the
 * document itself into the clipboard. Pattern keys go through the shared g_regularParser, so
 * PrepareKeyOptions must succeed before each search. The output choice and the digest flag are
 * globals that outlive a dialog.
 */
#include "search/ui/dlg_fr_advanced_operation.h"

#include "core/global_component.h"
#include "core/main_frame_services.h"
#include "core/output_queue.h"
#include "editor/edit_clipboard.h"
#include "core/search_flags.h"
#include "core/ui/dlg_output_window.h"
#include "core/ui/dlg_waiting_progress.h"
#include "editor/edit_flags.h"
#include "editor/edit_host.h"
#include "editor/edit_text.h"
#include "platform/app_services.h"
#include "platform/message_box.h"
#include "platform/no_destructor.h"
#include "platform/window_messages.h"
#include "search/regular_parser.h"
#include "search/search_history.h"
#include "search/ui/dlg_regex_input.h"
#include "text/dynamic_buffer.h"
#include "platform/ui/window_fit.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGridLayout>
#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QThread>
#include <QVBoxLayout>

#include <condition_variable>
#include <mutex>

int g_nLineToolOutput = 0;
// Sort leaves this value alone, and RemoveDuplicateLinesForScript reads it, so a script removal
// follows the choice made at the last Find or Remove press, or 0 if there was none.
int g_bLineKeyDigest = 0;

namespace {

QString Tr(const char* pszText) { return CGlobalComponent::TranslateText(QString::fromUtf8(pszText)); }

// The decimal id becomes the object name that Control searches for, so an id must be unique among
// the dialog's widgets. Returning the pointer with its own type lets a control be created, named
// and placed in one expression.
template <class T>
T* Named(T* p, int nId)
{
    p->setObjectName(QString::number(nId));
    return p;
}

// An empty function stands for the default chooser, which is why ChooseExportPath tests it before
// calling. The reference lets SetExportPathChooser assign to the same object.
CDlgFRAdvancedOperation::ExportPathChooser& ExportChooser()
{
    static NoDestructor<CDlgFRAdvancedOperation::ExportPathChooser> s_chooser;
    return *s_chooser;
}

CDlgFRAdvancedOperation::PatternBuilder& Builder()
{
    static NoDestructor<CDlgFRAdvancedOperation::PatternBuilder> s_builder;
    return *s_builder;
}

QString ChooseExportPath(QWidget* pParent)
{
    if (ExportChooser())
        return ExportChooser()(pParent);
    return ChooseSaveFileName(pParent);
}

// Null entries in the history are skipped, so a box position need not equal the position in the
// list. The first entry is preselected, which in an editable box also puts it in the edit field;
// an empty history selects nothing.
void FillHistory(QComboBox* pBox, const CFRDataList& list)
{
    pBox->clear();
    for (const struFRData* p : list)
        if (p)
            pBox->addItem(QString::fromUtf16(p->m_pszText, p->m_nCharCount));
    if (pBox->count() > 0)
        pBox->setCurrentIndex(0);
}

// Runs fn on the UI thread and waits for its result; the worker waits on a
// lock of its own, so the hand-over is one a thread checker sees.
int CallOnUiThread(const std::function<int()>& fn)
{
    // On the UI thread itself the call must be direct: queueing it and then waiting would block
    // the very event loop that has to run it.
    QCoreApplication* pApp = QCoreApplication::instance();
    if (!pApp || QThread::currentThread() == pApp->thread())
        return fn();
    std::mutex mutex;
    std::condition_variable done;
    bool bDone = false;
    int nResult = 0;
    // The lambda refers to locals of this stack frame, which holds because the function does not
    // return after a successful post until bDone is set. The UI thread must be processing events
    // meanwhile, or the wait does not end.
    const bool bPosted = QMetaObject::invokeMethod(
        pApp,
        [&] {
            const int n = fn();
            // Notifying while the lock is held keeps the waiter from returning, and so from
            // destroying the condition variable, before notify_one is done with it. fn itself runs
            // before the lock is taken.
            std::lock_guard<std::mutex> lock(mutex);
            nResult = n;
            bDone = true;
            done.notify_one();
        },
        Qt::QueuedConnection);
    // Nothing was queued, so nobody would set bDone; 0 is returned instead of waiting. Callers
    // cannot tell this from an fn that returned 0.
    if (!bPosted)
        return 0;
    std::unique_lock<std::mutex> lock(mutex);
    // The predicate covers both a result that arrived before the wait began and a spurious
    // wake-up.
    done.wait(lock, [&] { return bDone; });
    return nResult;
}

void SetClipboardText(const QString& strText)
{
    if (QClipboard* pClipboard = QGuiApplication::clipboard())
        pClipboard->setText(strText);
}

} // namespace

// ---------------------------------------------------------------------------
// Running an operation

int RunLineToolJob(QWidget* pParent, int nOperation, struLineToolJob& job)
{
    CEditText* pEdit = job.m_pEdit;
    job.m_strFileName = LineToolFileName(job.m_strPath);
    // The engine is bound to the job by reference, so the callbacks replaced further down are the
    // ones it sees when it finally runs. An operation other than sort or remove falls to the
    // duplicate listing.
    const auto engine = [&job, nOperation] {
        switch (nOperation) {
        case LINE_OP_SORT:
            return SortLines(job);
        case LINE_OP_REMOVE:
            return RemoveDuplicateLines(job);
        default:
            return ListDuplicateLines(job);
        }
    };
    // Clears a cancel request left from an earlier run, which could otherwise stop this one at
    // once. It is cleared again at the end so that a cancel here does not reach the next
    // operation.
    SetCancelRequested(0);
    pEdit->BeginBusy();
    // The size in bytes, not the line count, decides between the direct call and the worker; a
    // window without a buffer counts as 0 and runs directly.
    const int64_t nBytes = pEdit->m_pBuffer ? pEdit->m_pBuffer->GetTotalLength() : 0;
    int nResult = LINE_TOOL_FAILED;
    if (nBytes <= LINE_TOOL_FOREGROUND_LIMIT) {
        nResult = engine();
    } else {
        CDlgWaitingProgress dlg(pParent);
        dlg.m_pEditText = pEdit;
        dlg.EnableCancel(QStringLiteral("Do you want to stop the operation?"));
        dlg.SetUnitBytes(0);
        // Finding has two phases at any size. Sort and remove have three below
        // LINE_TOOL_THREE_PHASE_LIMIT and two from that size on, so the count here must follow the
        // engine's own phases for the progress to add up.
        dlg.SetPhaseCount(nOperation == LINE_OP_FIND || nBytes >= LINE_TOOL_THREE_PHASE_LIMIT ? 2 : 3);
        dlg.SetCurrentPhase(0);
        dlg.SetTotal(pEdit->GetDocLineCount());
        const char* pszTask = nOperation == LINE_OP_SORT     ? "Sorting file: "
                              : nOperation == LINE_OP_REMOVE ? "Loading file: "
                                                             : "Finding duplicate lines in file: ";
        dlg.SetTaskText(Tr(pszTask) + job.m_strFileName);
        // What the worker needs of windows runs on the UI thread.
        if (job.m_fnChooseExportPath)
            job.m_fnChooseExportPath = [fn = job.m_fnChooseExportPath] {
                QString strPath;
                CallOnUiThread([&] {
                    strPath = fn();
                    return 1;
                });
                return strPath;
            };
        // The inner lambda can hold pText by reference because the worker stays blocked until
        // SetAllText has returned on the UI thread.
        job.m_fnSetAllText = [pEdit](const char16_t* pText, int64_t nUnits) {
            return CallOnUiThread([&] { return pEdit->SetAllText(pText, nUnits); });
        };
        // The pointer refers to a dialog on this stack frame, so it must be reset before the block
        // ends.
        g_pWaitingProgress = &dlg;
        QTimer flush;
        if (nOperation == LINE_OP_FIND) {
            // Queued output has to begin before the worker starts and end after it has finished.
            // In between, the timer empties the queue on the UI thread every 500 ms, so results
            // show up while the search is still running.
            CDlgOutputWindow::BeginQueuedOutput(g_nLineToolOutput);
            flush.setInterval(500);
            QObject::connect(&flush, &QTimer::timeout, [] { CDlgOutputWindow::FlushQueueOnTimer(); });
            flush.start();
        }
        dlg.RunWorker([&] { nResult = engine(); });
        if (nOperation == LINE_OP_FIND) {
            // The timer stops first, so no timed flush can follow the end of queued output.
            flush.stop();
            CDlgOutputWindow::EndQueuedOutput();
        }
        g_pWaitingProgress = nullptr;
    }
    SetCancelRequested(0);
    pEdit->EndBusy();
    pEdit->RedrawVisible();
    return nResult;
}

void RemoveDuplicateLinesForScript(CEditText* pEdit, const QString& strPath, int bCaseSensitive, int bNumber)
{
    // No dialog takes part, so the options are filled in here directly: for example bCaseSensitive
    // 1 and bNumber 0 give LINE_KEY_CASE_SENSITIVE alone. PrepareKeyOptions is bypassed, which is
    // what leaves word wrap and the histories untouched.
    if (!pEdit)
        return;
    struLineToolJob job;
    job.m_pEdit = pEdit;
    job.m_opt.m_nLineKeyKind = LINE_KEY_WHOLE_LINE;
    job.m_opt.m_nKeyFlags = (bCaseSensitive ? LINE_KEY_CASE_SENSITIVE : 0) | (bNumber ? LINE_KEY_INTEGER : 0);
    job.m_opt.m_bLineKeyDigest = g_bLineKeyDigest;
    job.m_bFromScript = 1;
    job.m_strPath = strPath;
    RunLineToolJob(QApplication::activeWindow(), LINE_OP_REMOVE, job);
}

// ---------------------------------------------------------------------------
// The dialog

void CDlgFRAdvancedOperation::SetExportPathChooser(ExportPathChooser chooser) { ExportChooser() = std::move(chooser); }

// Passing an empty function brings back the built-in CDlgRegexInput, since OnPatternBuilder tests
// for one.
void CDlgFRAdvancedOperation::SetPatternBuilder(PatternBuilder builder) { Builder() = std::move(builder); }

CDlgFRAdvancedOperation::CDlgFRAdvancedOperation(QWidget* pParent, ActiveTextWindow fnActive, ActivePath fnPath)
    : QDialog(pParent), m_fnActive(std::move(fnActive)), m_fnPath(std::move(fnPath))
{
    auto* pOuter = new QVBoxLayout(this);
    auto* pGrid = new QGridLayout;
    pOuter->addLayout(pGrid);
    const auto label = [this](int nId, const char* psz) { return Named(new QLabel(Tr(psz), this), nId); };
    // NoInsert keeps Enter from adding typed text to the list, which is filled from the histories
    // instead. Without a completer, typing a pattern that begins like an older entry is not
    // completed to that entry.
    const auto combo = [this](int nId, bool bEditable) {
        auto* p = Named(new QComboBox(this), nId);
        p->setEditable(bEditable);
        if (bEditable) {
            p->setInsertPolicy(QComboBox::NoInsert);
            p->setCompleter(nullptr);
            p->setMinimumContentsLength(30);
        }
        return p;
    };
    const auto button = [this](int nId, const char* psz) { return Named(new QPushButton(Tr(psz), this), nId); };

    // The row advances with the last widget placed in it. The delimiter and index controls thus
    // share row 2, the pattern line is row 4, and the digest box ends up in row 7.
    int nRow = 0;
    pGrid->addWidget(Named(new QRadioButton(Tr("Compare Over &Whole Line"), this), IDC_WHOLE_LINE), nRow++, 0, 1, 4);
    pGrid->addWidget(Named(new QRadioButton(Tr("Compare Over a &Column"), this), IDC_COLUMN), nRow++, 0, 1, 4);
    pGrid->addWidget(label(IDC_DELIMITER_LABEL, "Column Delimiter"), nRow, 0);
    pGrid->addWidget(combo(IDC_DELIMITER, false), nRow, 1);
    pGrid->addWidget(label(IDC_INDEX_LABEL, "Column Index"), nRow, 2);
    pGrid->addWidget(combo(IDC_INDEX, false), nRow++, 3);
    pGrid->addWidget(
        Named(new QRadioButton(Tr("Compare Over a String Defined By &Regular Expression"), this), IDC_PATTERN_KEY),
        nRow++, 0, 1, 4);
    pGrid->addWidget(label(IDC_PATTERN_LABEL, "Regular Expression"), nRow, 0);
    pGrid->addWidget(combo(IDC_PATTERN, true), nRow, 1, 1, 2);
    pGrid->addWidget(button(IDC_PATTERN_BUILDER, "..."), nRow++, 3);
    pGrid->addWidget(label(IDC_TARGET_LABEL, "Target String"), nRow, 0);
    pGrid->addWidget(combo(IDC_TARGET, true), nRow++, 1, 1, 2);
    pGrid->addWidget(Named(new QCheckBox(Tr("Case &Sensitive"), this), IDC_CASE), nRow, 0);
    pGrid->addWidget(label(IDC_COMPARE_AS_LABEL, "Compare As"), nRow, 1);
    pGrid->addWidget(combo(IDC_COMPARE_AS, false), nRow++, 2);
    pGrid->addWidget(Named(new QCheckBox(Tr("Compare MD5 values to reduce memory usage"), this), IDC_DIGEST), nRow++,
                     0, 1, 4);

    auto* pButtons = new QGridLayout;
    pOuter->addLayout(pButtons);
    pButtons->addWidget(button(IDC_SORT_ASCENDING, "Sort in &Ascending Order"), 0, 0);
    pButtons->addWidget(button(IDC_SORT_DESCENDING, "Sort in &Descending Order"), 0, 1);
    pButtons->addWidget(button(IDC_FIND_DUPLICATES, "&Find Duplicate Lines"), 1, 0);
    pButtons->addWidget(button(IDC_REMOVE_DUPLICATES, "Re&move Duplicate Lines"), 1, 1);
    pButtons->addWidget(button(IDC_COPY_TARGET, "Copy &Target String to Clipboard"), 2, 0, 1, 2);
    pButtons->addWidget(button(IDC_OPTIONS, ">>"), 0, 2);
    // The copy button belongs to the extract form; OnInitDialog shows it there and
    // EnableKeyControls decides when it can be pressed.
    Control(IDC_COPY_TARGET)->hide();
    Control(IDC_COPY_TARGET)->setEnabled(false);

    // The cast is unchecked, so the id must name a button that already exists. The connection is
    // to clicked, which setChecked does not emit; code that changes a radio button itself must
    // call EnableKeyControls afterwards, as OnInitDialog does.
    const auto onClick = [this](int nId, void (CDlgFRAdvancedOperation::*pfn)()) {
        connect(static_cast<QAbstractButton*>(Control(nId)), &QAbstractButton::clicked, this, [this, pfn] { (this->*pfn)(); });
    };
    onClick(IDC_SORT_ASCENDING, &CDlgFRAdvancedOperation::OnSortAscending);
    onClick(IDC_SORT_DESCENDING, &CDlgFRAdvancedOperation::OnSortDescending);
    onClick(IDC_FIND_DUPLICATES, &CDlgFRAdvancedOperation::OnFindDuplicateLines);
    onClick(IDC_REMOVE_DUPLICATES, &CDlgFRAdvancedOperation::OnRemoveDuplicateLines);
    onClick(IDC_COPY_TARGET, &CDlgFRAdvancedOperation::OnCopyTargetString);
    onClick(IDC_WHOLE_LINE, &CDlgFRAdvancedOperation::EnableKeyControls);
    onClick(IDC_COLUMN, &CDlgFRAdvancedOperation::EnableKeyControls);
    onClick(IDC_PATTERN_KEY, &CDlgFRAdvancedOperation::EnableKeyControls);
    onClick(IDC_OPTIONS, &CDlgFRAdvancedOperation::OnOptionsMenu);
    onClick(IDC_PATTERN_BUILDER, &CDlgFRAdvancedOperation::OnPatternBuilder);
    // No button closes the dialog but the close box and Esc.
    for (QPushButton* p : findChildren<QPushButton*>())
        p->setAutoDefault(false);
}

// Returns null for an id that no widget carries. Callers here dereference and downcast the result
// without a test, so an id has to be created in the constructor with the class they expect. Menu
// actions also have numeric names but are not widgets, so they are not found.
QWidget* CDlgFRAdvancedOperation::Control(int nId) const
{
    return findChild<QWidget*>(QString::number(nId));
}

int CDlgFRAdvancedOperation::DoModal()
{
    OnInitDialog();
    return exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}

void CDlgFRAdvancedOperation::OnInitDialog()
{
    // A second call would add the fixed list items twice. It also means that a dialog run again
    // keeps its control states, and that extract mode has no effect on the form if set after the
    // first call.
    if (m_bInitialized)
        return;
    m_bInitialized = 1;
    setWindowTitle(Tr("Sort and find/remove duplicate lines"));
    static_cast<QRadioButton*>(Control(IDC_WHOLE_LINE))->setChecked(true);
    auto* pDelimiter = static_cast<QComboBox*>(Control(IDC_DELIMITER));
    // The order must match the kDelimiters table in PrepareKeyOptions, which is indexed by the
    // position in this list, not by its text.
    pDelimiter->addItems({Tr("Tab"), Tr("Blank"), Tr("Tab and Blank")});
    pDelimiter->setCurrentIndex(0);
    auto* pIndex = static_cast<QComboBox*>(Control(IDC_INDEX));
    // The user sees columns from 1, while the stored column index is the list position from 0:
    // choosing "3" gives index 2.
    for (int i = 1; i <= 99; ++i)
        pIndex->addItem(QString::number(i));
    pIndex->setCurrentIndex(0);
    FillHistoryCombos();
    auto* pCompareAs = static_cast<QComboBox*>(Control(IDC_COMPARE_AS));
    // PrepareKeyOptions tests for position 1 to choose integer comparison, so the order of these
    // two items matters.
    pCompareAs->addItems({Tr("Text"), Tr("Integer Number")});
    pCompareAs->setCurrentIndex(0);
    static_cast<QCheckBox*>(Control(IDC_CASE))->setChecked(true);
    if (m_bExtractMode) {
        setWindowTitle(Tr("Extract strings"));
        static_cast<QRadioButton*>(Control(IDC_COLUMN))->setText(Tr("Copy a &Column"));
        static_cast<QRadioButton*>(Control(IDC_PATTERN_KEY))->setText(Tr("Copy Strings Defined By &Regular Expression"));
        Control(IDC_COPY_TARGET)->show();
        // Hidden controls are still read by PrepareKeyOptions. Extraction therefore works with the
        // values set above: case sensitive, compared as text.
        for (int nId : {IDC_WHOLE_LINE, IDC_SORT_ASCENDING, IDC_SORT_DESCENDING, IDC_FIND_DUPLICATES,
                        IDC_REMOVE_DUPLICATES, IDC_OPTIONS, IDC_CASE, IDC_COMPARE_AS_LABEL, IDC_COMPARE_AS, IDC_DIGEST})
            Control(nId)->hide();
        // The whole-line button was checked above and is now hidden; the check has to move to a
        // visible choice, or extraction would start with whole-line keys.
        static_cast<QRadioButton*>(Control(IDC_PATTERN_KEY))->setChecked(true);
    }
    EnableKeyControls();
    // The layouts close up around the hidden controls.
    adjustSize();
}

void CDlgFRAdvancedOperation::FillHistoryCombos()
{
    FillHistory(static_cast<QComboBox*>(Control(IDC_PATTERN)), g_listRegularExpression);
    FillHistory(static_cast<QComboBox*>(Control(IDC_TARGET)), g_listTargetString);
}

// Enabling follows the radio buttons alone and can be repeated at will. With whole-line keys there
// is no part of a line to copy, so the copy button goes off.
void CDlgFRAdvancedOperation::EnableKeyControls()
{
    const bool bColumn = static_cast<QRadioButton*>(Control(IDC_COLUMN))->isChecked();
    const bool bPattern = static_cast<QRadioButton*>(Control(IDC_PATTERN_KEY))->isChecked();
    for (int nId : {IDC_DELIMITER_LABEL, IDC_DELIMITER, IDC_INDEX_LABEL, IDC_INDEX})
        Control(nId)->setEnabled(bColumn);
    for (int nId : {IDC_PATTERN_LABEL, IDC_PATTERN, IDC_TARGET_LABEL, IDC_TARGET})
        Control(nId)->setEnabled(bPattern);
    Control(IDC_COPY_TARGET)->setEnabled(bColumn || bPattern);
}

// The check marks are taken from the globals as the menu is built, so a new menu is needed for
// each showing. The two output items test the same bit in opposite senses, so exactly one of them
// is checked.
QMenu* CDlgFRAdvancedOperation::CreateOptionsMenu()
{
    auto* pMenu = new QMenu(this);
    const auto item = [this, pMenu](int nId, const char* psz, bool bChecked) {
        QAction* p = pMenu->addAction(Tr(psz));
        p->setObjectName(QString::number(nId));
        p->setCheckable(true);
        p->setChecked(bChecked);
        connect(p, &QAction::triggered, this, [this, nId] { OnOptionsCommand(nId); });
        return p;
    };
    item(ID_OUTPUT_WINDOW_1, "Send Result to Output Window", !(g_nLineToolOutput & FR_OUTPUT_WINDOW_2));
    item(ID_OUTPUT_WINDOW_2, "Send Result to Output Window 2", (g_nLineToolOutput & FR_OUTPUT_WINDOW_2) != 0);
    item(ID_EXPORT_DATA_ONLY, "Only Export Data (without Line Number) and Count of Matches", g_bExportDataOnly != 0);
    // The count-only export has no meaning for the line tools.
    item(ID_EXPORT_COUNT_ONLY, "Only Export Count of Matches", false)->setEnabled(false);
    return pMenu;
}

void CDlgFRAdvancedOperation::OnOptionsMenu()
{
    QMenu* pMenu = CreateOptionsMenu();
    const QWidget* pButton = Control(IDC_OPTIONS);
    pMenu->exec(pButton->mapToGlobal(pButton->rect().topRight()));
    // The menu is a child of the dialog and would otherwise stay until the dialog goes, one more
    // for each press of the button.
    delete pMenu;
}

// The globals are changed, not the menu's check marks, which are rebuilt next time. Both settings
// are read when a Find starts, so they do not alter results already listed.
void CDlgFRAdvancedOperation::OnOptionsCommand(int nId)
{
    switch (nId) {
    case ID_OUTPUT_WINDOW_1:
        g_nLineToolOutput = 0;
        break;
    case ID_OUTPUT_WINDOW_2:
        g_nLineToolOutput = FR_OUTPUT_WINDOW_2;
        break;
    case ID_EXPORT_DATA_ONLY:
        g_bExportDataOnly = !g_bExportDataOnly;
        break;
    default:
        break;
    }
}

// The boxes change only on IDOK, so cancelling keeps what was typed. The new texts enter the
// histories later, when PrepareKeyOptions accepts them.
void CDlgFRAdvancedOperation::OnPatternBuilder()
{
    QString strPattern, strTarget;
    int nResult = IDCANCEL;
    if (Builder()) {
        nResult = Builder()(this, strPattern, strTarget);
    } else {
        CDlgRegexInput dlg(this);
        nResult = dlg.DoModal();
        strPattern = dlg.GetExpression();
        strTarget = dlg.GetTargetString();
    }
    if (nResult != IDOK)
        return;
    static_cast<QComboBox*>(Control(IDC_PATTERN))->setEditText(strPattern);
    static_cast<QComboBox*>(Control(IDC_TARGET))->setEditText(strTarget);
}

int CDlgFRAdvancedOperation::PrepareKeyOptions(CEditText* pEdit)
{
    // The command goes out only while the wrap flag is set and the editor has a host. This comes
    // before the checks on the boxes, so wrap is off even when the function then returns 0.
    if ((pEdit->m_nEditFlags & EF_WORD_WRAP) && pEdit->GetHost())
        pEdit->GetHost()->SendViewMessage(WM_COMMAND, CMD_EDIT_WORD_WRAP, 0);
    // The flags are rebuilt from zero because m_opt is kept between presses; a box cleared since
    // the last run must drop its bit.
    m_opt.m_nKeyFlags = 0;
    if (static_cast<QCheckBox*>(Control(IDC_CASE))->isChecked())
        m_opt.m_nKeyFlags |= LINE_KEY_CASE_SENSITIVE;
    if (static_cast<QComboBox*>(Control(IDC_COMPARE_AS))->currentIndex() == 1)
        m_opt.m_nKeyFlags |= LINE_KEY_INTEGER;
    if (static_cast<QRadioButton*>(Control(IDC_WHOLE_LINE))->isChecked()) {
        m_opt.m_nLineKeyKind = LINE_KEY_WHOLE_LINE;
        return 1;
    }
    if (static_cast<QRadioButton*>(Control(IDC_COLUMN))->isChecked()) {
        m_opt.m_nLineKeyKind = LINE_KEY_COLUMN;
        // A single delimiter fills both slots, so the pair has no unused entry. "Tab and Blank" is
        // position 2 and gives a tab in the first slot and a blank in the second. std::max turns
        // the -1 of an empty selection into 0.
        static const char16_t kDelimiters[3][2] = {{u'\t', u'\t'}, {u' ', u' '}, {u'\t', u' '}};
        const int nDelimiter = std::max(0, static_cast<QComboBox*>(Control(IDC_DELIMITER))->currentIndex());
        m_opt.m_szDelimiters[0] = kDelimiters[nDelimiter][0];
        m_opt.m_szDelimiters[1] = kDelimiters[nDelimiter][1];
        m_opt.m_nColumnIndex = std::max(0, static_cast<QComboBox*>(Control(IDC_INDEX))->currentIndex());
        return 1;
    }
    auto* pPattern = static_cast<QComboBox*>(Control(IDC_PATTERN));
    auto* pTarget = static_cast<QComboBox*>(Control(IDC_TARGET));
    // The pattern is checked before the target, so with both empty the user is sent to the pattern
    // box first. Returning here leaves the parser and the histories untouched.
    for (auto [pBox, pszMessage] : {std::pair{pPattern, "Regular expression can't be empty!"},
                                    std::pair{pTarget, "Target string can't be empty!"}}) {
        if (pBox->currentText().isEmpty()) {
            pBox->setFocus();
            PlatformMessageBox(Tr(pszMessage), Tr("Error"), MB_OK | MB_ICONERROR);
            return 0;
        }
    }
    m_opt.m_nLineKeyKind = LINE_KEY_PATTERN;
    const QString strPattern = pPattern->currentText();
    const QString strTarget = pTarget->currentText();
    RecordLineToolHistories(pEdit);
    // The parser is a shared global, so its mode and earlier state are cleared before the new
    // texts are parsed, on every run.
    g_regularParser.SetHexMode(0);
    g_regularParser.Reset();
    g_regularParser.ParseRegularExpression(strPattern);
    g_regularParser.ParseReplaceString(strTarget);
    // -1 is no line number, so match lines left in m_opt by an earlier run are not carried over to
    // another document or pattern.
    m_opt.m_nMatchStartLine = -1;
    m_opt.m_nMatchEndLine = -1;
    // Ties the parser to this document. The later Find call in CopyPatternTargetsToClipboard
    // passes positions but no editor, so it depends on this line.
    g_regularParser.SetTextEditor(pEdit);
    return 1;
}

// Runs after PrepareKeyOptions has found both boxes filled. Whole-line and column runs return
// before that point and so leave the histories alone.
void CDlgFRAdvancedOperation::RecordLineToolHistories(CEditText* pEdit)
{
    const QString strPattern = static_cast<QComboBox*>(Control(IDC_PATTERN))->currentText();
    const QString strTarget = static_cast<QComboBox*>(Control(IDC_TARGET))->currentText();
    if (!strPattern.isEmpty())
        RecordTextEntry(g_listRegularExpression, pEdit, 0, strPattern);
    RecordTextEntry(g_listTargetString, pEdit, 0, strTarget);
}

void CDlgFRAdvancedOperation::OnSortAscending()
{
    // The order must be set before RunOperation, which copies it into the job.
    m_nSortOrder = LINE_SORT_ASCENDING;
    RunOperation(LINE_OP_SORT);
}

void CDlgFRAdvancedOperation::OnSortDescending()
{
    m_nSortOrder = LINE_SORT_DESCENDING;
    RunOperation(LINE_OP_SORT);
}

void CDlgFRAdvancedOperation::OnFindDuplicateLines() { RunOperation(LINE_OP_FIND); }

void CDlgFRAdvancedOperation::OnRemoveDuplicateLines() { RunOperation(LINE_OP_REMOVE); }

void CDlgFRAdvancedOperation::RunOperation(int nOperation)
{
    // The window is asked for at each press, so the operation works on whichever text is active
    // now, not on the one that was active when the dialog opened.
    CEditText* pEdit = m_fnActive ? m_fnActive() : nullptr;
    if (!pEdit)
        return;
    if (nOperation != LINE_OP_SORT)
        g_bLineKeyDigest = static_cast<QCheckBox*>(Control(IDC_DIGEST))->isChecked() ? 1 : 0;
    if (!PrepareKeyOptions(pEdit))
        return;
    struLineToolJob job;
    job.m_pEdit = pEdit;
    // The job gets its own copy of the options, and the digest flag is set in that copy;
    // GetKeyOptions keeps returning m_opt without it.
    job.m_opt = m_opt;
    job.m_opt.m_bLineKeyDigest = g_bLineKeyDigest;
    job.m_nSortOrder = m_nSortOrder;
    job.m_strPath = m_fnPath ? m_fnPath() : QString();
    job.m_fnChooseExportPath = [this] { return ChooseExportPath(this); };
    CMainFrameServices* pFrame = GetMainFrameServices();
    // The output window is cleared after the options were accepted, so an empty pattern box does
    // not cost the user the previous results. Sort and remove do not touch the window, and without
    // a frame Find gets no output window from here.
    if (nOperation == LINE_OP_FIND && pFrame) {
        job.m_pOutput = pFrame->GetOutputWindow(g_nLineToolOutput);
        if (job.m_pOutput) {
            job.m_pOutput->ClearLines();
            job.m_pOutput->SetDashLinksOnly(g_bExportDataOnly);
        }
    }
    RunLineToolJob(this, nOperation, job);
    if (nOperation == LINE_OP_FIND && pFrame) {
        if (job.m_pOutput)
            job.m_pOutput->UpdateHorizontalExtent();
        pFrame->ShowOutputPane(g_nLineToolOutput);
    }
}

// ---------------------------------------------------------------------------
// Extract Strings

void CDlgFRAdvancedOperation::OnCopyTargetString()
{
    CEditText* pEdit = m_fnActive ? m_fnActive() : nullptr;
    if (!pEdit)
        return;
    if (static_cast<QRadioButton*>(Control(IDC_PATTERN_KEY))->isChecked())
        CopyPatternTargetsToClipboard(pEdit);
    else
        CopyLineKeysToClipboard(pEdit);
}

void CDlgFRAdvancedOperation::CopyPatternTargetsToClipboard(CEditText* pEdit)
{
    if (!PrepareKeyOptions(pEdit))
        return;
    const int64_t nLines = pEdit->GetDocLineCount();
    QString strText;
    bool bFound = false;
    int64_t nLine = 0, nColumn = 0, nPreviousLine = -1;
    while (nLine < nLines) {
        // Find receives the start position and an open end and replaces all four with the bounds
        // of the match, so they are set afresh on each round.
        int64_t nBeginLine = nLine, nBeginColumn = nColumn, nEndLine = REGULAR_OPEN_END, nEndColumn = REGULAR_OPEN_END;
        if (!g_regularParser.Find(nBeginLine, nBeginColumn, nEndLine, nEndColumn))
            break;
        // The match must be processed before the target string is asked for, since that string is
        // built from it.
        g_regularParser.ProcessMatch();
        char* pBytes = nullptr;
        const char16_t* pTarget = nullptr;
        const int64_t nTarget = g_regularParser.GetReplaceString(&pBytes, &pTarget);
        // The separator is written before a match, not after, so the text does not end in an extra
        // line end.
        if (bFound && nBeginLine != nPreviousLine)
            strText += QString::fromUtf16(CLIPBOARD_LINE_END);
        bFound = true;
        nPreviousLine = nBeginLine;
        // An empty target adds no text, yet the match counts as found: the error box stays away
        // and the clipboard is still set, possibly to an empty string.
        if (pTarget && nTarget > 0)
            strText += QString::fromUtf16(pTarget, nTarget);
        // The next search starts where this match ended, so matches do not overlap.
        nLine = nEndLine;
        nColumn = nEndColumn;
        if (nEndLine == nBeginLine && nEndColumn == nBeginColumn) {
            // An empty match moves the search on by one, over the line end
            // to the next line.
            ++nColumn;
            if (nColumn > pEdit->GetDocLineByIndexCRLF(nLine)) {
                ++nLine;
                nColumn = 0;
            }
        }
    }
    if (!bFound) {
        PlatformMessageBox(Tr("No match strings were found!"), Tr("Error"), MB_OK | MB_ICONERROR);
        return;
    }
    SetClipboardText(strText);
}

// Unlike the pattern copy, each document line yields one line of text, even when its key is empty,
// so the copied lines keep the document's numbering.
void CDlgFRAdvancedOperation::CopyLineKeysToClipboard(CEditText* pEdit)
{
    if (!PrepareKeyOptions(pEdit))
        return;
    const int64_t nLines = pEdit->GetDocLineCount();
    QString strText;
    for (int64_t n = 0; n < nLines; ++n) {
        uint32_t nSpanned = 1;
        int64_t nUnits = 0;
        GetLineKeyText(m_opt, pEdit, n, &nSpanned, &nUnits);
        // The key text is in a shared work buffer, so it is copied out before the next line's call
        // can overwrite it.
        strText += QString::fromUtf16(g_pWorkBufferW, nUnits);
        strText += QString::fromUtf16(CLIPBOARD_LINE_END);
    }
    // No line end after the last key.
    if (strText.size() > 1)
        strText.chop(1);
    // If there is no text at all, the clipboard keeps its former content.
    if (!strText.isEmpty())
        SetClipboardText(strText);
}
