#include "app/ui/vorlindel_app.h"

#include "app/command_line.h"
#include "app/doc_template.h"
#include "app/font_file.h"
#include "app/hand_off.h"
#include "app/recent_file_list.h"
#include "app/single_instance.h"
#include "app/startup_hooks.h"
#include "app/startup_settings.h"
#include "app/ui/about_dlg.h"
#include "app/ui/app_images.h"
#include "app/ui/app_main_frame.h"
#include "app/ui/app_ftp_browser.h"
#include "app/ui/app_remote_files.h"
#include "app/ui/child_frame.h"
#include "app/ui/cmp_launcher.h"
#include "app/ui/main_frame.h"
#include "app/ui/pane_windows.h"
#include "app/ui/recent_file_menu.h"
#include "compare/compare_alignment.h"
#include "compare/compare_line_index.h"
#include "core/app_settings.h"
#include "core/error_processor.h"
#include "core/global_component.h"
#include "core/main_frame_services.h"
#include "core/memery_releaser.h"
#include "core/memory_pool.h"
#include "core/profile.h"
#include "platform/no_destructor.h"
#include "platform/temp_file_list.h"
#include "platform/ui/gui_thread.h"
#include "core/ui/dialog_text_fit.h"
#include "core/ui/dlg_password.h"
#include "core/ui/modal_loops.h"
#include "core/ui/path_dialog.h"
#include "crypt/aes_encrypt.h"
#include "document/doc_frame_services.h"
#include "platform/format.h"
#include "document/open_document.h"
#include "document/read_failure_report.h"
#include "document/ui/vorlindel_view.h"
#include "document/vorlindel_doc.h"
#include "editor/edit_base.h"
#include "editor/pattern_engine.h"
#include "editor/ui/edit_progress_runner.h"
#include "editor/ui/editor_font.h"
#include "panes/ui/prop_sheet_options.h"
#include "editor/ui/encoding_change_host.h"
#include "editor/ui/key_state_queries.h"
#include "editor/ui/qt_edit_clipboard.h"
#include "platform/app_services.h"
#include "platform/file_io.h"
#include "platform/cmd_ui.h"
#include "platform/message_box.h"
#include "platform/ui/image_list.h"
#include "platform/ui/qt_message_box.h"
#include "remote/remote_connection.h"
#include "remote/remote_transfer.h"
#include "remote/ui/ftp_server_mng.h"
#include "search/regular_parser.h"
#include "text/dynamic_buffer.h"
#include "text/dynamic_tree.h"
#include "text/dynamic_tree_dummy_nodes.h"
#include "text/file_type.h"
#include "text/syntax_record.h"
#include "text/text_adapter.h"
#include "translation/ui/dlg_chg_msg_file.h"
#include "platform/ui/window_fit.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <utility>

namespace {
NoDestructor<QString> g_msgValidationStorage;
NoDestructor<QString> g_msgOpenFileStorage;
NoDestructor<CDlgPrompt> g_promptReopenStorage;
NoDestructor<CDlgPrompt> g_promptHandOverStorage;
}  // namespace

CAppMainFrame* g_pMainFrame = nullptr;
QString& g_msgValidation = *g_msgValidationStorage;
QString& g_msgOpenFile = *g_msgOpenFileStorage;

CDlgPrompt& g_promptReopen = *g_promptReopenStorage;
CDlgPrompt& g_promptHandOver = *g_promptHandOverStorage;

namespace {

CVorlindelApp* g_pApp = nullptr;
NoDestructor<OpenFileChooser> g_openFileChooserStorage;
OpenFileChooser& g_openFileChooser = *g_openFileChooserStorage;
EditorFontMaker g_pfnMakeEditorFont = &CSetFont;

// A hand-over the busy frame could not take is tried again after this.
constexpr int kHandOffRetryMs = 500;

}  // namespace

CVorlindelApp* GetVorlindelApp()
{
    return g_pApp;
}

void PrepareProgram()
{
    InstallQtMessageBoxHandler();
    InstallDialogTextFitter();
    // Only the program asks for a language: tests start with their own hooks.
    if (!g_startupHooks.chooseLanguage)
        g_startupHooks.chooseLanguage = RunLanguageChooser;
}

void SetEditorFontMakerForTests(EditorFontMaker pfn)
{
    g_pfnMakeEditorFont = pfn ? pfn : &CSetFont;
}

