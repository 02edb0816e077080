// A census over the program's dialogs, offscreen at 96 dpi: once a dialog is
// shown with its texts, every label, check box, radio button and push
// button holds its text within its own rectangle and within the window.

#include "app/ui/about_dlg.h"
#include "compare/ui/dlg_cmp_selection.h"
#include "compare/ui/dlg_dir_compare.h"
#include "core/batch_job.h"
#include "core/ui/dialog_text_fit.h"
#include "core/ui/dlg_file_select.h"
#include "core/ui/dlg_ftp_transfer_status.h"
#include "core/ui/dlg_output_window.h"
#include "core/ui/dlg_waiting_progress.h"
#include "document/ui/dlg_change_file_format.h"
#include "document/ui/dlg_goto_line.h"
#include "document/ui/dlg_save_as_with_old_directory_structure.h"
#include "panes/ui/prop_sheet_options.h"
#include "search/ui/dlg_find_replace.h"
#include "search/ui/dlg_fr_string.h"
#include "search/ui/dlg_regex_input.h"
#include "search/ui/dlg_regex_input_segment.h"
#include "text/ui/dlg_expand_collapse.h"
#include "translation/ui/dlg_chg_msg_file.h"
#include "tests/support/message_recorder.h"
#include "tests/support/modal_window.h"
#include "tests/support/offscreen_test_main.h"
#include "tests/support/sandbox_settings.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <string>
#include <vector>

namespace {

QString Plain(QString text)
{
    // The & marks a shortcut letter and is not drawn, so counting it would make a text seem wider
    // than it is.
    return text.remove(u'&');
}

// What of the window's texts does not fit, one line each.
std::vector<std::string> CutTexts(QWidget* pWindow)
{
    std::vector<std::string> cut;
    const QRect window = pWindow->rect();
    // The search goes down through all levels, so controls inside tab pages and group boxes are
    // measured too.
    for (QWidget* w : pWindow->findChildren<QWidget*>()) {
        // Nested windows have a rectangle of their own and are left out. isVisibleTo also rules
        // out what is hidden within the window, such as the pages of a tab control that are not in
        // front.
        if (w->isWindow() || !w->isVisibleTo(pWindow))
            continue;
        QString text;
        bool bFits = true;
        if (auto* pLabel = qobject_cast<QLabel*>(w)) {
            text = pLabel->text();
            // Empty labels and those showing a picture have no text that could be cut.
            if (text.isEmpty() || !pLabel->pixmap().isNull())
                continue;
            // The frame and the margins of the label are no room for text, so they are left out.
            const QRect room = pLabel->contentsRect();
            // Wrapped or rich text cannot be measured as one plain line. It fits if its height at
            // this width is within the label, or if its preferred width is.
            if (pLabel->wordWrap() || Qt::mightBeRichText(text))
                bFits = pLabel->heightForWidth(room.width()) <= room.height() || pLabel->sizeHint().width() <= room.width();
            else
                bFits = pLabel->fontMetrics().horizontalAdvance(Plain(text)) <= room.width() &&
                        pLabel->fontMetrics().height() <= room.height();
        } else if (auto* pCheck = qobject_cast<QCheckBox*>(w)) {
            text = pCheck->text();
            // The size hint includes the box and the gap beside the text, which the width of the
            // text alone would miss.
            bFits = text.isEmpty() || pCheck->sizeHint().width() <= pCheck->width();
        } else if (auto* pRadio = qobject_cast<QRadioButton*>(w)) {
            text = pRadio->text();
            bFits = text.isEmpty() || pRadio->sizeHint().width() <= pRadio->width();
        } else if (auto* pButton = qobject_cast<QPushButton*>(w)) {
            text = pButton->text();
            // Four pixels are kept for the edges of the button: a text 40 pixels wide needs a
            // button of at least 44.
            bFits = pButton->fontMetrics().horizontalAdvance(Plain(text)) + 4 <= pButton->width();
        } else {
            continue;
        }
        // A widget's own position is relative to its direct parent, so it is mapped to the window
        // first. The whole rectangle has to lie inside, even if the text fits its control.
        const QRect placed(w->mapTo(pWindow, QPoint(0, 0)), w->size());
        if (!bFits || !window.contains(placed))
            cut.push_back(w->metaObject()->className() + std::string(" \"") + text.toStdString() + "\" in " +
                          std::to_string(w->width()) + " x " + std::to_string(w->height()));
    }
    return cut;
}

struct struDialog {
    const char* pszName;
    std::function<int()> run; // shows the dialog modally
};

class DialogTexts : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        UseSandboxSettings(m_tmp.path());
        // What the program installs at start-up.
        InstallDialogTextFitter();
    }
    // Deletes its folder when it is destroyed, so it has to be a member and last as long as the
    // test uses the settings.
    QTemporaryDir m_tmp;
    MessageRecorder m_boxes;
};

