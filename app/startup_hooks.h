#pragma once

#include <QString>

#include <functional>
#include <type_traits>
#include <utility>

class CAppMainFrame;
class CMultiDocTemplate;
class CVorlindelDoc;

// The steps of start-up and exit whose work belongs to parts of the program
// that come with their own subsystems (single-instance hand-over, language
// chooser, site list, histories, string table, file groups, recent files,
// the New command, the main frame, documents). The application calls each
// in its place; an empty hook does nothing and answers as noted. Tests fill
// them with recorders.
struct CStartupHooks {
    // ---- Start-up ----
    // Release strategies of the pools of those later units.
    std::function<void()> giveReleasersToLaterPools;
    // The internet session of the FTP code.
    std::function<void()> openInternetSession;
    // Single-instance hand-over of a process started to open a file: the
    // hand-off file (not for "DUMMY"), the lock (1 when held; its wait is
    // bounded) and the probe (1 when a running instance took the files:
    // this process then ends).
    std::function<void(const QString& strPath)> passFileToRunningInstance;
    std::function<int()> acquireOpenLock;
    std::function<int()> probeRunningInstance;
    // The language chooser, run while LANGUAGE_NAME is empty.
    std::function<void()> chooseLanguage;
    // Data files of the later subsystems.
    std::function<void()> loadFtpSites;
    std::function<void()> loadSearchHistories;
    std::function<void()> loadLineToolHistories;
    std::function<void()> loadStringTable;
    std::function<void()> loadFileGroups;
    std::function<void()> createRecentFileList;
    // A new document with its child frame and view, for the one document
    // template (null: none can be made yet).
    std::function<CVorlindelDoc*(CMultiDocTemplate& docTemplate)> createDocument;
    // The main frame object (null: a plain stand-in frame is made).
    std::function<CAppMainFrame*()> createMainFrame;
    std::function<void()> releaseOpenLock;
    // Deletes the temporary files listed in TEMP.DATA (start-up and exit).
    std::function<void()> deleteRegisteredTempFiles;
    // The New command (CREATE_NEW_FILE_ON_STARTUP "Y").
    std::function<void()> newDocument;
    // Opens the paths of every hand-off file and deletes the files.
    std::function<void()> processHandOverFiles;

    // ---- Exit ----
    std::function<void()> saveSearchHistories;
    std::function<void()> saveLineToolHistories;
    std::function<void()> saveFtpSites;
    std::function<void()> closeFtpConnection;
    std::function<void()> closeInternetSession;
    std::function<void()> freeCompareSlots;
    std::function<void()> freeStringTable;
    std::function<void()> cleanUpSftp;
    std::function<void()> saveRecentFileList;
};
extern CStartupHooks& g_startupHooks;

// Call-order hook: start-up reports "init <n>" as it enters each of its
// steps and exit "exit <n>", so a test can check their order.
using StartupTrace = std::function<void(const QString& strStep)>;
void SetStartupTrace(StartupTrace trace);
void TraceStartupStep(const char* pszPhase, int nStep);

// Calls the hook when one is installed; otherwise does nothing and answers
// 0 (or null).
template <class Hook, class... Args>
auto CallHook(const Hook& hook, Args&&... args)
{
    using R = decltype(hook(std::forward<Args>(args)...));
    if constexpr (std::is_void_v<R>) {
        if (hook)
            hook(std::forward<Args>(args)...);
    } else {
        return hook ? hook(std::forward<Args>(args)...) : R{};
    }
}