CVorlindelApp::CVorlindelApp(const QStringList& arguments) : m_arguments(arguments)
{
    g_pApp = this;
    // The framework application is the QApplication; it carries the name.
    QCoreApplication::setApplicationName(QStringLiteral("Corvantis"));

    // Every data file lives in the data folder: without one the start-up
    // reports why and ends.
    errno = 0;
    const bool bFolders = InitAppFolders();
    m_bDataDirReady = !g_szDataDir.isEmpty() && QFileInfo(g_szDataDir).isDir();
    if (!bFolders || !m_bDataDirReady) {
        if (!errno)
            errno = ENOENT;
        ShowLastError();
    }

    g_strStartDir = QDir::currentPath();
    if (!g_strStartDir.endsWith(u'/'))
        g_strStartDir += u'/';
    g_szTempDir = PrivateTempDir();
    m_nUntitledCount = 1;

    m_pImageList = nullptr;

    // The site list is the site manager's saved tree: read at start-up,
    // written and freed at exit. Hooks a test installed stay.
    if (!g_startupHooks.loadFtpSites)
        g_startupHooks.loadFtpSites = [] {
            g_siteManager.LoadDocument();
            SetSiteList(g_siteManager.GetDocument());
        };
    if (!g_startupHooks.saveFtpSites)
        g_startupHooks.saveFtpSites = [] {
            SetSiteList(nullptr);
            g_siteManager.SaveDocument();
            g_siteManager.FreeEditCopy();
            g_siteManager.FreeDocument();
        };
    // The document opens and saves remote files through the remote code.
    InstallRemoteFiles();
    InstallFtpBrowserHost();
}

CVorlindelApp::~CVorlindelApp()
{
    StopInstanceServer();
    ReleaseOpenLock();
    if (g_pDocTemplate == m_pDocTemplate.get())
        g_pDocTemplate = nullptr;
    if (g_pApp == this)
        g_pApp = nullptr;
}

void CVorlindelApp::Step(int nStep)
{
    m_nInitStep = nStep;
    TraceStartupStep("init", nStep);
}

void CVorlindelApp::ExitStep(int nStep)
{
    TraceStartupStep("exit", nStep);
}

bool CVorlindelApp::Fail(int nExitCode)
{
    m_nExitCode = nExitCode;
    StopInstanceServer();
    ReleaseOpenLock();
    return false;
}

