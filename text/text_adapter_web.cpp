#include "text/text_adapter.h"

int CTextAdapterWebPage::ScanLines(CTextAdapterWindow* pWnd, int64_t nStart, int64_t nEnd, int bWrap, int, int,
                                   int, int, int, int, int bFirstRow, int bNeverRebuild, int nWrapWidth)
{
    return ScanPlainLines(pWnd, nStart, nEnd, bWrap, bFirstRow, bNeverRebuild, nWrapWidth);
}
