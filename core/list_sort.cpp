/*
 * Holds list rows in memory, fills them from a directory and puts them in order.
 * ListSelectDirectory records the folder and each name's kind in two globals, builds the rows,
 * resets the sort state and calls SortSelectList. That function numbers the rows through their
 * item data, and the comparison uses those numbers to read the rows back from the list while
 * SortItems works out the order. The remaining functions turn rows and folder names into paths.
 */
#include "core/list_sort.h"

#include "platform/native_path.h"
#include "platform/no_destructor.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <limits>
#include <numeric>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
NoDestructor<QString> g_strSelectDirStorage(QStringLiteral("/"));
NoDestructor<QHash<QString, int>> g_mapSelectNameKindStorage;
}  // namespace
// Statics in one source file are initialized in order of definition, so the storage objects must
// stay above the references bound to them.
QString& g_strSelectDir = *g_strSelectDirStorage;
QHash<QString, int>& g_mapSelectNameKind = *g_mapSelectNameKindStorage;

int CListSort::InsertItem(int index, const QString& text, int image)
{
    index = std::clamp(index, 0, GetItemCount());
    Item item;
    item.texts.append(text);
    item.image = image;
    // Later rows move up by one, so row numbers stored as item data go stale until SortSelectList
    // writes them again.
    m_items.insert(m_items.begin() + index, std::move(item));
    return index;
}

int CListSort::SetItemText(int row, int column, const QString& text)
{
    if (row < 0 || row >= GetItemCount() || column < 0)
        return 0;
    QStringList& texts = m_items[row].texts;
    // Fills the gap with empty texts: setting column 2 on a row with one text appends two, then
    // overwrites the second.
    while (texts.size() <= column)
        texts.append(QString());
    texts[column] = text;
    return 1;
}

QString CListSort::GetItemText(int row, int column) const
{
    if (row < 0 || row >= GetItemCount() || column < 0)
        return QString();
    const QStringList& texts = m_items[row].texts;
    return column < texts.size() ? texts[column] : QString();
}

int CListSort::SetItemData(int row, intptr_t data)
{
    if (row < 0 || row >= GetItemCount())
        return 0;
    m_items[row].data = data;
    return 1;
}

intptr_t CListSort::GetItemData(int row) const
{
    // 0 can mean either a missing row or data that was not set.
    return row >= 0 && row < GetItemCount() ? m_items[row].data : 0;
}

int CListSort::GetItemImage(int row) const
{
    return row >= 0 && row < GetItemCount() ? m_items[row].image : -1;
}

int CListSort::SetItemSelected(int row, bool selected)
{
    if (row < 0 || row >= GetItemCount())
        return 0;
    m_items[row].selected = selected;
    return 1;
}

bool CListSort::IsItemSelected(int row) const
{
    return row >= 0 && row < GetItemCount() && m_items[row].selected;
}

int CListSort::SortItems(PFNLVCOMPARE fn, intptr_t param)
{
    if (!fn)
        return 0;
    // Sort an order over the untouched rows, then move them once.
    std::vector<int> order(m_items.size());
    std::iota(order.begin(), order.end(), 0);
    // Only a negative answer puts a before b. fn must order the rows consistently, as
    // std::stable_sort requires a strict weak ordering.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return fn(m_items[a].data, m_items[b].data, param) < 0;
    });
    std::vector<Item> sorted;
    sorted.reserve(m_items.size());
    // order holds former indexes: {2, 0, 1} puts old row 2 first. Whole items move, so texts,
    // image, data and selection stay together.
    for (int i : order)
        sorted.push_back(std::move(m_items[i]));
    m_items = std::move(sorted);
    return 1;
}

// Changes only the sort state; the rows keep their places until the list is sorted again.
void CListSort::ClickColumn(int column)
{
    if (column == m_nSortColumn) {
        m_bAscending = !m_bAscending;
    } else {
        m_bAscending = 1;
        m_nSortColumn = column;
    }
    m_bNumeric = column == 2 ? 1 : 0;
}

