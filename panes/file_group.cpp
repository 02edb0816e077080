/*
 * Keeps file groups as two parallel lists, names and path-list texts, in a committed pair and an
 * edit pair. Loading parses the data file into the committed pair and saving formats that same
 * pair, so changes in the edit pair reach the file only after CommitFileGroupEdits. A failed read
 * sets a flag that makes saving refuse until another load clears it. Path lists stay plain text
 * and are split into paths and positions only when ParseFileGroupPathList is called.
 */
#include "panes/file_group.h"

#include "core/global_component.h"
#include "panes/data_file.h"
#include "platform/app_services.h"
#include "platform/file_io.h"
#include "platform/native_path.h"
#include "platform/no_destructor.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include <sys/stat.h>

namespace {
NoDestructor<QStringList> g_arrFileGroupNamesStorage;
NoDestructor<QStringList> g_arrFileGroupPathListsStorage;
NoDestructor<QStringList> g_arrFileGroupNamesEditStorage;
NoDestructor<QStringList> g_arrFileGroupPathListsEditStorage;
}  // namespace
// Variables in one source file are initialised in order of definition, so the storage must stay
// above the references bound to it.
QStringList& g_arrFileGroupNames = *g_arrFileGroupNamesStorage;
QStringList& g_arrFileGroupPathLists = *g_arrFileGroupPathListsStorage;
QStringList& g_arrFileGroupNamesEdit = *g_arrFileGroupNamesEditStorage;
QStringList& g_arrFileGroupPathListsEdit = *g_arrFileGroupPathListsEditStorage;

namespace {

const NoDestructor<QString> kFileNameStorage(QStringLiteral("FILE_GROUP.DATA"));
const QString& kFileName = *kFileNameStorage;
constexpr int kDefaultGroups = 5;
constexpr int kMenuGroups = 10;

// Set when FILE_GROUP.DATA was there but could not be read: the user's
// groups are in it, so it is never written over.
bool g_bUnreadable = false;

QString Tr(const QString& strText) { return CGlobalComponent::TranslateText(strText); }

bool IsBlank(QChar ch) { return ch == u' ' || ch == u'\t'; }

// A signed decimal as the C runtime reads it: blanks, a sign, digits;
// saturated to 64 bits.
int64_t ParseNumber(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    bool bNegative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        bNegative = text[i] == u'-';
        ++i;
    }
    uint64_t n = 0;
    // 2^63, the magnitude of INT64_MIN and one more than INT64_MAX.
    constexpr uint64_t kLimit = uint64_t(INT64_MAX) + 1;
    // Testing n before multiplying keeps n * 10 + 9 within 64 unsigned bits; min then caps the
    // result. Once n reaches the limit, further digits leave it there.
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
        n = n > kLimit / 10 ? kLimit : std::min<uint64_t>(kLimit, n * 10 + uint64_t(text[i].unicode() - u'0'));
    // The magnitude 2^63 does not fit a positive int64_t, so INT64_MIN is returned directly rather
    // than by negation.
    if (bNegative)
        return n >= kLimit ? INT64_MIN : -int64_t(n);
    return n >= kLimit ? INT64_MAX : int64_t(n);
}

} // namespace

void ParseFileGroupData(const char* pData, size_t nSize, QStringList& names, QStringList& pathLists)
{
    std::string_view data(pData, nSize);
    if (data.starts_with(kDataFileMark))
        data.remove_prefix(kDataFileMark.size());
    for (;;) {
        const size_t nMarker = data.find(kDataRecordEnd);
        // The text after the final record end is examined too. It is normally empty and adds
        // nothing, but a last group whose record end is missing is still read.
        const bool bLast = nMarker == std::string_view::npos;
        const std::string_view piece = bLast ? data : data.substr(0, nMarker);
        // A CR before the record end is the field's own: kept.
        const std::string_view kSeparator = "<<>>\r\n";
        // The first separator ends the name; later ones belong to the path list. A piece without
        // one is skipped entirely, so both lists grow together.
        const size_t nSeparator = piece.find(kSeparator);
        if (nSeparator != std::string_view::npos) {
            // Names and path lists keep their bytes: a byte that is not
            // UTF-8 reads back as itself (see FormatFileGroupData). Path
            // lists hold file names, which are bytes.
            names.append(PathFromNative(QByteArrayView(piece.data(), qsizetype(nSeparator))));
            const std::string_view paths = piece.substr(nSeparator + kSeparator.size());
            pathLists.append(PathFromNative(QByteArrayView(paths.data(), qsizetype(paths.size()))));
        }
        if (bLast)
            break;
        data.remove_prefix(nMarker + kDataRecordEnd.size());
    }
}

void LoadFileGroups()
{
    g_bUnreadable = false;
    g_arrFileGroupNames.clear();
    g_arrFileGroupPathLists.clear();
    const QString strPath = DataFilePath(kFileName);
    QByteArray data;
    if (g_szDataDir.isEmpty() || !ReadWholeFile(strPath, data)) {
        struct stat st;
        // Only ENOENT from lstat means there is no file; any other outcome is treated as an
        // existing file that must be kept. With no data folder set, the flag stays clear and the
        // default groups are used.
        if (!g_szDataDir.isEmpty() && !(lstat(QFile::encodeName(strPath).constData(), &st) != 0 && errno == ENOENT)) {
            g_bUnreadable = true;
            return;
        }
        for (int i = 1; i <= kDefaultGroups; ++i) {
            g_arrFileGroupNames.append(Tr(QStringLiteral("File Group/Bookmark %1").arg(i)));
            // Each default name gets an empty path list, keeping the indexes of the two lists
            // aligned.
            g_arrFileGroupPathLists.append(QString());
        }
        return;
    }
    ParseFileGroupData(data.constData(), size_t(data.size()), g_arrFileGroupNames, g_arrFileGroupPathLists);
}

