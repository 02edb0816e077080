#pragma once

#include <QString>
#include <QStringList>

#include <vector>

// The components of a path for saving under a new root: a local path's
// start after its leading "/" and run between the "/"; a remote path's
// ("FTP:" first) start after the first ":/" and run between "/" or "\";
// any other name (an untitled document's) is one component. Empty
// components ("//") are dropped.
QStringList SplitPathComponents(const QString& strPath);

// Saving documents under a new root folder with the tail of each one's
// directory path from a chosen level: the levels the sources share, and the
// target of each source for a folder and level.
class COldDirectoryStructure {
public:
    // The most levels past the shared ones that get a label.
    static constexpr int MAX_DIFFERENT_LEVELS = 20;

    void AddSourceFile(const QString& strPath);
    const QStringList& GetSourceFiles() const { return m_arrSourceFiles; }

    // The leading components every source with components shares (compared
    // without regard to the case of A to Z), in the first such source's
    // letters; for a single source all of its components.
    const QStringList& GetCommonLevels() const { return m_arrCommon; }
    // The fewest components of a source that has any.
    int GetMinLevels() const { return m_nMinLevels; }
    // Entries of the level list: the common levels, then one per further
    // level up to GetMinLevels, at most MAX_DIFFERENT_LEVELS of them.
    int GetLevelCount() const;
    // The English label of the n-th (0-based) level past the shared ones.
    static const char* DifferentLevelLabel(int n);

    // The folder (one trailing "/" dropped) followed by "/" and each
    // component of the source from nLevel on; empty for a source with no
    // component or a level out of range.
    QString GetTarget(int nSource, const QString& strFolder, int nLevel) const;
    // Whether a component of the source from nLevel on is "." or "..", so
    // that its target would not stay below the folder.
    bool LeavesFolder(int nSource, int nLevel) const;

private:
    void ComputeLevels();

    QStringList m_arrSourceFiles;
    std::vector<QStringList> m_components;
    QStringList m_arrCommon;
    int m_nMinLevels = 0;
};
