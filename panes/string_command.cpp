/*
 * Runs a string's value as bash commands in a terminal window, once for each document path.
 * RunStringCommand finds a terminal, writes the text from StringCommandScript to a temporary file
 * and starts an interactive bash with it as the startup file. For each document the script sets
 * cp, cf and cff from CommandVariables, then runs the complete lines. The script deletes its own
 * file first; RunStringCommand deletes it only when writing or starting fails.
 */
#include "panes/string_command.h"

#include "core/global_component.h"
#include "platform/file_io.h"
#include "platform/message_box.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <unistd.h>

namespace {

QString Tr(const char* psz) { return CGlobalComponent::TranslateText(QString::fromUtf8(psz)); }

// The index just after the last of the characters among all but the last
// character; 0 when there is none.
qsizetype AfterLast(const QString& strText, QStringView separators)
{
    // Starting at size - 2 means a trailing separator never splits: "/a/b/" gives 3, leaving "b/".
    // Texts shorter than two characters give 0.
    for (qsizetype i = strText.size() - 2; i >= 0; --i)
        if (separators.contains(strText[i]))
            return i + 1;
    return 0;
}

bool WriteAll(int fd, const QByteArray& bytes)
{
    const char* p = bytes.constData();
    qsizetype nLeft = bytes.size();
    while (nLeft > 0) {
        // write may take fewer bytes than asked, so the loop advances by n; a call interrupted by
        // a signal is repeated.
        const ssize_t n = ::write(fd, p, size_t(nLeft));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        nLeft -= n;
    }
    return true;
}

} // namespace

struCommandVariables CommandVariables(const QString& strPath)
{
    // In a local path a backslash is an ordinary file name character, so only FTP paths are split
    // at it.
    const bool bRemote = strPath.startsWith(QStringLiteral("FTP:\\\\"));
    const qsizetype k = AfterLast(strPath, bRemote ? QStringView(u"/\\") : QStringView(u"/"));
    struCommandVariables vars;
    // For "/home/x/a.tar.gz" k is 8: the folder is "/home/x", the file name "a.tar.gz" and the
    // name without its last extension "a.tar".
    vars.strFolder = k > 0 ? strPath.left(k - 1) : QString();
    vars.strFileName = strPath.mid(k);
    const qsizetype j = AfterLast(vars.strFileName, u".");
    vars.strName = j > 0 ? vars.strFileName.left(j - 1) : vars.strFileName;
    return vars;
}

QString ShellQuote(const QString& strText)
{
    QString strQuoted = strText;
    // Nothing can be escaped inside single quotes, so each quote closes the text, adds an escaped
    // quote and reopens it: it's becomes 'it'\''s'.
    strQuoted.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + strQuoted + u'\'';
}

QString StringCommandScript(const QString& strScriptPath, const QStringList& documentPaths, const QString& strValue)
{
    QString strValueLf = strValue;
    // CR LF must be replaced before lone CR, or each pair would become two line breaks.
    strValueLf.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    strValueLf.replace(u'\r', u'\n');
    // The last line is left for the user, as typed but not entered.
    const qsizetype nLastBreak = strValueLf.lastIndexOf(u'\n');
    // Without a line break nLastBreak is -1, so strComplete is empty and the whole value is
    // pending.
    const QString strComplete = strValueLf.left(nLastBreak + 1);
    const QString strPending = strValueLf.mid(nLastBreak + 1);

    // The --rcfile option makes bash read this script in place of ~/.bashrc, so the user's own
    // file is sourced here.
    QString strScript = QStringLiteral("rm -f -- ") + ShellQuote(strScriptPath) + u'\n' +
                        QStringLiteral("if [ -f ~/.bashrc ]; then . ~/.bashrc; fi\n");
    for (const QString& strPath : documentPaths) {
        const struCommandVariables vars = CommandVariables(strPath);
        strScript += QStringLiteral("cp=") + ShellQuote(vars.strFolder) + u'\n';
        strScript += QStringLiteral("cf=") + ShellQuote(vars.strName) + u'\n';
        strScript += QStringLiteral("cff=") + ShellQuote(vars.strFileName) + u'\n';
        strScript += strComplete;
        // history -s stores the line without running it, so the user can recall it at the prompt.
        if (!strPending.isEmpty())
            strScript += QStringLiteral("history -s ") + ShellQuote(strPending) + u'\n';
    }
    return strScript;
}

QString FindTerminal()
{
    const QString candidates[] = {qEnvironmentVariable("TERMINAL"), QStringLiteral("x-terminal-emulator"),
                                  QStringLiteral("xterm")};
    for (const QString& strCandidate : candidates) {
        if (strCandidate.isEmpty())
            continue;
        // A candidate with a slash is taken as a path; others are searched for in PATH. An
        // unusable one passes the turn to the next.
        if (strCandidate.contains(u'/')) {
            const QFileInfo info(strCandidate);
            if (info.isFile() && info.isExecutable())
                return info.absoluteFilePath();
            continue;
        }
        if (QString strFound = QStandardPaths::findExecutable(strCandidate); !strFound.isEmpty())
            return strFound;
    }
    return {};
}

int RunStringCommand(const QStringList& documentPaths, const QString& strValue)
{
    const QString strTerminal = FindTerminal();
    QString strScriptPath;
    if (!strTerminal.isEmpty()) {
        const ScopedFd fd(CreatePrivateTempFile(strScriptPath));
        if (fd.get() < 0 ||
            !WriteAll(fd.get(), StringCommandScript(strScriptPath, documentPaths, strValue).toUtf8())) {
            if (!strScriptPath.isEmpty())
                ::unlink(QFile::encodeName(strScriptPath).constData());
            // An empty path marks the failure for the tests below, so nothing is started and the
            // message is shown.
            strScriptPath.clear();
        }
    }
    if (!strScriptPath.isEmpty() &&
        QProcess::startDetached(strTerminal, {QStringLiteral("-e"), QStringLiteral("bash"), QStringLiteral("--rcfile"),
                                              strScriptPath, QStringLiteral("-i")}))
        return 1;
    // The terminal did not start, so the script's own rm will not run and the file is removed
    // here.
    if (!strScriptPath.isEmpty())
        ::unlink(QFile::encodeName(strScriptPath).constData());
    PlatformMessageBox(Tr("Can't start a terminal window!"), Tr("Error"), MB_OK | MB_ICONERROR);
    return 0;
}