bool CVorlindelApp::InitInstance()
{
    m_nExitCode = 0;
    if (!m_bDataDirReady)
        return Fail(1);

    Step(1);
    SetErrorProcessor(&g_errorProcessorMessageBox);
    // What the libraries call on window code above them.
    InstallEncodingChangeHost();
    InstallEditProgressRunner();
    KeepToolkitPoolThreads();
    InstallBufferReadFailureReport();
    InstallQtEditClipboard();
    InstallKeyStateQueries();
    InstallCmpAlignmentReader();
    InstallCompareLauncher();
    SetPatternEngine(&g_regularParser);
    InstallPathDialog();
    // The options sheet stores no number outside the range start-up accepts.
    SetSettingRangeLookup(FindSettingRange);

    Step(2);
    for (CMemoryPool* pPool : {&g_poolCompare, &g_poolGlobal, &g_poolEditor, &GetFileTypePool(), &GetRegularPool()})
        pPool->SetObjectReleaser(&g_releaserCObject);
    CallHook(g_startupHooks.giveReleasersToLaterPools);

    Step(3);
    CallHook(g_startupHooks.openInternetSession);

    Step(4);
    g_msgValidation = QStringLiteral("Corvantis Validation");
    g_msgOpenFile = QStringLiteral("Corvantis Open File");
    g_nBinaryClipboardFormat = QLatin1String(BINARY_CLIPBOARD_MIME_TYPE);

    Step(5);
    CCommandLineInfo cmdInfo;
    ParseCommandLine(m_arguments, cmdInfo);
    if (cmdInfo.m_nShellCommand == CCommandLineInfo::FileOpen) {
        m_bHandOverRan = true;
        bool bWritten = true;
        // Every file named, in order, in one hand-off file: even the first
        // instance opens them through it.
        QStringList paths;
        for (const QString& strName : cmdInfo.m_arrFileNames)
            if (strName != QLatin1String(HAND_OFF_DUMMY_ARGUMENT))
                paths << HandOffPath(strName);
        if (!paths.isEmpty()) {
            if (g_startupHooks.passFileToRunningInstance) {
                for (const QString& strPath : paths)
                    g_startupHooks.passFileToRunningInstance(strPath);
            } else {
                bWritten = PassFilesToRunningInstance(paths) == 1;
            }
            // Paths no other instance can be given are opened here.
            if (!bWritten)
                m_arrUnhandedPaths = paths;
        }
        // After the bound start-up goes on without the lock.
        if (g_startupHooks.acquireOpenLock)
            g_startupHooks.acquireOpenLock();
        else
            WaitForOpenLock();
        int bTaken = 0;
        if (g_startupHooks.probeRunningInstance) {
            bTaken = g_startupHooks.probeRunningInstance();
        } else if (bWritten) {
            // The files waiting for an instance, ours among them.
            const QStringList waiting = ListHandOffFiles();
            bTaken = ProbeRunningInstance();
            // No answer in time, but an instance took every file: it is
            // opening them (a question of its own may hold its answer), so
            // a window here would only stand empty.
            if (!bTaken && !waiting.isEmpty())
                bTaken = std::none_of(waiting.begin(), waiting.end(),
                                      [](const QString& strFile) { return QFile::exists(strFile); })
                             ? 1
                             : 0;
        }
        if (bTaken) {
            m_bHandedOver = true;
            return Fail(0);
        }
    }
    // This process is the instance from here on, before any box of the
    // start-up (the language chooser, a settings file that cannot be read):
    // a start that comes while one is shown is answered and ends, and its
    // files wait in the data folder until step 29 opens them. Only then the
    // lock goes, so a start that waited for it finds this one listening.
    StartInstanceServer([this](std::function<void()> answer) { OnOpenFileRequest(std::move(answer)); });
    if (m_bHandOverRan) {
        if (g_startupHooks.releaseOpenLock)
            g_startupHooks.releaseOpenLock();
        else
            ReleaseOpenLock();
    }
    // Nothing before the hand-over reads the settings: a start that hands
    // its files over shows no box of an unreadable settings file and keeps
    // no copy of it; the program that takes the files is the one in use.
    // Before any connection: the records of old files a cut remote save
    // left aside, from where earlier versions kept them.
    ImportEarlierOldFileRecords();

    Step(6);
    MakeImageList();

    Step(7);
    if (CGlobalComponent::GetConfigValue(g_strLanguageKey).isEmpty())
        CallHook(g_startupHooks.chooseLanguage);
    CGlobalComponent::LoadLanguageFile();

    Step(8);
    // The profile is Corvantis/Corvantis.conf (ProfilePath); nothing to set.

    Step(9);
    ReadStartupSettings();

    Step(10);
    const uint16_t nOne = 1;
    g_bLittleEndianHost = *reinterpret_cast<const unsigned char*>(&nOne) == 1 ? 1 : 0;

    Step(11);
    ReadColorSettings();

    Step(12);
    // The desktop's styles are always in force here, so no theme loads a
    // skin file; the main frame applies the theme's style.
    ReadThemeSetting();

    Step(13);
    if (!ReadFonts())
        return Fail(1);

    Step(14);
    LoadDynamicTreeSettings();

    Step(15);
    LoadDataFiles();

    // Nothing to start for these three: no component model, sockets or
    // control containers need initialising here.
    Step(16);
    Step(17);
    Step(18);

    Step(19);
    if (g_startupHooks.createRecentFileList)
        g_startupHooks.createRecentFileList();
    else
        InitRecentFileList(CVLRecentFileList::MAX_ENTRIES);
    m_nNumPreviewPages = GetProfileInt(QStringLiteral("Settings"), QStringLiteral("PreviewPages"), 0);

    Step(20);
    m_pDocTemplate = std::make_unique<CMultiDocTemplate>(
        IsOldWindows() ? IDR_VORLINDEL_TYPE_OLD : IDR_VORLINDEL_TYPE,
        IsOldWindows() ? QString() : QString::fromLatin1(VORLINDEL_DOC_STRING));
    g_pDocTemplate = m_pDocTemplate.get();
    m_pDocTemplate->SetDocumentCreator([](CMultiDocTemplate&) -> CVorlindelDoc* {
        CMainFrame* pFrame = GetMainFrame();
        if (!pFrame)
            return nullptr;
        auto* pDoc = new CVorlindelDoc;
        pFrame->CreateChildFrame(pDoc);
        return pDoc;
    });

    Step(21);
    g_pScratchBuffer = static_cast<char*>(g_poolGlobal.Malloc(SCRATCH_BUFFER_SIZE));
    if (!g_pScratchBuffer) {
        ShowMessageBox(TranslateText(QStringLiteral("Fail to allocate memory!")), MB_OK | MB_ICONERROR);
        return Fail(1);
    }

    Step(22);
    InstallPaneWindows();
    CAppMainFrame* pFrame =
        g_startupHooks.createMainFrame ? g_startupHooks.createMainFrame() : new CMainFrame;
    if (!pFrame || !pFrame->LoadFrame()) {
        delete pFrame;
        return Fail(1);
    }
    g_pMainFrame = pFrame;
    SetMainFrameServices(pFrame->GetServices());
    InstallRecentFileMenu(GetMainFrame());
    // The recent-files pane starts from the files of the last runs, as the
    // File menu does.
    if (CMainFrame* pMainFrame = GetMainFrame(); pMainFrame && m_pRecentFileList) {
        QStringList paths;
        for (int i = 0; i < m_pRecentFileList->GetSize() && !(*m_pRecentFileList)[i].isEmpty(); ++i)
            paths << (*m_pRecentFileList)[i];
        pMainFrame->AddEarlierRecentFiles(paths);
    }

    Step(23);
    // The lock went at step 5, once this instance listened.

    Step(24);
    if (g_startupHooks.deleteRegisteredTempFiles)
        g_startupHooks.deleteRegisteredTempFiles();
    else
        DeleteRegisteredTempFiles();

    Step(25);
    g_pMainFrame->GetFrameWindow()->setAcceptDrops(true);

    Step(26);
    if (CGlobalComponent::GetConfigValue(QStringLiteral("CREATE_NEW_FILE_ON_STARTUP")) == QLatin1String("Y")) {
        if (g_startupHooks.newDocument)
            g_startupHooks.newDocument();
        else
            OnFileNew();
    }

    Step(27);
    const bool bMaximized = PlaceMainFrame();

    Step(28);
    QMainWindow* pWindow = g_pMainFrame->GetFrameWindow();
    if (bMaximized)
        pWindow->showMaximized();
    else
        pWindow->showNormal();
    pWindow->update();
    // Over the window, before any file is opened: a save a killed program
    // cut short.
    ReportUnfinishedSaves();

    Step(29);
    // Every file of the requests answered so far is opened here.
    m_bHandOffFilesDue = false;
    m_bServingHandOver = true;
    if (g_startupHooks.processHandOverFiles)
        g_startupHooks.processHandOverFiles();
    else
        ProcessHandOverFiles();
    const QStringList unhanded = std::exchange(m_arrUnhandedPaths, QStringList());
    for (const QString& strPath : unhanded)
        OpenHandedOverDocument(strPath, 1);
    m_bServingHandOver = false;
    // Hand-overs that came meanwhile (under a message of these files).
    if (m_bHandOffFilesDue)
        QTimer::singleShot(0, this, &CVorlindelApp::ServeOpenFileRequests);

    Step(30);
    g_pMainFrame->LoadChildMaximized();

    Step(31);
    g_pMainFrame->ShowHelpPrompt();
    return true;
}

