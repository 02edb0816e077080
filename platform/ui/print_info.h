#pragma once

// What the print handlers hand to a view's print steps: the job's kind, its
// pages and the page being drawn. Pages count from 1.
struct CPrintInfo {
    // The preview runs the job; a direct print shows no print dialog.
    int m_bPreview = 0;
    int m_bDirect = 0;
    unsigned m_nCurPage = 1;
    // The pages asked for in the print dialog (all by default).
    unsigned m_nFromPage = 1;
    unsigned m_nToPage = 0xFFFF;

    void SetMaxPage(unsigned nPage) { m_nMaxPage = nPage; }
    unsigned GetMaxPage() const { return m_nMaxPage; }

private:
    unsigned m_nMaxPage = 0xFFFF;
};