// The dialogs are made inside the lambdas, one at a time and after SetUp, so the fitter is in
// place before the first of them exists.
TEST_F(DialogTexts, EveryLabelOfEveryDialogHoldsItsText)
{
    // Without the fitter the dialogs would be measured in a state the program does not show.
    ASSERT_TRUE(IsDialogTextFitterInstalled());
    const QStringList files{"/tmp/a.txt", "/tmp/b.txt"};
    const std::vector<struDialog> dialogs = {
        {"Go To", [] { return CDlgGoToLine().DoModal(); }},
        {"Change File Encoding", [] { return CDlgChangeFileFormat().DoModal(); }},
        {"Save As with Old Directory Structure", [] { return CDlgSaveAsWithOldDirectoryStructure().DoModal(); }},
        {"About", [] {
             CAboutDlg dlg;
             dlg.OnInitDialog();
             return dlg.exec();
         }},
        {"Find/Replace string", [] { return CDlgFRString().DoModal(); }},
        {"Regular expression input", [] { return CDlgRegexInput().DoModal(); }},
        {"Regular expression segment", [] { return CDlgRegexInputSegment().DoModal(); }},
        {"Expand/collapse", [] { return CDlgExpandCollapse().DoModal(); }},
        {"Change language", [] { return CDlgChgMsgFile().DoModal(); }},
        {"Compare selection", [&files] {
             CDlgCmpSelection dlg;
             // Passes a pointer, so the list has to live until DoModal returns; it is a local of
             // the test and outlasts each run.
             dlg.SetFileList(&files);
             return dlg.DoModal();
         }},
        {"Select upload", [] { return CDlgSelectUpload().DoModal(); }},
    };
    QTimer watchdog;
    CloseModalWindowsOnTimeout(watchdog, "a dialog stayed open");
    watchdog.start();
    for (const struDialog& dialog : dialogs) {
        // Starts with one entry so that a dialog which never appears is a failure too. The
        // callback replaces it, with an empty list when everything fits.
        std::vector<std::string> cut{"never shown"};
        WhenShown([&cut](QWidget* pWindow) {
            cut = CutTexts(pWindow);
            // Ends the modal loop, which lets run() return; otherwise the dialog would stay open
            // until the watchdog fires.
            static_cast<QDialog*>(pWindow)->done(-1);
        });
        dialog.run();
        // ADD_FAILURE does not end the test, so one run reports the cut texts of all the dialogs.
        for (const std::string& text : cut)
            ADD_FAILURE() << dialog.pszName << ": " << text;
    }
}

// The sheet's pages each in turn, the find panels in their four layouts,
// the batch status window in each mode, the progress dialogs with one and
// two phases, and the directory compare window.
class NoFrame : public CFindPanelFrame {
public:
    int64_t SendFindMessage(uint32_t, uint64_t) override { return 0; }
    CEditBase* GetActiveTextEditor() override { return nullptr; }
    // The one call that hands out a real object; it belongs to the frame and is valid as long as
    // the frame is.
    CDlgOutputWindow* GetResultOutputWindow(int) override { return &m_output; }
    void ShowResults(int) override {}
    void FindReplaceInFiles(const QString&, const QString&, int, int) override {}

private:
    CDlgOutputWindow m_output;
};

// For windows measured while they stay open, or several times in one showing, as with the pages of
// the sheet.
void ExpectAllFit(const std::string& name, QWidget* pWindow)
{
    for (const std::string& text : CutTexts(pWindow))
        ADD_FAILURE() << name << ": " << text;
}