void CVorlindelApp::MakeImageList()
{
    m_pImageList = g_poolGlobal.AddObject(new CImageList);
    m_pImageList->Create(16, 16, CImageList::ILC_COLOR32 | CImageList::ILC_MASK, 20, 4);
    m_pImageList->Add(AppImageStrip248(), APP_IMAGE_MASK);
    m_pImageList->Add(AppImageStrip249(), APP_IMAGE_MASK);
    SetAppImageList(m_pImageList);
}

bool CVorlindelApp::ReadFonts()
{
    ReadFontSettings();
    return g_pfnMakeEditorFont(g_nFontHeight[FONT_ENTRY_EDITOR], g_nFontWeight[FONT_ENTRY_EDITOR],
                               g_bFontItalic[FONT_ENTRY_EDITOR], g_nFontCharSet[FONT_ENTRY_EDITOR],
                               g_strFontFace[FONT_ENTRY_EDITOR]) != 0;
}

void CVorlindelApp::LoadDataFiles()
{
    InitDynamicBuffer();
    InitDynamicTree();
    CallHook(g_startupHooks.loadFtpSites);
    InitFileTypeDefaults();
    LoadFileTypes(g_listFileTypes, 1);
    InitHtmlBlockTags();
    BuildFileTypeFilter();
    CallHook(g_startupHooks.loadSearchHistories);
    CallHook(g_startupHooks.loadLineToolHistories);
    CallHook(g_startupHooks.loadStringTable);
    CallHook(g_startupHooks.loadFileGroups);
}

