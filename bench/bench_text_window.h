#pragma once

// A file read in place and indexed once in a text window, as a load leaves
// it, for the benchmarks of the editor windows.

#include "core/memery_releaser.h"
#include "core/memory_pool.h"
#include "editor/edit_text.h"
#include "text/dynamic_buffer.h"
#include "text/dynamic_tree.h"
#include "text/syntax_record.h"

#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace benchlog {

struct IndexedText {
    int fd = -1;
    CDynamicBuffer buffer;
    std::unique_ptr<CEditText> w;
    bool ok = false;

    // nEncoding and nLineEnd as in text/file_format.h; the mark, if any, is
    // read from the file.
    IndexedText(const std::string& path, int nEncoding, int nLineEnd)
    {
        g_poolEditor.SetObjectReleaser(&g_releaserCObject);
        InitFileTypeDefaults();
        std::vector<int> widths(CHAR_WIDTH_TABLE_SIZE, 7);
        ApplyCharWidthTable(widths.data(), 14, 4);
        fd = open(path.c_str(), O_RDONLY);
        if (fd < 0 || !buffer.AttachFile(fd))
            return;
        buffer.Recount();
        w = std::make_unique<CEditText>();
        w->m_pBuffer = &buffer;
        w->SetTreeBuffer(&buffer);
        w->m_nClientWidth = 1200;
        w->m_nClientHeight = 700;
        w->m_nEditFlags = ApplyFileFormat(w->m_nEditFlags, MakeFileFormat(nEncoding, BOM_NONE, nLineEnd)) |
                          EF_ENCODING_CHOSEN;
        w->m_pLineBreak = &g_LineBreakTable[nEncoding][nLineEnd];
        w->UpdateBomLength();
        w->m_pLineTree->Reset();
        w->m_pActiveAdapter->ScanLines(w.get(), 0, INT64_MAX, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0);
        ok = w->GetViewLineCount() > 0;
    }
    ~IndexedText()
    {
        if (w)
            w->DeleteLineTrees();
        w.reset();
        buffer.Release();
        if (fd >= 0)
            close(fd);
    }
    IndexedText(const IndexedText&) = delete;
    IndexedText& operator=(const IndexedText&) = delete;
};

} // namespace benchlog
