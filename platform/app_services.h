#pragma once

#include <QString>

// The user's data folder ($XDG_DATA_HOME/Corvantis, default
// ~/.local/share/Corvantis) and the folder of the running program, both
// without a trailing separator. Set by InitAppFolders().
extern QString& g_szDataDir;
extern QString& g_szProgramDir;
// The private per-user folder for temporary files (mode 0700) and the
// working folder at start with "/" appended (the first folder of the Open
// dialogs). Set by the application object; empty before.
extern QString& g_szTempDir;
extern QString& g_strStartDir;

// Computes both folders and creates the data folder (mode 0700) when it is
// missing. False when the data folder cannot be made.
bool InitAppFolders();

// Shows text untranslated with the caption "Corvantis"; returns the button.
int ShowMessageBox(const QString& text, unsigned type);

// Shows the system's text for errno in an error box (caption "Corvantis").
void ShowLastError();

// The application's message box: the caption argument is never shown, the
// box always carries "Corvantis". Returns the button.
int ShowMessage(const QString& text, const QString& caption, unsigned type);
// The system's text for errno, also put into out; errno is kept.
QString GetLastErrorText(QString& out);
// A reason (the system's text) as a sentence of a message, which another
// sentence may follow: ending with a full stop.
QString AsSentence(const QString& reason);
// Whether the system predates the one the program was made for; never on
// this platform. Kept so that callers choosing older icons keep one rule.
int IsOldWindows();

// Flags of MarkModifiedTitle.
constexpr int MARK_MODIFIED_ADD = 0x20;
constexpr int MARK_MODIFIED_REMOVE = 0x40;
// The title with the modified mark "*" added (0x20, when it has none) or
// removed (0x40, when it ends in one); both flags toggle it. The result is
// also put into out.
QString MarkModifiedTitle(QString& out, const QString& title, int flags);

// The translator for the few texts this layer shows; identity until core
// installs its own. Null restores the identity.
void SetTextTranslator(QString (*fn)(const QString&));
QString TranslateText(const QString& text);

// The process-wide cancel request flag, shared between threads.
void SetCancelRequested(int value);
int IsCancelRequested();

// While one lives on a thread, that thread's waits on a remote server (FTP
// and SFTP) end as soon as the cancel flag is raised, and the connection
// they waited on is given up. Other threads (a batch job that reads the flag
// only between files) are not affected. With a grace, a wait ends only once
// the flag has stayed raised that long during it: a server that answers
// still finishes the step in hand (a batch job's Stop ends after the item).
class ScopedRemoteCancel {
public:
    explicit ScopedRemoteCancel(int nGraceMs = 0);
    ~ScopedRemoteCancel();
    ScopedRemoteCancel(const ScopedRemoteCancel&) = delete;
    ScopedRemoteCancel& operator=(const ScopedRemoteCancel&) = delete;

private:
    bool m_bPrevious;
    int m_nPreviousGraceMs;
};
// Whether a ScopedRemoteCancel lives on the calling thread.
bool RemoteWaitsEndOnCancel();
// The innermost ScopedRemoteCancel's grace on the calling thread.
int RemoteCancelGraceMs();
