/*
 * Turns the start-up arguments into a shell command, file names and a printer name.
 * ArgumentsFromNative makes the list, ParseCommandLine tells switches from names, and ParseParam
 * adds one argument at a time to the same CCommandLineInfo, so the order of the arguments matters.
 * HandOffPath separately turns one argument into a path that another instance can open.
 */
#include "app/command_line.h"

#include "platform/hand_off_file.h"
#include "platform/native_path.h"

#include <cerrno>
#include <string>

#include <sys/stat.h>

void CCommandLineInfo::ParseParam(const QString& strParam, bool bFlag, bool bLast)
{
    if (bFlag) {
        auto is = [&](const char* psz) { return strParam.compare(QLatin1String(psz), Qt::CaseInsensitive) == 0; };
        if (is("pt"))
            m_nShellCommand = FilePrintTo;
        else if (is("p"))
            m_nShellCommand = FilePrint;
        else if (is("Register") || is("Regserver"))
            m_nShellCommand = AppRegister;
        else if (is("Unregister") || is("Unregserver"))
            m_nShellCommand = AppUnregister;
        else if (is("dde"))
            m_nShellCommand = FileDDE;
        else if (is("Embedding"))
            m_bRunEmbedded = true;
        else if (is("Automation"))
            m_bRunAutomated = true;
    } else if (m_nShellCommand == FilePrintTo && !m_strFileName.isEmpty() && m_strPrinterName.isEmpty()) {
        // For "-pt a.txt Laser" the first name misses this branch because no file is known yet,
        // and the second lands here; a third goes to the file list.
        m_strPrinterName = strParam;
    } else {
        if (m_strFileName.isEmpty())
            m_strFileName = strParam;
        m_arrFileNames << strParam;
    }
    // Decided only at the last argument, so a switch after the name still counts: "a.txt -p" stays
    // FilePrint, while "a.txt" alone becomes FileOpen.
    if (bLast && m_nShellCommand == FileNew && !m_strFileName.isEmpty())
        m_nShellCommand = FileOpen;
}

void ParseCommandLine(const QStringList& arguments, CCommandLineInfo& info)
{
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        // A lone "-" has no switch text and is taken as a file name.
        const bool bFlag = arg.size() > 1 && arg.startsWith(u'-');
        info.ParseParam(bFlag ? arg.mid(1) : arg, bFlag, i + 1 == arguments.size());
    }
}

QStringList ArgumentsFromNative(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << PathFromNative(argv[i]);
    return arguments;
}

QString HandOffPath(const QString& strArgument)
{
    if (strArgument.isEmpty())
        return {};
    // By the name's bytes, as the document will open it. Only a file that
    // does not exist becomes a new document; any other failure (a folder on
    // the way that the user cannot enter) is told by the open, naming it.
    const QByteArray name = PathToNative(strArgument);
    struct stat st;
    if (::stat(name.constData(), &st) != 0 && errno == ENOENT)
        return {};
    const std::string path = cv_hand_off::AbsolutePath(name.toStdString(), cv_hand_off::CurrentFolder());
    return path.empty() ? QString() : PathFromNative(QByteArray::fromStdString(path));
}