QByteArray FormatFileGroupData(const QStringList& names, const QStringList& pathLists)
{
    QByteArray out(kDataFileMark.data(), qsizetype(kDataFileMark.size()));
    for (qsizetype i = 0; i < names.size(); ++i) {
        out += PathToNative(names[i]);
        out += "<<>>\r\n";
        // value() gives an empty text when the path lists are shorter than the names, where
        // indexing would go out of range.
        out += PathToNative(pathLists.value(i));
        out.append(kDataRecordEnd.data(), qsizetype(kDataRecordEnd.size()));
    }
    return out;
}

int SaveFileGroups()
{
    if (g_bUnreadable) {
        ShowDataFileWriteError();
        return 0;
    }
    return WriteDataFile(kFileName, FormatFileGroupData(g_arrFileGroupNames, g_arrFileGroupPathLists));
}

bool IsFileGroupFileUnreadable() { return g_bUnreadable; }

void SetFileGroupPathList(int nIndex, const QString& strPathList)
{
    if (nIndex < 0 || nIndex >= g_arrFileGroupPathLists.size())
        return;
    g_arrFileGroupPathLists[nIndex] = strPathList;
    // The new text stays in the committed list even if the write fails; the save shows the message
    // itself.
    SaveFileGroups();
}

void CommitFileGroupEdits()
{
    // Qt lists share their data until one side changes, so these assignments are cheap and later
    // edits do not reach the other pair.
    g_arrFileGroupNames = g_arrFileGroupNamesEdit;
    g_arrFileGroupPathLists = g_arrFileGroupPathListsEdit;
}

void CopyFileGroupsToEdit()
{
    g_arrFileGroupNamesEdit = g_arrFileGroupNames;
    g_arrFileGroupPathListsEdit = g_arrFileGroupPathLists;
}

bool ParseFileGroupLine(QStringView line, struFileGroupLine& out)
{
    qsizetype nStart = 0;
    qsizetype nEnd = line.size();
    while (nStart < nEnd && IsBlank(line[nStart]))
        ++nStart;
    while (nEnd > nStart && IsBlank(line[nEnd - 1]))
        --nEnd;
    if (nStart == nEnd)
        return false;
    const QStringView trimmed = line.mid(nStart, nEnd - nStart);
    // Clears what an earlier line left in a reused struct. A blank line has already returned
    // false, with out untouched.
    out = struFileGroupLine();
    // The last "<" of a line ending in ">": a path may hold "<" itself.
    const qsizetype nTag = trimmed.endsWith(u'>') ? trimmed.lastIndexOf(u'<') : -1;
    if (nTag <= 0) {
        out.strPath = trimmed.toString();
        return true;
    }
    out.strPath = trimmed.first(nTag).toString();
    out.bTag = true;
    const QStringView tag = trimmed.mid(nTag);
    out.bHexMode = tag.mid(1).contains(u"HEX_MODE");
    const qsizetype nColon = tag.indexOf(u':');
    // Parsing starts after the tag's first colon and stops at the first non-digit, such as the
    // closing ">".
    const int64_t nNumber = nColon < 0 ? 0 : ParseNumber(tag.mid(nColon + 1));
    // A line "/a/b.txt<Line:12>" gives the path "/a/b.txt" and nLine 11. A missing colon or a
    // number below 1 gives 0, and testing first avoids overflow when subtracting from INT64_MIN.
    out.nLine = nNumber >= 1 ? nNumber - 1 : 0;
    return true;
}

std::vector<struFileGroupLine> ParseFileGroupPathList(const QString& strPathList)
{
    std::vector<struFileGroupLine> lines;
    const QStringView text(strPathList);
    qsizetype nStart = 0;
    // The "<=" allows one pass over the empty text after a final CR LF, which is dropped as blank.
    // The last line sets nStart to size + 2, ending the loop.
    while (nStart <= text.size()) {
        qsizetype nEnd = text.indexOf(u"\r\n", nStart);
        if (nEnd < 0)
            nEnd = text.size();
        struFileGroupLine line;
        if (ParseFileGroupLine(text.mid(nStart, nEnd - nStart), line))
            lines.push_back(std::move(line));
        nStart = nEnd + 2;
    }
    return lines;
}

QStringList FileGroupDisplayNames(const QStringList& names)
{
    // Only the copy is changed: the display form loses the original bytes, which the stored names
    // still need for saving.
    QStringList shown = names;
    for (QString& strName : shown)
        if (HoldsEscapedBytes(strName))
            strName = DisplayPath(strName);
    return shown;
}

bool HasFileGroupMarker(const QString& strPathList) { return strPathList.contains(u"<<<>>>\r\n"); }

std::vector<struFileGroupMenuItem> FileGroupMenuItems()
{
    std::vector<struFileGroupMenuItem> items;
    // Twelve groups give ten items and three give three; the separator and the last item are added
    // even when there are no groups.
    const int nShown = std::min<int>(kMenuGroups, int(g_arrFileGroupNames.size()));
    for (int k = 0; k < nShown; ++k)
        items.push_back({ID_FILE_GROUP_FIRST + k, DisplayPath(g_arrFileGroupNames[k])});
    items.push_back({0, QString()});
    items.push_back({ID_FILE_GROUP_MORE, Tr(QStringLiteral("More File Group/Bookmark..."))});
    return items;
}
