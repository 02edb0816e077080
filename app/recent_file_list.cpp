/*
 * Keeps a fixed number of path slots in one vector and copies them to and from the profile file.
 * Adding and removing change memory only, so WriteList has to run for a change to last. The menu
 * and WriteList both stop at the first empty slot, which is why removal closes the gap.
 */
#include "app/recent_file_list.h"

#include "core/profile.h"
#include "document/open_document.h"
#include "platform/native_path.h"
#include "platform/no_destructor.h"

#include <QSettings>

namespace {
const NoDestructor<QString> kSectionStorage(QStringLiteral("Recent File List"));
const QString& kSection = *kSectionStorage;
}

CVLRecentFileList::CVLRecentFileList(int nSize) : m_arrNames(size_t(nSize > 0 ? nSize : MAX_ENTRIES)) {}

void CVLRecentFileList::Add(const QString& strPath)
{
    // An untitled document has no file to open again.
    if (strPath.isEmpty() || IsUntitledPath(strPath))
        return;
    // The last slot is not compared: with 16 slots, a path found there and a new path both end at
    // i = 15, and the shift overwrites that slot either way.
    const int nLast = GetSize() - 1;
    int i = 0;
    while (i < nLast && m_arrNames[size_t(i)] != strPath)
        ++i;
    // Runs from the bottom up so that no name is overwritten before it is copied. Adding C to A,
    // B, C gives C, A, B.
    for (; i > 0; --i)
        m_arrNames[size_t(i)] = m_arrNames[size_t(i - 1)];
    m_arrNames[0] = strPath;
}

void CVLRecentFileList::Remove(int nIndex)
{
    if (nIndex < 0 || nIndex >= GetSize())
        return;
    m_arrNames.erase(m_arrNames.begin() + nIndex);
    // Refills the end, so the size set at construction stays constant.
    m_arrNames.emplace_back();
}

bool CVLRecentFileList::GetDisplayName(QString& strName, int nIndex) const
{
    if (nIndex < 0 || nIndex >= GetSize() || m_arrNames[size_t(nIndex)].isEmpty())
        return false;
    strName = m_arrNames[size_t(nIndex)];
    return true;
}

std::vector<CVLRecentFileList::MenuItem> CVLRecentFileList::MenuItems() const
{
    std::vector<MenuItem> items;
    QString strName;
    for (int i = 0; i < GetSize() && GetDisplayName(strName, i); ++i) {
        strName.replace(u'&', QStringLiteral("&&"));
        // The tenth entry shows 0 and the eleventh 1 again. The path is appended after arg() so
        // that a "%1" inside it stays as it is.
        items.push_back({FIRST_COMMAND_ID + i, QStringLiteral("&%1 ").arg((i + 1) % 10) + DisplayPath(strName)});
    }
    return items;
}

void CVLRecentFileList::ReadList()
{
    QSettings profile(ProfilePath(), QSettings::IniFormat);
    int n = 0;
    for (int i = 0; i < GetSize(); ++i) {
        const QVariant value = profile.value(kSection + QStringLiteral("/File%1").arg(i + 1));
        const QString strPath = value.typeId() == QMetaType::QByteArray ? PathFromNative(value.toByteArray())
                                                                        : value.toString();
        // Untitled names that an earlier run kept are left out.
        if (!IsUntitledPath(strPath))
            m_arrNames[size_t(n++)] = strPath;
    }
    // Clears what the list held before the read beyond the names just loaded.
    for (; n < GetSize(); ++n)
        m_arrNames[size_t(n)].clear();
}

void CVLRecentFileList::WriteList() const
{
    QSettings profile(ProfilePath(), QSettings::IniFormat);
    // Without this, a list that became shorter would leave old keys behind its end.
    profile.remove(kSection);
    // A name that is not UTF-8 goes in as its bytes: as text it would come
    // back naming another file.
    for (int i = 0; i < GetSize() && !m_arrNames[size_t(i)].isEmpty(); ++i) {
        const QString& strPath = m_arrNames[size_t(i)];
        const QString strKey = kSection + QStringLiteral("/File%1").arg(i + 1);
        if (HoldsEscapedBytes(strPath))
            profile.setValue(strKey, PathToNative(strPath));
        else
            profile.setValue(strKey, strPath);
    }
}
