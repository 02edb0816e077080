#pragma once

#include "text/file_reader.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

// The program's encrypted file format: AES-256-CBC over the file padded with
// zero bytes to whole blocks, followed by a 64-byte trailer (48-byte magic,
// the plain size as 15 decimal digits and a zero byte). The key is the first
// 32 bytes of the password in the ANSI code page; files written in this
// format must stay readable, so the key rule is kept as it is. A password
// with a character that code page lacks is refused before anything is read
// or written: the rule would turn it into '?', and any other such password
// of the same length would then open the file.
//
// Both operations convert one file in place through a temporary file
// beside it ("<path>$CV$ENC" / "<path>$CV$DEC", or "<path>.<n>$CV$ENC" ...
// when that name is taken: a file already there is never removed), listed
// in TEMP.DATA while it exists, so the next start removes what a killed
// conversion left. It replaces the file atomically only once it is
// complete and on disk, with the file's owner, group, mode, access list
// and extended attributes: one that cannot take the owner and group, or an
// attribute that decides who may read the file, fails the conversion.
// Whatever fails, the file stays as it was and the temporary file is
// removed. Labels of the system's the user may not set are only told
// (result 1, the notice in errorText).
//
// Results: 1 when the file is converted, or needs no conversion (already
// encrypted / not encrypted; errorText then holds the notice); 0 on failure
// with the message in errorText. showMessages also shows each failure and
// notice in a message box. keepBackup has no effect: no backup is made.
// Progress goes to g_pTransferStatus when set; IsCancelRequested() is
// checked after each piece, after waiting while the calling thread's job
// asks its stop question (CStopGate::ForThisThread).
class CAESEncrypt {
public:
    virtual ~CAESEncrypt() = default;

    static int EncryptFile(QString path, QString displayName, QString password,
                           QString& errorText, int keepBackup, int showMessages);
    // Encrypts plainSize bytes into the empty file outFd in the format
    // EncryptFile writes, with nothing written anywhere else (no plain
    // copy). fnRead fills dest with count bytes from offset, or returns
    // false with errno set (ECANCELED: stopped). The caller flushes and
    // closes outFd and sets its mode. 1; or 0 with errno set and errorText
    // the reason; no message is shown.
    using PlainReader = std::function<bool(unsigned char* dest, int64_t offset, int64_t count)>;
    static int EncryptInto(int outFd, int64_t plainSize, const PlainReader& fnRead, const QString& password,
                           QString& errorText);
    // refuseWrongPassword: a file whose last block's fill does not decrypt
    // to zero bytes (see FillMatches) is left as it is, result 0, with a
    // text saying the password is probably wrong.
    static int DecryptFile(QString path, QString displayName, QString password,
                           QString& errorText, int keepBackup, int showMessages,
                           int refuseWrongPassword = 0);

    // Whether the encrypted file at path decrypts with password to what
    // EncryptFile writes in its last block: zero bytes past the size in the
    // trailer. The format has no password check, but a wrong password
    // turns that fill into other bytes, which decryption then cuts off for
    // good. 0 when the fill is not zero (the password is almost certainly
    // wrong); 1 when it is, or when there is nothing to tell by (no fill,
    // not an encrypted file, unreadable).
    static int FillMatches(const QString& path, const QString& password);

    // A reader of the text an encrypted file of this format holds, for a
    // document that goes on reading the file it wrote (a buffer's file,
    // CDynamicBuffer::MoveTextToFile): it decrypts any range at the text's
    // offsets, the ciphertext block before the range being its chaining
    // value, and never hands out the fill or the trailer. The trailer of
    // hFile is read and checked now, and *pnPlainSize set to the text size
    // it gives. The key is made once and wiped when the reader goes; the
    // password is not kept. Null with errno set when the file cannot be
    // read, is not in this format or is damaged (EINVAL), or the password
    // is not usable (EINVAL).
    static std::shared_ptr<const CFileReader> MakeDecryptingReader(int hFile, const QString& password,
                                                                   int64_t* pnPlainSize);

    // What an encrypted open makes of the file hFile (the document's own
    // copy of it), with the checks and messages of DecryptFile, naming
    // displayName: 1 with pReader set (see MakeDecryptingReader) and
    // *pnPlainSize its text size; 1 with pReader null when the file is not
    // in this format (errorText the notice: its bytes are the text); 0 when
    // it is damaged, cannot be read or the password is not usable
    // (errorText why). showMessages shows the notice or failure in a box.
    // Nothing is written.
    static int OpenDecrypting(int hFile, const QString& displayName, const QString& password, QString& errorText,
                              int showMessages, std::shared_ptr<const CFileReader>& pReader,
                              int64_t* pnPlainSize);

    // Whether the key rule holds every character of the password (up to a
    // first NUL): 0 when one would become '?'.
    static int IsPasswordUsable(const QString& password);
    // The refusal's text for a password that is not usable.
    static QString UnusablePasswordText();
};

// The password encrypted documents are opened with; empty at start.
extern QString& g_strOpenPassword;
