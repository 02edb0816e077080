/*
 * Works out where source files land when they are saved under a new root with part of their
 * directory path kept. AddSourceFile splits a path into components and recomputes the shared
 * levels, which GetLevelCount turns into the number of levels to offer. GetTarget and LeavesFolder
 * then take a source index and a chosen level and read the stored components.
 */
#include "document/old_directory_structure.h"

#include <algorithm>

namespace {

bool EqualIgnoringAsciiCase(const QString& a, const QString& b)
{
    if (a.size() != b.size())
        return false;
    auto fold = [](QChar c) {
        const char16_t u = c.unicode();
        return u >= u'A' && u <= u'Z' ? char16_t(u + (u'a' - u'A')) : u;
    };
    for (qsizetype i = 0; i < a.size(); ++i)
        if (fold(a[i]) != fold(b[i]))
            return false;
    return true;
}

} // namespace

QStringList SplitPathComponents(const QString& strPath)
{
    QStringView rest(strPath);
    bool bBackslash = false;
    // The search starts at 4, past the colon of "FTP:" itself. "FTP:\\site:/a\b//c" gives a, b and
    // c; without a ":/" there are no components.
    if (strPath.startsWith(QStringLiteral("FTP:"))) {
        const qsizetype nStart = strPath.indexOf(QStringLiteral(":/"), 4);
        if (nStart < 0)
            return {};
        rest = rest.mid(nStart + 2);
        bBackslash = true;
    } else if (strPath.startsWith(u'/')) {
        rest = rest.mid(1);
    } else {
        return strPath.isEmpty() ? QStringList() : QStringList{strPath};
    }
    QStringList components;
    qsizetype nFrom = 0;
    // Runs one step past the end so that the last component is closed too. An empty run, as in
    // "//" or after a trailing "/", has i equal to nFrom and is skipped.
    for (qsizetype i = 0; i <= rest.size(); ++i) {
        if (i < rest.size() && rest[i] != u'/' && !(bBackslash && rest[i] == u'\\'))
            continue;
        if (i > nFrom)
            components.append(rest.mid(nFrom, i - nFrom).toString());
        nFrom = i + 1;
    }
    return components;
}

void COldDirectoryStructure::AddSourceFile(const QString& strPath)
{
    // Both lists grow together, so nSource is the same index in each; a path without components
    // still takes an entry.
    m_arrSourceFiles.append(strPath);
    m_components.push_back(SplitPathComponents(strPath));
    ComputeLevels();
}

// Rebuilt from all sources on each call. For /a/b/x and /A/b/c/y the shared levels are a and b and
// the minimum is 3.
void COldDirectoryStructure::ComputeLevels()
{
    m_arrCommon.clear();
    m_nMinLevels = 0;
    bool bFirst = true;
    for (const QStringList& components : m_components) {
        // A source such as "/" has no components and would otherwise cut both results to nothing.
        if (components.isEmpty())
            continue;
        if (bFirst) {
            m_arrCommon = components;
            m_nMinLevels = int(components.size());
            bFirst = false;
            continue;
        }
        m_nMinLevels = std::min(m_nMinLevels, int(components.size()));
        qsizetype n = 0;
        while (n < m_arrCommon.size() && n < components.size() && EqualIgnoringAsciiCase(m_arrCommon[n], components[n]))
            ++n;
        m_arrCommon.resize(n);
    }
}

int COldDirectoryStructure::GetLevelCount() const
{
    const int nCommon = int(m_arrCommon.size());
    // With 2 shared levels and a minimum of 3 this gives 3; with a minimum of 40 it stops at 22.
    return std::min(m_nMinLevels, nCommon + MAX_DIFFERENT_LEVELS);
}

const char* COldDirectoryStructure::DifferentLevelLabel(int n)
{
    static const char* const kLabels[MAX_DIFFERENT_LEVELS] = {
        "The first different directory or file name",
        "The second different directory or file name",
        "The third different directory or file name",
        "The forth different directory or file name",
        "The fifth different directory or file name",
        "The sixth different directory or file name",
        "The seventh different directory or file name",
        "The eighth different directory or file name",
        "The ninth different directory or file name",
        "The tenth different directory or file name",
        "The eleventh different directory or file name",
        "The twelfth different directory or file name",
        "The thirteenth different directory or file name",
        "The fourteenth different directory or file name",
        "The fifteenth different directory or file name",
        "The sixteenth different directory or file name",
        "The seventeenth different directory or file name",
        "The eighteenth different directory or file name",
        "The nineteenth different directory or file name",
        "The twentieth different directory or file name",
    };
    return n >= 0 && n < MAX_DIFFERENT_LEVELS ? kLabels[n] : "";
}

// Folder "/out/" with source /a/b/x and level 1 gives "/out/b/x". The letters are the source's
// own, even where the shared levels show another source's case.
QString COldDirectoryStructure::GetTarget(int nSource, const QString& strFolder, int nLevel) const
{
    if (nSource < 0 || size_t(nSource) >= m_components.size() || nLevel < 0)
        return {};
    const QStringList& components = m_components[size_t(nSource)];
    if (nLevel >= components.size())
        return {};
    // The root folder "/" becomes empty here, so the result starts with a single "/".
    QString strTarget = strFolder.endsWith(u'/') ? strFolder.chopped(1) : strFolder;
    for (qsizetype i = nLevel; i < components.size(); ++i)
        strTarget += u'/' + components[i];
    return strTarget;
}

// GetTarget joins "." and ".." unchanged, so a caller that must stay below the folder asks here
// with the same level. Whole components are compared: "..a" does not count.
bool COldDirectoryStructure::LeavesFolder(int nSource, int nLevel) const
{
    if (nSource < 0 || size_t(nSource) >= m_components.size())
        return false;
    const QStringList& components = m_components[size_t(nSource)];
    for (qsizetype i = std::max(nLevel, 0); i < components.size(); ++i)
        if (components[i] == u"." || components[i] == u"..")
            return true;
    return false;
}