bool CVorlindelApp::PlaceMainFrame()
{
    int bMaximized = 1;
    int nLeft = 0, nTop = 0, nRight = 0, nBottom = 0;
    CGlobalComponent::LoadWindowPlacement(QStringLiteral("MainFrm"), bMaximized, nLeft, nTop, nRight, nBottom);
    if (!bMaximized)
        g_pMainFrame->GetFrameWindow()->setGeometry(nLeft, nTop, nRight - nLeft, nBottom - nTop);
    return bMaximized != 0;
}

int CVorlindelApp::ExitInstance()
{
    // What start-up never loaded is never saved: a start-up that failed
    // early must not write empty lists over the stored ones.
    const bool bStarted = m_nInitStep >= 1;
    const bool bDataLoaded = m_nInitStep >= 15;

    // Nobody hands files to an instance that is going; files handed over
    // and not opened yet wait for the next start.
    StopInstanceServer();

    ExitStep(1);
    if (bStarted) {
        if (g_startupHooks.deleteRegisteredTempFiles)
            g_startupHooks.deleteRegisteredTempFiles();
        else
            DeleteRegisteredTempFiles();
    }

    ExitStep(2);
    if (bDataLoaded) {
        CallHook(g_startupHooks.saveSearchHistories);
        g_regularParser.Reset();
        CallHook(g_startupHooks.saveLineToolHistories);
    }

    ExitStep(3);
    FreeFileTypes();

    ExitStep(4);
    if (bDataLoaded)
        CallHook(g_startupHooks.saveFtpSites);

    ExitStep(5);
    ExitDynamicBuffer();
    ExitDynamicTree();

    ExitStep(6);
    if (bStarted)
        CallHook(g_startupHooks.closeFtpConnection);

    ExitStep(7);
    if (m_nInitStep >= 3)
        CallHook(g_startupHooks.closeInternetSession);

    ExitStep(8);
    if (bStarted) {
        CallHook(g_startupHooks.freeCompareSlots);
        CallHook(g_startupHooks.freeStringTable);
    }

    ExitStep(9);
    if (g_pMainFrame) {
        SetMainFrameServices(nullptr);
        delete g_pMainFrame;
        g_pMainFrame = nullptr;
    }

    ExitStep(10);
    CGlobalComponent::FreeWorkBuffers();
    g_poolGlobal.Free(g_pScratchBuffer);
    g_pScratchBuffer = nullptr;
    if (m_pImageList) {
        SetAppImageList(nullptr);
        g_poolGlobal.DeleteObject(m_pImageList);
        m_pImageList = nullptr;
    }
    // What the documents left in the editor pool (a compare pane's trees)
    // goes now: static destruction never empties that pool.
    g_poolEditor.FreeAll();

    ExitStep(11);
    if (bStarted)
        CallHook(g_startupHooks.cleanUpSftp);

    ExitStep(12);
    if (m_nInitStep >= 19) {
        if (g_startupHooks.saveRecentFileList)
            g_startupHooks.saveRecentFileList();
        else if (m_pRecentFileList)
            m_pRecentFileList->WriteList();
        if (m_nNumPreviewPages != 0)
            WriteProfileInt(QStringLiteral("Settings"), QStringLiteral("PreviewPages"), m_nNumPreviewPages);
    }
    return m_nExitCode;
}

int CVorlindelApp::Run()
{
    if (!InitInstance()) {
        // A process that handed its file over ends at once, as the running
        // instance now owns the files.
        if (!m_bHandedOver)
            ExitInstance();
        return m_nExitCode;
    }
    {
        const CMainEventLoopScope mainLoop;
        m_nExitCode = QApplication::exec();
    }
    return ExitInstance();
}

bool CVorlindelApp::HandlesCommand(int nID)
{
    switch (nID) {
    case ID_APP_ABOUT:
    case ID_FILE_PRINT_SETUP:
    case ID_FILE_NEW:
    case ID_FILE_OPEN:
    case ID_FILE_OPEN_ENCRYPTED:
        return true;
    default:
        return nID >= CVLRecentFileList::FIRST_COMMAND_ID && nID <= CVLRecentFileList::LAST_COMMAND_ID;
    }
}

