#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

struct struXMLAttribute;
struct struXMLElement;

// The site list file FTP_SERVER.XML and the other documents of the site
// manager's kind: a root element whose children are the items, read and
// written as the program's XML form in the data folder. Saved passwords are
// kept in the file only in protected form (AES-256-GCM under the per-user
// key in FTP_SERVER.KEY); in memory every tree holds plain passwords.
class CSiteFile {
public:
    // The marker of a protected Password value.
    static constexpr const char* PASSWORD_MARKER = "CVGCM1:";

    // Data folder, "/" and the file name.
    static QString DocumentPath(const QString& strFileName);
    // The key file: data folder and "FTP_SERVER.KEY".
    static QString KeyPath();

    // A new tree of "<CV></CV>".
    static struXMLElement* EmptyDocument();
    // A new tree with the one sample site (no Protocol, no SavePassword).
    static struXMLElement* SampleDocument();

    // Reads the file (a parse error is reported by the XML reader); when
    // that gives no tree, makeDefault's. Then CompleteItems. Never null
    // unless makeDefault gives null.
    static struXMLElement* Load(const QString& strPath,
                                const std::function<struXMLElement*()>& makeDefault);
    // Every child of the root gets Protocol "FTP" and SavePassword "Y" when
    // it lacks them (appended after its attributes); every protected
    // Password is opened. One that cannot be opened becomes "" with
    // SavePassword "N", so the user is asked for it.
    static void CompleteItems(struXMLElement* pRoot);

    // Writes the tree to the path with every non-empty Password protected
    // (the tree keeps its plain values): the whole text, however short,
    // replaces the file atomically, and the file ends with mode 0600. 1, or
    // 0 when the key or the file could not be written (the old file stays).
    static int Save(const QString& strPath, const struXMLElement* pRoot);

    // "CVGCM1:" and Base64 of a fresh 12-byte nonce, the ciphertext of the
    // UTF-16 LE text and the 16-byte tag. Empty when the key is not 32 bytes
    // or no random nonce could be had.
    static QString ProtectPassword(const QString& strPlain, const QByteArray& key);
    // Opens a protected value: true and the password, or false when the
    // value is damaged or was protected under another key.
    static bool UnprotectPassword(const QString& strValue, const QByteArray& key, QString& strPlain);
    static bool IsProtected(const QString& strValue);

    // The 32-byte key from the key file. ReadKey never creates it and reads
    // only a regular file of exactly 32 bytes, never through a link.
    // ReadOrCreateKey creates the file (O_EXCL, mode 0600) when it is
    // missing, and replaces one that cannot serve as a key: what was
    // protected under it could not be opened anyway.
    static bool ReadKey(QByteArray& key);
    static bool ReadOrCreateKey(QByteArray& key);

    // Sets the attribute's value to the text exactly as it is (the XML
    // setter would decode entities in it). 1, or -1 for a null attribute.
    static int SetExactValue(struXMLAttribute* pAttribute, const QString& strValue);

    // The directory list as the site manager's form stores it: CR LF in
    // front and at the end, one directory a line, no empty lines; an empty
    // list gives CR LF alone.
    static QString NormalizeDirList(const QString& strText);
};
