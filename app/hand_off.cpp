#include "app/hand_off.h"

#include "platform/app_services.h"
#include "platform/hand_off_file.h"

#include <QFile>

#include <string>

int PassFilesToRunningInstance(const QStringList& paths, QString* pstrFile)
{
    std::string contents;
    for (const QString& strPath : paths) {
        for (const QChar c : strPath + u'?') {
            contents.push_back(char(c.unicode() & 0xFF));
            contents.push_back(char(c.unicode() >> 8));
        }
    }
    std::string written;
    if (!cv_hand_off::Write(QFile::encodeName(g_szDataDir).toStdString(), contents, written))
        return 0;
    if (pstrFile)
        *pstrFile = QFile::decodeName(QByteArray::fromStdString(written));
    return 1;
}

int PassFileToRunningInstance(const QString& strPath)
{
    return PassFilesToRunningInstance(QStringList{strPath});
}

QStringList ListHandOffFiles()
{
    QStringList files;
    for (const std::string& name : cv_hand_off::List(QFile::encodeName(g_szDataDir).toStdString()))
        files << g_szDataDir + u'/' + QString::fromLatin1(name);
    return files;
}

QStringList ParseHandOffEntries(const QByteArray& bytes)
{
    QString text;
    text.reserve(bytes.size() / 2);
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
        text.append(QChar(char16_t(uint8_t(bytes[i]) | (uint8_t(bytes[i + 1]) << 8))));
    QStringList paths = text.split(u'?');
    paths.removeLast();  // the text after the last "?"
    return paths;
}

QStringList TakeHandOffFile(const QString& strFile, bool* pbOk)
{
    std::string bytes;
    const cv_hand_off::TakeResult result = cv_hand_off::Take(QFile::encodeName(strFile).toStdString(), bytes);
    if (pbOk)
        *pbOk = result != cv_hand_off::TakeResult::Busy;
    return ParseHandOffEntries(QByteArray::fromStdString(bytes));
}
