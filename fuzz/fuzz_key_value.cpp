// Feeds arbitrary bytes to the reader of CONFIG.DATA and the language files,
// and checks that what it reads is written and read back unchanged, in any
// order of the keys.
#include "core/global_component.h"

#include "platform/code_page.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QHash<QString, QString> map;
    CGlobalComponent::ParseKeyValueData(reinterpret_cast<const char*>(data),
                                        static_cast<int64_t>(size), map);
    // A file may open with the mark EF BB BF, which is no part of its first
    // line: the copy carries one, as the settings writer does when its
    // first key begins with U+FEFF, so no key order loses that character.
    QByteArray file("\xEF\xBB\xBF");
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (it.key().contains(QStringLiteral("<<>>")) || it.key().contains(u'\n') ||
            it.value().contains(u'\n') || it.key().size() + 4 + it.value().size() > 49999)
            std::abort();
        file += WideToUtf8(it.key() + QStringLiteral("<<>>") + it.value()) + "\r\n";
    }
    QHash<QString, QString> again;
    CGlobalComponent::ParseKeyValueData(file.constData(), file.size(), again);
    if (again != map)
        std::abort();
    return 0;
}
