#include "app/recent_file_list.h"

#include "core/profile.h"

#include <QSettings>

namespace {
const QString kSection = QStringLiteral("Recent File List");
}

CVLRecentFileList::CVLRecentFileList(int nSize) : m_arrNames(size_t(nSize > 0 ? nSize : MAX_ENTRIES)) {}

void CVLRecentFileList::Add(const QString& strPath)
{
    const int nLast = GetSize() - 1;
    int i = 0;
    while (i < nLast && m_arrNames[size_t(i)] != strPath)
        ++i;
    for (; i > 0; --i)
        m_arrNames[size_t(i)] = m_arrNames[size_t(i - 1)];
    m_arrNames[0] = strPath;
}

void CVLRecentFileList::Remove(int nIndex)
{
    if (nIndex < 0 || nIndex >= GetSize())
        return;
    m_arrNames.erase(m_arrNames.begin() + nIndex);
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
        items.push_back({FIRST_COMMAND_ID + i, QStringLiteral("&%1 ").arg((i + 1) % 10) + strName});
    }
    return items;
}

void CVLRecentFileList::ReadList()
{
    QSettings profile(ProfilePath(), QSettings::IniFormat);
    for (int i = 0; i < GetSize(); ++i)
        m_arrNames[size_t(i)] = profile.value(kSection + QStringLiteral("/File%1").arg(i + 1)).toString();
}

void CVLRecentFileList::WriteList() const
{
    QSettings profile(ProfilePath(), QSettings::IniFormat);
    profile.remove(kSection);
    for (int i = 0; i < GetSize() && !m_arrNames[size_t(i)].isEmpty(); ++i)
        profile.setValue(kSection + QStringLiteral("/File%1").arg(i + 1), m_arrNames[size_t(i)]);
}
