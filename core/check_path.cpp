/*
 * Checks an absolute folder path by its text alone and, on request, makes its missing levels.
 * CheckPath passes each component to IsValidFolderName before the first mkdir, then lets
 * IsExistingFolder decide whether each level is there.
 */
#include "core/check_path.h"

#include <QFile>

#include <sys/stat.h>

bool IsValidFolderName(QStringView name)
{
    if (name.isEmpty())
        return false;
    auto edge = [](QChar c) { return c == u'\t' || c == u' ' || c == u'.'; };
    // This also refuses "." and "..", so a path cannot step upwards.
    if (edge(name.front()) || edge(name.back()))
        return false;
    for (const QChar c : name)
        if (QStringView(u"\"*/:<>?\\|").contains(c))
            return false;
    return true;
}

bool IsExistingFolder(const QString& path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

int CheckPath(const QString& path, bool bCreate)
{
    if (!path.startsWith(u'/'))
        return PATH_INVALID;
    // Handled before the split, which would give "/" one empty, invalid component.
    if (path.size() == 1)
        return !bCreate || IsExistingFolder(path) ? PATH_VALID : PATH_CANNOT_CREATE;
    // The whole path is checked before anything is made.
    const QList<QStringView> components = QStringView(path).mid(1).split(u'/');
    for (QStringView component : components)
        if (!IsValidFolderName(component))
            return PATH_INVALID;
    if (!bCreate)
        return PATH_VALID;
    qsizetype end = 0;
    for (QStringView component : components) {
        // The 1 is the slash: for "/home/me" end becomes 5, then 8.
        end += 1 + component.size();
        const QString level = path.left(end);
        // A failure of mkdir itself is no answer: the level may exist.
        ::mkdir(QFile::encodeName(level).constData(), 0777);
        if (!IsExistingFolder(level))
            return PATH_CANNOT_CREATE;
    }
    return PATH_VALID;
}