int CVorlindelApp::OnUpdateCommand(int nID, CCmdUI* pCmdUI)
{
    // The recent-file item stands for the empty list until there is an
    // entry; the entries' own items are always enabled.
    if (nID != CVLRecentFileList::FIRST_COMMAND_ID)
        return 0;
    pCmdUI->Enable(m_pRecentFileList && m_pRecentFileList->GetSize() > 0 && !(*m_pRecentFileList)[0].isEmpty());
    return 1;
}

int CVorlindelApp::OnCommand(int nID)
{
    if (!HandlesCommand(nID))
        return 0;
    switch (nID) {
    case ID_APP_ABOUT:
        OnAppAbout();
        return 1;
    case ID_FILE_PRINT_SETUP:
        OnFilePrintSetup();
        return 1;
    case ID_FILE_NEW:
        OnFileNew();
        return 1;
    case ID_FILE_OPEN:
        OnFileOpen();
        return 1;
    case ID_FILE_OPEN_ENCRYPTED:
        OnFileOpenEncrypted();
        return 1;
    default:
        if (nID >= CVLRecentFileList::FIRST_COMMAND_ID && nID <= CVLRecentFileList::LAST_COMMAND_ID) {
            OnOpenRecentFile(nID);
            return 1;
        }
        return 0;
    }
}

void CVorlindelApp::OnAppAbout()
{
    CAboutDlg dlg(g_pMainFrame ? g_pMainFrame->GetFrameWindow() : nullptr);
    dlg.exec();
}

QPrinter* CVorlindelApp::GetPrinter()
{
    if (!m_pPrinter)
        m_pPrinter = std::make_unique<QPrinter>();
    return m_pPrinter.get();
}

void CVorlindelApp::OnFilePrintSetup()
{
    if (g_pMainFrame && !g_pMainFrame->CheckNoPrintPreview())
        return;
    QPageSetupDialog dlg(GetPrinter(), g_pMainFrame ? g_pMainFrame->GetFrameWindow() : nullptr);
    dlg.exec();
}

// ---- Opening documents ----

CVorlindelDoc* CVorlindelApp::OpenOrActivateDocument(const QString& strPath, int bAsk)
{
    return OpenOrActivateDocument(strPath, nullptr, nullptr, bAsk);
}

CVorlindelDoc* CVorlindelApp::OpenOrActivateDocument(const QString& strPath, CFtpConnection* pFtp,
                                                     CkSFtp* pSftp, int bAsk)
{
    return OpenDocument(strPath, pFtp, pSftp, bAsk, g_promptReopen, false);
}

CVorlindelDoc* CVorlindelApp::OpenHandedOverDocument(const QString& strPath, int bAsk)
{
    return OpenDocument(strPath, nullptr, nullptr, bAsk, g_promptHandOver, true);
}

CVorlindelDoc* CVorlindelApp::OpenDocumentFile(const QString& strPath)
{
    CVorlindelDoc* pDoc = OpenOrActivateDocument(strPath, 1);
    if (pDoc && GetMainFrame())
        GetMainFrame()->ActivateDocumentByPath(pDoc->GetFilePath(), ACTIVATE_AFTER_OPEN);
    return pDoc;
}

CVorlindelDoc* CVorlindelApp::OpenDocument(const QString& strPath, CFtpConnection* pFtp, CkSFtp* pSftp,
                                           int bAsk, CDlgPrompt& prompt, bool bHandedOver)
{
    CMainFrame* pFrame = GetMainFrame();
    if (!pFrame || !g_pDocTemplate)
        return nullptr;
    bool bReplacing = false;
    if (!strPath.isEmpty() && pFrame->FindDocumentByPath(strPath)) {
        if (bAsk && !(prompt.GetAnswer() & CDlgPrompt::PROMPT_FOR_ALL)) {
            prompt.SetMessage(CvFormat(TranslateText(QStringLiteral("\"%s\" has already opened. Do you want to "
                                                                    "re-open it (and lose the changes if you have "
                                                                    "made any)?")),
                                       {strPath}));
            prompt.SetShowCancel(0);
            BringFrameToFront(pFrame);
            prompt.DoModal();
        }
        if (!bAsk || !(prompt.GetAnswer() & CDlgPrompt::PROMPT_YES)) {
            pFrame->ActivateDocumentByPath(strPath, ACTIVATE_AFTER_OPEN);
            return nullptr;
        }
        // Re-opened: the open document goes without a save question. A
        // remote one goes only once the new copy arrived, so a failed
        // download leaves it open.
        bReplacing = IsRemotePath(strPath);
        if (!bReplacing)
            pFrame->CloseDocumentByPath(strPath, 0);
    }
    QString strName = strPath;
    if (strName.isEmpty())
        strName = UntitledPrefix() + QString::number(m_nUntitledCount++);
    if (!OpenDocumentData(strName, pFtp, bHandedOver ? nullptr : pSftp)) {
        if (bReplacing)
            pFrame->ActivateDocumentByPath(strPath, ACTIVATE_AFTER_OPEN);
        return nullptr;
    }
    if (bReplacing)
        pFrame->CloseDocumentByPath(strPath, 0);
    if (!strPath.isEmpty())
        AddToRecentFileList(strPath);
    CVorlindelDoc* pDoc = g_pDocTemplate->CreateNewDocument();
    if (!pDoc) {
        // No frame to show it in: the prepared buffer goes with a document
        // that is deleted at once.
        delete new CVorlindelDoc;
        return nullptr;
    }
    pFrame->MaximizeFirstChild();
    pDoc->SetTitle(strName);
    pDoc->OnNewDocument(0);
    if (!bHandedOver && pFrame->IsChildMaximizedFlag()) {
        pDoc->NotifyViewMoved();
        pFrame->ClearChildMaximizedFlag();
    }
    pFrame->OnDocumentOpened(strName);
    pFrame->ActivateDocumentByPath(strPath, ACTIVATE_AFTER_OPEN);
    return pDoc;
}