int64_t LeadingInt64(const QString& text)
{
    int i = 0;
    const int n = static_cast<int>(text.size());
    while (i < n && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r')))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == u'-' || text[i] == u'+'))
        negative = text[i++] == u'-';
    // Accumulate negatively so INT64_MIN is reachable; saturate on overflow.
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    int64_t value = 0;
    bool overflow = false;
    for (; i < n && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        const int digit = text[i].unicode() - u'0';
        if (overflow)
            continue;
        // Checks before multiplying, because signed overflow is undefined. Division truncates
        // toward zero, which gives the exact bound: with value -922337203685477580, digit 8 passes
        // and yields INT64_MIN, while digit 9 makes the bound -922337203685477579 and sets
        // overflow.
        if (value < (kMin + digit) / 10) {
            overflow = true;
            continue;
        }
        value = value * 10 - digit;
    }
    if (overflow)
        return negative ? kMin : std::numeric_limits<int64_t>::max();
    if (negative)
        return value;
    // Without a minus sign, INT64_MIN stands for a number one above the maximum and cannot be
    // negated, so it saturates.
    return value == kMin ? std::numeric_limits<int64_t>::max() : -value;
}

namespace {

const NoDestructor<QString> kDotDotStorage(QStringLiteral(".."));
const QString& kDotDot = *kDotDotStorage;
const NoDestructor<QString> kDotStorage(QStringLiteral("."));
const QString& kDot = *kDotStorage;

// Gives local time with the largest unit first and zero-padded fields, so comparing the date
// column as text follows the displayed time for four-digit years. A failed conversion gives an
// empty text.
QString FormatTime(const struct timespec& ts)
{
    struct tm local {};
    const time_t seconds = ts.tv_sec;
    if (!localtime_r(&seconds, &local))
        return QString();
    char text[64];
    const size_t length = strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return length ? QString::fromLatin1(text, static_cast<qsizetype>(length)) : QString();
}

} // namespace

int ListSelectDirectory(CListSort& list, const QString& path)
{
    // Set before the folder is opened, so it changes even when path cannot be read.
    g_strSelectDir = path;
    list.DeleteAllItems();
    list.InsertItem(0, kDotDot, SELECT_IMAGE_DIRECTORY);
    list.SetItemText(0, 1, QString());
    list.SetItemText(0, 2, QString());
    g_mapSelectNameKind.insert(kDot, SELECT_KIND_DIRECTORY);
    g_mapSelectNameKind.insert(kDotDot, SELECT_KIND_DIRECTORY);

    int listed = 0;
    const QByteArray encoded = PathToNative(path);
    // An embedded zero would end the C string early and open a different folder, so such a path is
    // treated as unreadable.
    const int fd = path.isEmpty() || encoded.contains('\0')
                       ? -1
                       : open(encoded.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = fd >= 0 ? fdopendir(fd) : nullptr;
    // Once fdopendir succeeds, the stream owns the descriptor and closedir releases it; only a
    // failure leaves it to be closed here.
    if (fd >= 0 && !dir)
        close(fd);
    if (dir) {
        const int dirFd = dirfd(dir);
        while (const struct dirent* entry = readdir(dir)) {
            const char* raw = entry->d_name;
            if (!strcmp(raw, ".") || !strcmp(raw, ".."))
                continue;
            // The name keeps its bytes, so the chosen item is this file.
            const QString name = PathFromNative(raw);
            struct stat st {};
            const bool haveStat = fstatat(dirFd, raw, &st, AT_SYMLINK_NOFOLLOW) == 0;
            // Without stat data the directory stream's own type decides, and an unknown type
            // counts as a file.
            const bool isDirectory = haveStat ? S_ISDIR(st.st_mode) : entry->d_type == DT_DIR;
            const int row = list.InsertItem(list.GetItemCount(), name,
                                            isDirectory ? SELECT_IMAGE_DIRECTORY
                                                        : SELECT_IMAGE_FILE);
            list.SetItemText(row, 1, haveStat ? FormatTime(st.st_mtim) : QString());
            const long long size = haveStat && !isDirectory ? static_cast<long long>(st.st_size) : 0;
            list.SetItemText(row, 2, QString::number(size));
            // The map is keyed by bare name and is not cleared between folders. Inserting replaces
            // the old kind, so a name that was a folder elsewhere gets its kind from the current
            // listing.
            g_mapSelectNameKind.insert(name, isDirectory ? SELECT_KIND_DIRECTORY : SELECT_KIND_FILE);
            ++listed;
        }
        closedir(dir);
    }

    // The comparison reads these three fields, so they must be set before the sort.
    list.m_bAscending = 1;
    list.m_nSortColumn = 0;
    list.m_bNumeric = 0;
    SortSelectList(list);
    return listed;
}

int CompareFileRows(const CListSort& list, int a, int b, const QHash<QString, int>& kinds, int directoryKind)
{
    const bool aUp = list.GetItemText(a, 0) == kDotDot;
    const bool bUp = list.GetItemText(b, 0) == kDotDot;
    // Returning here skips the negation at the end, which keeps ".." on top in descending order
    // too.
    if (aUp || bUp)
        return aUp == bUp ? 0 : (aUp ? -1 : 1);

    const int column = list.m_nSortColumn;
    const QString textA = list.GetItemText(a, column);
    const QString textB = list.GetItemText(b, column);
    int result = 0;
    // Folders and files form groups only by name: a date or a size that
    // happens to equal some listed name must not be taken for one.
    const auto kindA = column == 0 ? kinds.constFind(textA) : kinds.constEnd();
    const auto kindB = column == 0 ? kinds.constFind(textB) : kinds.constEnd();
    // Two folders, two files or an unknown name fall through to the comparisons below. With
    // directoryKind 4, kinds 4 and 1 give -1, which becomes 1 when descending.
    if (kindA != kinds.constEnd() && kindB != kinds.constEnd() && (*kindA == directoryKind) != (*kindB == directoryKind)) {
        result = *kindA == directoryKind ? -1 : 1;
    } else if (list.m_bNumeric) {
        // As text "900" would sort after "1024"; as numbers it comes first.
        const int64_t numberA = LeadingInt64(textA);
        const int64_t numberB = LeadingInt64(textB);
        result = numberA < numberB ? -1 : (numberA > numberB ? 1 : 0);
    } else {
        const int c = QString::compare(textA.toUpper(), textB.toUpper(), Qt::CaseSensitive);
        result = c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    // Equal rows stay 0 in both directions, so names differing only in case keep their existing
    // order under the stable sort.
    return list.m_bAscending ? result : -result;
}

// The casts hold only while data are current row numbers and param points to the list being
// sorted, as SortSelectList arranges.
int CompareSelectItems(intptr_t data1, intptr_t data2, intptr_t param)
{
    const auto* list = reinterpret_cast<const CListSort*>(param);
    if (!list)
        return 0;
    return CompareFileRows(*list, static_cast<int>(data1), static_cast<int>(data2), g_mapSelectNameKind,
                           SELECT_KIND_DIRECTORY);
}

void SortSelectList(CListSort& list)
{
    // Renumbering is needed before each sort, because an earlier one moved the item data along
    // with the rows.
    for (int row = 0; row < list.GetItemCount(); ++row)
        list.SetItemData(row, row);
    list.SortItems(CompareSelectItems, reinterpret_cast<intptr_t>(&list));
}

// An empty dir also gets the separator, so "" and "a" give "/a".
QString JoinSelectPath(const QString& dir, const QString& name)
{
    if (dir.endsWith(u'/'))
        return dir + name;
    return dir + u'/' + name;
}

QString SelectParentDirectory(const QString& dir)
{
    QString path = dir;
    // A trailing separator (other than the root itself) names the same folder.
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    // "/a/b/" is first cut to "/a/b", whose last separator at 2 leaves "/a". For "/a" the
    // separator is at 0, so the root is returned instead of an empty text.
    const qsizetype cut = path.lastIndexOf(u'/');
    if (cut < 0 || path == QStringLiteral("/"))
        return QString();
    return cut == 0 ? QStringLiteral("/") : path.left(cut);
}

// The rows hold bare names only, so dir must be the folder the list was filled from. With nothing
// selected the result is empty.
QStringList CollectSelectedPaths(const CListSort& list, const QString& dir)
{
    QStringList paths;
    for (int row = 0; row < list.GetItemCount(); ++row) {
        if (!list.IsItemSelected(row))
            continue;
        const QString name = list.GetItemText(row, 0);
        if (name == kDot || name == kDotDot)
            continue;
        paths.append(JoinSelectPath(dir, name));
    }
    return paths;
}
