/*
 * Loads and saves XML item trees whose Password attributes are plain in memory and sealed on disk.
 * Load parses a file, or takes the caller's default tree, and passes it to CompleteItems, which
 * fills in absent attributes and decrypts through ReadKey and UnprotectPassword. Save runs the
 * other way on a copy: ReadOrCreateKey, ProtectPassword, serialise, replace the file. Both
 * directions must agree on the order nonce, ciphertext, tag and on the text encoding, or values
 * already stored stop opening.
 */
#include "remote/site_file.h"

#include "core/xml_parser.h"
#include "platform/app_services.h"
#include "platform/code_page.h"
#include "platform/file_io.h"

#include <cryptopp/aes.h>
#include <cryptopp/gcm.h>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include <cerrno>

namespace {

constexpr int kKeySize = 32;
constexpr int kNonceSize = 12;
constexpr int kTagSize = 16;

QByteArray Native(const QString& path)
{
    return QFile::encodeName(path);
}

// getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop advances
// by what arrived. After false the buffer may be partly filled and must not be used.
bool FillRandom(unsigned char* p, size_t n)
{
    while (n > 0) {
        const ssize_t got = ::getrandom(p, n, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += got;
        n -= static_cast<size_t>(got);
    }
    return true;
}

QByteArray Utf16Le(const QString& text)
{
    QByteArray bytes;
    bytes.reserve(text.size() * 2);
    for (const QChar ch : text) {
        bytes.append(static_cast<char>(ch.unicode() & 0xFF));
        bytes.append(static_cast<char>(ch.unicode() >> 8));
    }
    return bytes;
}

// Expects an even byte count, which UnprotectPassword checks first. The casts to unsigned char
// prevent sign extension: the bytes AC 20 give 0xAC | 0x2000 = 0x20AC, the euro sign.
QString FromUtf16Le(const QByteArray& bytes)
{
    QString text(bytes.size() / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        text[i] = QChar(static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                              static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    return text;
}

// 1 with the key, 0 when there is no file, -1 when the file is there but
// cannot serve as a key.
int ReadKeyFile(const QByteArray& path, QByteArray& key)
{
    // O_NONBLOCK keeps open from waiting for a writer when a FIFO has this name. Type and size are
    // then checked on the descriptor, not the path, so they belong to the very file that is read.
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? 0 : -1;
    ScopedFd guard(fd);
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != kKeySize)
        return -1;
    QByteArray bytes(kKeySize, Qt::Uninitialized);
    qsizetype have = 0;
    while (have < kKeySize) {
        const ssize_t got = ::read(fd, bytes.data() + have, static_cast<size_t>(kKeySize - have));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return -1;
        have += got;
    }
    key = bytes;
    return 1;
}

bool CreateKeyFile(const QByteArray& path, QByteArray& key)
{
    QByteArray bytes(kKeySize, Qt::Uninitialized);
    if (!FillRandom(reinterpret_cast<unsigned char*>(bytes.data()), kKeySize))
        return false;
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ScopedFd guard(fd);
    // A failed close counts like a failed write or fsync: a key that may not be on disk must not
    // be handed out, as passwords sealed under it could not be opened later.
    if (!WriteAll(fd, bytes.constData(), kKeySize) || ::fsync(fd) != 0 || !guard.close()) {
        ::unlink(path.constData());
        return false;
    }
    key = bytes;
    return true;
}

void AddMissing(struXMLElement* pItem, const char16_t* pszName, const char16_t* pszValue)
{
    if (!CXMLParser::FindAttribute(pItem, pszName))
        CXMLParser::AppendAttribute(pItem, CXMLParser::CreateAttribute(pszName, pszValue));
}

}  // namespace

int CSiteFile::SetExactValue(struXMLAttribute* pAttribute, const QString& strValue)
{
    // SetAttributeValue decodes entities once: a "&" goes in as "&amp;".
    QString text = strValue;
    // The text a&lt;b goes in as a&amp;lt;b, and the single decoding turns that back into a&lt;b
    // rather than a<b.
    text.replace(u'&', QStringLiteral("&amp;"));
    return CXMLParser::SetAttributeValue(pAttribute, CXMLParser::U16(text), static_cast<int>(text.size()));
}

QString CSiteFile::DocumentPath(const QString& strFileName)
{
    return g_szDataDir + u'/' + strFileName;
}

QString CSiteFile::KeyPath()
{
    return DocumentPath(QStringLiteral("FTP_SERVER.KEY"));
}

struXMLElement* CSiteFile::EmptyDocument()
{
    return CXMLParser::Parse(QStringLiteral("<CV></CV>"));
}

struXMLElement* CSiteFile::SampleDocument()
{
    return CXMLParser::Parse(QStringLiteral(
        "<CV>\r\n\t<Node Name = \"FTP Server Sample\" IP = \"192.168.1.100\" User = \"demo\""
        " Password = \"demo\" Port = \"21\" Dir = \"\"/>\r\n</CV>"));
}

struXMLElement* CSiteFile::Load(const QString& strPath,
                                const std::function<struXMLElement*()>& makeDefault)
{
    struXMLElement* pRoot = CXMLParser::LoadFile(strPath);
    if (!pRoot && makeDefault)
        pRoot = makeDefault();
    CompleteItems(pRoot);
    return pRoot;
}

void CSiteFile::CompleteItems(struXMLElement* pRoot)
{
    if (!pRoot)
        return;
    // The key file is read at most once per call, and only when a protected value turns up. After
    // a failed read the key stays empty, which sends each protected item to the else branch.
    QByteArray key;
    bool bKeyRead = false;
    for (struXMLElement* pItem = pRoot->m_pFirstChild; pItem; pItem = pItem->m_pNextSibling) {
        AddMissing(pItem, u"Protocol", u"FTP");
        AddMissing(pItem, u"SavePassword", u"Y");
        struXMLAttribute* pPassword = CXMLParser::FindAttribute(pItem, u"Password");
        if (!pPassword || !pPassword->m_pszValue)
            continue;
        const QString strValue = QString::fromUtf16(pPassword->m_pszValue);
        if (!IsProtected(strValue))
            continue;
        if (!bKeyRead) {
            bKeyRead = true;
            if (!ReadKey(key))
                key.clear();
        }
        QString strPlain;
        if (!key.isEmpty() && UnprotectPassword(strValue, key, strPlain)) {
            SetExactValue(pPassword, strPlain);
        } else {
            // The sealed text must not stay in the tree, where it would pass for the password and
            // be sealed again by Save. SavePassword can be looked up here because AddMissing ran
            // first for this item.
            SetExactValue(pPassword, QString());
            SetExactValue(CXMLParser::FindAttribute(pItem, u"SavePassword"), QStringLiteral("N"));
        }
    }
}

int CSiteFile::Save(const QString& strPath, const struXMLElement* pRoot)
{
    if (!pRoot)
        return 0;
    // Sealing happens in a copy because the caller's tree has to keep its plain values. The loop
    // leaves through bOk instead of returning, so that DeleteElement is reached on failure too.
    struXMLElement* pCopy = CXMLParser::CopyElement(pRoot);
    if (!pCopy)
        return 0;
    QByteArray key;
    bool bOk = true;
    for (struXMLElement* pItem = pCopy->m_pFirstChild; pItem && bOk; pItem = pItem->m_pNextSibling) {
        struXMLAttribute* pPassword = CXMLParser::FindAttribute(pItem, u"Password");
        if (!pPassword || !pPassword->m_pszValue || !pPassword->m_pszValue[0])
            continue;
        // Never written in the clear: without a key nothing is written.
        if (key.isEmpty() && !ReadOrCreateKey(key)) {
            bOk = false;
            break;
        }
        const QString strProtected = ProtectPassword(QString::fromUtf16(pPassword->m_pszValue), key);
        bOk = !strProtected.isEmpty();
        if (bOk)
            SetExactValue(pPassword, strProtected);
    }
    const QString strText = bOk ? CXMLParser::Serialize(pCopy, 0) : QString();
    CXMLParser::DeleteElement(pCopy);
    if (!bOk)
        return 0;
    // The replacement keeps an existing file's mode: an older, wider one is
    // narrowed first.
    const QByteArray native = Native(strPath);
    struct stat st;
    if (::stat(native.constData(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 07777) != 0600)
        ::chmod(native.constData(), 0600);
    return ReplaceFileAtomically(strPath, WideToAnsi(strText), 0600) ? 1 : 0;
}

QString CSiteFile::ProtectPassword(const QString& strPlain, const QByteArray& key)
{
    if (key.size() != kKeySize)
        return {};
    const QByteArray plain = Utf16Le(strPlain);
    // GCM ciphertext is as long as its plaintext. A password of two characters takes 12 + 4 + 16 =
    // 32 bytes, which is 44 Base64 characters, or 51 with the marker.
    QByteArray sealed(kNonceSize + plain.size() + kTagSize, Qt::Uninitialized);
    auto* p = reinterpret_cast<unsigned char*>(sealed.data());
    // GCM must not use one nonce twice under the same key, so each call draws a new one, and no
    // constant or fallback may replace it.
    if (!FillRandom(p, kNonceSize))
        return {};
    try {
        CryptoPP::GCM<CryptoPP::AES>::Encryption enc;
        enc.SetKeyWithIV(reinterpret_cast<const unsigned char*>(key.constData()), kKeySize, p, kNonceSize);
        enc.EncryptAndAuthenticate(p + kNonceSize, p + kNonceSize + plain.size(), kTagSize, p, kNonceSize,
                                   nullptr, 0, reinterpret_cast<const unsigned char*>(plain.constData()),
                                   static_cast<size_t>(plain.size()));
    } catch (const CryptoPP::Exception&) {
        return {};
    }
    return QLatin1String(PASSWORD_MARKER) + QString::fromLatin1(sealed.toBase64());
}

bool CSiteFile::UnprotectPassword(const QString& strValue, const QByteArray& key, QString& strPlain)
{
    if (key.size() != kKeySize || !IsProtected(strValue))
        return false;
    const auto decoded = QByteArray::fromBase64Encoding(
        strValue.mid(QLatin1String(PASSWORD_MARKER).size()).toLatin1(),
        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return false;
    const QByteArray& sealed = *decoded;
    // For 32 decoded bytes this is 32 - 12 - 16 = 4, two characters. Zero is valid and gives an
    // empty password. A negative count would put the pointers below outside the data.
    const qsizetype nCipher = sealed.size() - kNonceSize - kTagSize;
    if (nCipher < 0 || nCipher % 2 != 0)
        return false;
    const auto* p = reinterpret_cast<const unsigned char*>(sealed.constData());
    QByteArray plain(nCipher, Qt::Uninitialized);
    try {
        CryptoPP::GCM<CryptoPP::AES>::Decryption dec;
        dec.SetKeyWithIV(reinterpret_cast<const unsigned char*>(key.constData()), kKeySize, p, kNonceSize);
        if (!dec.DecryptAndVerify(reinterpret_cast<unsigned char*>(plain.data()), p + kNonceSize + nCipher,
                                  kTagSize, p, kNonceSize, nullptr, 0, p + kNonceSize,
                                  static_cast<size_t>(nCipher)))
            return false;
    } catch (const CryptoPP::Exception&) {
        return false;
    }
    // Written only after the tag has verified, so on false the caller's string is unchanged.
    strPlain = FromUtf16Le(plain);
    return true;
}

bool CSiteFile::IsProtected(const QString& strValue)
{
    return strValue.startsWith(QLatin1String(PASSWORD_MARKER));
}

bool CSiteFile::ReadKey(QByteArray& key)
{
    return ReadKeyFile(Native(KeyPath()), key) == 1;
}

bool CSiteFile::ReadOrCreateKey(QByteArray& key)
{
    const QByteArray path = Native(KeyPath());
    // Each round reads the key, removes a file that cannot serve and tries to create a new one.
    // EEXIST means the name was taken between the read and the creation, so the loop goes round
    // again; after two rounds the read below decides.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int nRead = ReadKeyFile(path, key);
        if (nRead == 1)
            return true;
        if (nRead < 0 && ::unlink(path.constData()) != 0 && errno != ENOENT)
            return false;
        if (CreateKeyFile(path, key))
            return true;
        // Another instance may have made it meanwhile: read that one.
        if (errno != EEXIST)
            return false;
    }
    return ReadKeyFile(path, key) == 1;
}

QString CSiteFile::NormalizeDirList(const QString& strText)
{
    QString text = QStringLiteral("\r\n") + strText + QStringLiteral("\r\n");
    // Each LF gains a CR, and the next line reduces the doubled CR where one was already there, so
    // LF and CR LF input end up alike. An LF b becomes CR LF a CR LF b CR LF.
    text.replace(u'\n', QStringLiteral("\r\n"));
    text.replace(QStringLiteral("\r\r"), QStringLiteral("\r"));
    // One pass may not be enough, because replace does not rescan its own output: four CR LF in a
    // row become two, and the second pass makes them one.
    while (text.contains(QStringLiteral("\r\n\r\n")))
        text.replace(QStringLiteral("\r\n\r\n"), QStringLiteral("\r\n"));
    return text;
}
