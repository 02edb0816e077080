#pragma once

#include "core/menu_row.h"

#include <QString>

#include <cstddef>

// The toolkit's resource file of the chosen language: a copy of the kit's
// template from the program folder, written to the data folder with the
// program's command strings and main menu spliced in front of the
// template's menu 9121. Nothing here reads it back (the toolkit has no
// counterpart); the file is kept for the kit's resource manager.

// The marker the block is spliced in front of; the block ends with it.
extern const char g_szToolkitResourceMarker[];

// The translated name of "ToolkitPro.ResourceEn.xml" when it is a bare
// file name, else the English name: a language file must not lead the
// writer to other folders.
QString ToolkitResourceFileName();

// The code page of the block, chosen by the kit file named in the
// template path (936, 950, 1252, 932, 949, 1251), else the ANSI code page.
int ToolkitResourceCodePage(const QString& templatePath);

// The block in the chosen language: a string line per command row, the
// menu tree of the rows, and the marker without a line end.
QString BuildToolkitResourceStrings(const struMenuRow* pRows, size_t nRows);

// Reads the template, splices the block (converted to its code page) in
// front of every marker and writes the result to outputPath through a
// temporary file, so a failed write leaves an older output whole. 1 when
// the template could be read (whether or not the output was written), 0
// when it could not (nothing is written).
int WriteToolkitResourceFile(const QString& templatePath, const QString& outputPath, const struMenuRow* pRows,
                             size_t nRows);
