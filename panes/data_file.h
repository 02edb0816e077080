#pragma once

#include <QByteArray>
#include <QString>

#include <string_view>

// What the string table and the file groups share about their files in the
// data folder: UTF-8 with a mark, records ended by "<<<>>>" CR LF.
inline constexpr std::string_view kDataFileMark = "\xEF\xBB\xBF";
inline constexpr std::string_view kDataRecordEnd = "<<<>>>\r\n";

// The data folder's file of that name.
QString DataFilePath(const QString& strName);
// Copies the program folder's file of that name into the data folder when
// nothing of that name is there; an existing file is never replaced.
void CopyDefaultDataFile(const QString& strName);
// Replaces the data folder's file with the bytes; a failure leaves the old
// file whole and shows "Fail to open and write to the output file." (caption
// "Error"). 1 when written.
int WriteDataFile(const QString& strName, const QByteArray& data);
// The message of a failed write, shown.
void ShowDataFileWriteError();