TEST_F(DialogTexts, SheetPagesPanelsAndProgressWindowsHoldTheirTexts)
{
    QTimer watchdog;
    CloseModalWindowsOnTimeout(watchdog, "a dialog stayed open");
    watchdog.start();

    {
        CPropSheetOptions sheet("Options");
        int nPages = 0;
        WhenShown([&sheet, &nPages](QWidget*) {
            QTabWidget* pTabs = sheet.GetTabWidget();
            // A page that is not in front is skipped by CutTexts, so each one is brought forward,
            // and pending events are handled to lay it out before it is measured.
            for (int i = 0; i < pTabs->count(); ++i) {
                pTabs->setCurrentIndex(i);
                QApplication::processEvents();
                ExpectAllFit("Options, " + pTabs->tabText(i).toStdString(), &sheet);
                ++nPages;
            }
            sheet.done(-1);
        });
        sheet.DoModal();
        // The count stays 0 if the sheet never appears, so this also catches a callback that did
        // not run.
        EXPECT_EQ(nPages, OPTIONS_TAB_COUNT);
    }

    // Declared before the panels, which get its address, so that it outlives them.
    NoFrame frame;
    const std::vector<std::pair<const char*, void (CDlgFindReplace::*)()>> layouts = {
        {"Find", &CDlgFindReplace::LayoutFind},
        {"Replace", &CDlgFindReplace::LayoutReplace},
        {"Find in files", &CDlgFindReplace::LayoutFindInFiles},
        {"Replace in files", &CDlgFindReplace::LayoutReplaceInFiles},
    };
    for (const auto& [pszName, layout] : layouts) {
        // A new panel for each layout, so nothing moved by one layout is left over when the next
        // is measured.
        CDlgFindReplace panel(&frame);
        (panel.*layout)();
        panel.show();
        QApplication::processEvents();
        ExpectAllFit(pszName, &panel);
    }

    // Null means that no mode is set, so the window is measured as it is constructed.
    const std::vector<std::pair<const char*, void (CDlgFTPTransferStatus::*)()>> modes = {
        {"Downloading", nullptr},
        {"Uploading", &CDlgFTPTransferStatus::SetModeUpload},
        {"Deleting", &CDlgFTPTransferStatus::SetModeDeleteFtpFiles},
        {"Encrypting", &CDlgFTPTransferStatus::SetModeEncrypt},
        {"Decrypting", &CDlgFTPTransferStatus::SetModeDecrypt},
        {"Searching", &CDlgFTPTransferStatus::SetModeSearchInFiles},
        {"Replacing", &CDlgFTPTransferStatus::SetModeReplaceInFiles},
    };
    for (const auto& [pszName, mode] : modes) {
        CDlgFTPTransferStatus dlg;
        if (mode)
            (dlg.*mode)();
        dlg.SetInitialStatus("Begin to connect to the FTP server.");
        // Structured bindings cannot be captured by name before C++20, so the name is copied into
        // the lambda.
        WhenShown([&dlg, name = std::string(pszName)](QWidget*) {
            ExpectAllFit(name, &dlg);
            dlg.done(-1);
        });
        dlg.DoModal();
    }

    // The run with two phases also turns on the Cancel button, so its text is measured as well.
    for (const int nPhases : {1, 2}) {
        CDlgWaitingProgress dlg;
        if (nPhases > 1)
            dlg.EnableCancel();
        dlg.SetPhaseCount(nPhases);
        dlg.SetUnitBytes(1);
        // Nine-digit figures in units of one byte, with the progress set below at exactly half of
        // this total.
        dlg.SetTotal(943000000);
        dlg.SetTaskText("Saving file: edit.log");
        dlg.SetProgress(471500000);
        WhenShown([&dlg, nPhases](QWidget*) {
            // The refresh timer fills the count line.
            QTest::qWait(200);
            ExpectAllFit("Progress, phases " + std::to_string(nPhases), &dlg);
            dlg.done(-1);
        });
        dlg.DoModal();
    }

    CDlgDirCompare compare;
    // Not modal, so show() returns at once and the window can be measured in line, after its
    // pending events are handled.
    compare.show();
    QApplication::processEvents();
    ExpectAllFit("Compare Directories", &compare);
    compare.hide();
}

// The fitter's own cases on a small window: a label with room for lines
// wraps; one without widens and pushes its row along; a small "..." button
// keeps its size.
TEST_F(DialogTexts, FittingWrapsWidensAndPushesTheRowAlong)
{
    QDialog dlg;
    dlg.setFixedSize(200, 120);
    auto* pWrap = new QLabel(QStringLiteral("A long text that needs more than one line to be read"), &dlg);
    // The height of 50 leaves room for more than one line, so the text may wrap where it is; the
    // row label below has 16 and can only grow sideways.
    pWrap->setGeometry(10, 10, 120, 50);
    auto* pRow = new QLabel(QStringLiteral("A label far too long for its room:"), &dlg);
    pRow->setGeometry(10, 70, 60, 16);
    auto* pEdit = new QWidget(&dlg);
    // From 68 to 88 this overlaps the label's height of 70 to 86 and so counts as the same row.
    // The widget at 95 starts below it and must not move, though it has the same left edge.
    pEdit->setGeometry(80, 68, 80, 20);
    auto* pBelow = new QWidget(&dlg);
    pBelow->setGeometry(80, 95, 80, 20);
    auto* pDots = new QPushButton(QStringLiteral("..."), &dlg);
    pDots->setGeometry(170, 68, 20, 20);
    FitDialogTexts(&dlg);

    EXPECT_TRUE(pWrap->wordWrap());
    EXPECT_EQ(pWrap->geometry(), QRect(10, 10, 120, 50));
    // How much the label grows depends on the font, so the expectations below are given relative
    // to it.
    const int nGrow = pRow->width() - 60;
    EXPECT_GT(nGrow, 0);
    EXPECT_EQ(pEdit->pos(), QPoint(80 + nGrow, 68));
    EXPECT_EQ(pDots->geometry(), QRect(170 + nGrow, 68, 20, 20));
    EXPECT_EQ(pBelow->pos(), QPoint(80, 95));
    // right() is the last pixel inside, hence the 1; the 6 is the margin left beside it. If the
    // label grew by 50, the button would start at 220 and end at 239, and the dialog would be 246
    // wide.
    EXPECT_EQ(dlg.width(), pDots->geometry().right() + 1 + 6);
    // Ends with the measure used for the real dialogs, so the fitter and CutTexts have to agree on
    // what fits.
    EXPECT_TRUE(CutTexts(&dlg).empty());
}

} // namespace
