#include "app/hand_off.h"

#include "platform/app_services.h"
#include "platform/hand_off_file.h"
#include "platform/native_path.h"

#include <QFile>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <tuple>
#include <vector>

int PassFilesToRunningInstance(const QStringList& paths, QString* pstrFile)
{
    // The paths' own bytes: a name that is not UTF-8 names its own file.
    std::vector<std::string> entries;
    for (const QString& strPath : paths)
        entries.push_back(PathToNative(strPath).toStdString());
    std::string contents;
    if (!cv_hand_off::EncodeEntries(entries, contents)) {
        errno = EINVAL;
        return 0;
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
    // The folder lists its files in no order of time (ext4 by hash, tmpfs
    // newest first): files that waited together (under an open box, for
    // the start-up) open in the order they were written, the last one
    // active. The name's moment starts again at midnight; the time the file
    // was written does not.
    struct struEntry {
        timespec written;
        unsigned long nMoment;
        QString strPath;
    };
    std::vector<struEntry> entries;
    for (const std::string& name : cv_hand_off::List(QFile::encodeName(g_szDataDir).toStdString())) {
        struEntry entry{{}, std::stoul(name.substr(sizeof cv_hand_off::kPrefix - 1)),
                        g_szDataDir + u'/' + QString::fromLatin1(name)};
        struct stat st;
        if (::stat(QFile::encodeName(entry.strPath).constData(), &st) == 0)
            entry.written = st.st_mtim;
        entries.push_back(std::move(entry));
    }
    std::stable_sort(entries.begin(), entries.end(), [](const struEntry& a, const struEntry& b) {
        return std::tie(a.written.tv_sec, a.written.tv_nsec, a.nMoment) <
               std::tie(b.written.tv_sec, b.written.tv_nsec, b.nMoment);
    });
    QStringList files;
    for (const struEntry& entry : entries)
        files << entry.strPath;
    return files;
}

QStringList ParseHandOffEntries(const QByteArray& bytes)
{
    QStringList paths;
    for (const std::string& entry : cv_hand_off::DecodeEntries(bytes.toStdString()))
        paths << PathFromNative(QByteArrayView(entry.data(), qsizetype(entry.size())));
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