void CVorlindelApp::OnOpenFileRequest(std::function<void()> answer)
{
    // The sender is answered at once, whatever box or job runs here (one of
    // the hand-over's own messages included), so that it ends: its files
    // wait in the data folder and are opened here in the order they came.
    answer();
    m_bHandOffFilesDue = true;
    // Served from the event loop, never inside the socket's own signal.
    QTimer::singleShot(0, this, &CVorlindelApp::ServeOpenFileRequests);
}

void CVorlindelApp::ServeOpenFileRequests()
{
    // A request that comes while files open (a message box's loop) is
    // served by the running loop below.
    if (m_bServingHandOver || !m_bHandOffFilesDue)
        return;
    CMainFrame* pFrame = GetMainFrame();
    // Still starting (a box of the start-up is open, the language chooser
    // say), or gone at exit: a box comes to the front; step 29 opens the
    // files, or the next start does.
    if (!pFrame) {
        if (QWidget* pBox = QApplication::activeModalWidget()) {
            pBox->raise();
            pBox->activateWindow();
        }
        return;
    }
    // Not shown yet (step 29 opens the files), or closed at exit (a box that
    // ended was its "Save changes?"): the files stay for the next start,
    // never opened into a window that is going.
    if (pFrame->isHidden())
        return;
    // A box or a job of the program runs its own loop, over a document the
    // code under it still uses: a Yes to "open again?" would close that
    // document. The files wait in the data folder until every box has
    // ended.
    if (IsInModalLoop()) {
        pFrame->BringToFront();
        if (QWidget* pBox = QApplication::activeModalWidget()) {
            pBox->raise();
            pBox->activateWindow();
        }
        if (!m_bHandOffWaiting) {
            m_bHandOffWaiting = true;
            RunOutsideModalLoops(this, [this] {
                m_bHandOffWaiting = false;
                ServeOpenFileRequests();
            });
        }
        return;
    }
    m_bServingHandOver = true;
    auto serve = [this] {
        while (m_bHandOffFilesDue) {
            m_bHandOffFilesDue = false;
            ProcessHandOverFiles();
            if (g_pMainFrame)
                BringFrameToFront(g_pMainFrame->GetFrameWindow());
        }
        m_bServingHandOver = false;
    };
    pFrame->BringToFront();
    // While the frame stays busy (a question of its own is open) the files
    // wait in the data folder, and the frame is asked again a little later.
    pFrame->RunWhenNotBusy(serve, [this] {
        m_bServingHandOver = false;
        QTimer::singleShot(kHandOffRetryMs, this, &CVorlindelApp::ServeOpenFileRequests);
    });
}

