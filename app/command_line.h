#pragma once

#include <QString>
#include <QStringList>

// The start-up's reading of its arguments. A switch is an argument that
// begins with "-" (a "/" begins a path here); switches are compared without
// regard to case. Every other argument names a file, except the printer
// name after "-pt" and its file.
class CCommandLineInfo {
public:
    enum ShellCommand {
        FileNew,
        FileOpen,
        FilePrint,
        FilePrintTo,
        FileDDE,
        AppRegister,
        AppUnregister,
    };

    // One argument: its text without the "-" when bFlag is set.
    void ParseParam(const QString& strParam, bool bFlag, bool bLast);

    ShellCommand m_nShellCommand = FileNew;
    // The first file named, and every file named in their order.
    QString m_strFileName;
    QStringList m_arrFileNames;
    QString m_strPrinterName;
    bool m_bRunEmbedded = false;
    bool m_bRunAutomated = false;
};

// Parses the arguments after the program's name.
void ParseCommandLine(const QStringList& arguments, CCommandLineInfo& info);

// The arguments after the program's name, each read as a file name's bytes
// (PathFromNative): a name that is not UTF-8 keeps naming its own file.
QStringList ArgumentsFromNative(int argc, char** argv);

// The argument of "open that file" that no other start-up makes; the
// context-menu library starts the program with it.
inline constexpr const char* HAND_OFF_DUMMY_ARGUMENT = "DUMMY";

// The path written into a hand-off file for an argument: its absolute,
// tidied path (cv_hand_off::AbsolutePath, as the context-menu library
// writes it; another instance with another working folder reads it), or
// empty when no such file exists. A file that cannot be looked at (a
// folder on the way the user cannot enter) keeps its path, and the open
// tells why.
QString HandOffPath(const QString& strArgument);
