// Feeds arbitrary bytes to the reader of FILE_GROUP.DATA: names and lists
// stay paired, nothing read trips the manager's marker refusal, every line
// of a list parses, and what is written reads back exactly.
#include "panes/file_group.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void Check(bool b)
{
    if (!b)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QStringList names, lists;
    ParseFileGroupData(reinterpret_cast<const char*>(data), size, names, lists);
    Check(names.size() == lists.size());
    for (const QString& strList : lists) {
        Check(!HasFileGroupMarker(strList));
        for (const struFileGroupLine& line : ParseFileGroupPathList(strList))
            Check(!line.strPath.isEmpty() && line.nLine >= 0);
    }

    const QByteArray written = FormatFileGroupData(names, lists);
    QStringList namesAgain, listsAgain;
    ParseFileGroupData(written.constData(), size_t(written.size()), namesAgain, listsAgain);
    Check(namesAgain == names && listsAgain == lists);
    return 0;
}
