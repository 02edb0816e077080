#pragma once

#include <QString>

// FONT.XML and PRINT_FONT.XML in the data folder: one element whose
// attributes Name, Weight, Italic, Height and CharSet give a font; the
// element's name is not read.

struct struFontValues {
    QString m_strFace;
    int m_nWeight;
    int m_bItalic;
    int m_nHeight;
    int m_nCharSet;
};

// "Courier New", weight 400, not italic, height -13, character set 0.
struFontValues DefaultFontValues();

// The file's text for the values, attribute values XML-escaped:
// <CV Name="Courier New" Weight="400" Italic="0" Height="-13" CharSet="0"/>
QString FontFileText(const struFontValues& values);
// Writes the file (ANSI code page). 1 when written.
int WriteFontFile(const QString& path, const struFontValues& values);

// Reads the font of the file into values. When the file is missing or
// cannot be parsed, or its Height is -7 to 7 (a missing one reads 0), the
// values become the defaults, the default file is written and, when
// strWidthCache is not empty, that file is deleted. 1 when the file's
// values were taken, 0 when the defaults were.
int ReadFontFile(const QString& path, struFontValues& values, const QString& strWidthCache);

// The editor font (FONT.XML, dropping FONT_WIDTH.DATA on a reset) and the
// print font (PRINT_FONT.XML) into their entries of g_strFontFace and the
// other font values.
void ReadFontSettings();