void BringFrameToFront(QWidget* pWindow)
{
    if (!pWindow)
        return;
    pWindow->setWindowState((pWindow->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    pWindow->show();
    pWindow->raise();
    pWindow->activateWindow();
}

void CVorlindelApp::ProcessHandOverFiles()
{
    // An answer for all covers the files of this one call.
    g_promptHandOver.ResetAnswer();
    for (const QString& strFile : ListHandOffFiles())
        ProcessHandOverFile(strFile);
}

void CVorlindelApp::ProcessHandOverFile(const QString& strFile)
{
    bool bOk = false;
    const QStringList paths = TakeHandOffFile(strFile, &bOk);
    for (const QString& strPath : paths) {
        CVorlindelDoc* pDoc = OpenHandedOverDocument(strPath, 1);
        if (pDoc && GetMainFrame())
            GetMainFrame()->ActivateDocumentByPath(pDoc->GetFilePath(), ACTIVATE_AFTER_OPEN);
    }
}

void CVorlindelApp::PostFilesOpened()
{
    PostMessage(GetMainFrame(), WM_FILES_OPENED);
}

void CVorlindelApp::OnFileNew()
{
    if (CVorlindelDoc* pDoc = OpenOrActivateDocument(QString(), 1)) {
        // The load gave it the new-document format, as every untitled one.
        pDoc->FocusView();
    }
    PostFilesOpened();
}

QStringList CVorlindelApp::ChooseFilesToOpen()
{
    if (g_openFileChooser)
        return g_openFileChooser();
    // Paths are never cut: the dialog has no length limit of its own.
    QFileDialog dlg(GetMainFrame(), QString(), g_strStartDir);
    // The filter list: pairs of name and patterns, each ended by a zero.
    QStringList filters;
    for (const char16_t* p = g_pszFileTypeFilter; p && *p;) {
        const QString strName = QString::fromUtf16(p);
        p += strName.size() + 1;
        const QString strPatterns = QString::fromUtf16(p);
        p += strPatterns.size() + 1;
        filters << strName + QStringLiteral(" (") + strPatterns.split(u';', Qt::SkipEmptyParts).join(u' ') + u')';
    }
    dlg.setNameFilters(filters);
    dlg.setFileMode(QFileDialog::ExistingFiles);
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    dlg.setOption(QFileDialog::ReadOnly, false);
    FitFileDialogColumns(&dlg);
    return dlg.exec() == QDialog::Accepted ? dlg.selectedFiles() : QStringList();
}

void CVorlindelApp::OpenChosenFiles(const QStringList& paths, bool bEncrypted)
{
    g_promptReopen.ResetAnswer();
    for (const QString& strPath : paths) {
        OpenOrActivateDocument(strPath, 1);
        // The tree marks the node encrypted, also for a path only activated.
        if (bEncrypted)
            if (CDocFrameServices* pFrame = GetDocFrameServices())
                pFrame->UpdateFileTreeIcon(strPath);
    }
    if (!paths.isEmpty() && GetMainFrame())
        GetMainFrame()->ActivateDocumentByPath(paths.last(), ACTIVATE_AFTER_OPEN);
}

void CVorlindelApp::OnFileOpen()
{
    const QStringList paths = ChooseFilesToOpen();
    OpenChosenFiles(paths, false);
    PostFilesOpened();
}

void CVorlindelApp::OnFileOpenEncrypted()
{
    CDlgPassword dlg(GetMainFrame());
    if (dlg.DoModal() != IDOK)
        return;
    g_bOpenEncrypted = 1;
    g_strOpenPassword = dlg.GetPassword();
    OpenChosenFiles(ChooseFilesToOpen(), true);
    PostFilesOpened();
    g_bOpenEncrypted = 0;
    // Each document keeps its own copy; the shared one goes at once.
    g_strOpenPassword.fill(QChar(u'\0'));
    g_strOpenPassword.clear();
}

void CVorlindelApp::InitRecentFileList(int nSize)
{
    if (nSize != 0) {
        m_pRecentFileList = std::make_unique<CVLRecentFileList>(nSize);
        m_pRecentFileList->ReadList();
    }
}

void CVorlindelApp::AddToRecentFileList(const QString& strPath)
{
    if (m_pRecentFileList)
        m_pRecentFileList->Add(strPath);
}

void CVorlindelApp::OnOpenRecentFile(int nID)
{
    if (!m_pRecentFileList)
        return;
    const int nIndex = nID - CVLRecentFileList::FIRST_COMMAND_ID;
    QString strPath;
    if (!m_pRecentFileList->GetDisplayName(strPath, nIndex))
        return;
    // Only activated, or failed: the entry goes.
    if (!OpenDocumentFile(strPath))
        m_pRecentFileList->Remove(nIndex);
}

void SetOpenFileChooserForTests(OpenFileChooser chooser)
{
    g_openFileChooser = std::move(chooser);
}
