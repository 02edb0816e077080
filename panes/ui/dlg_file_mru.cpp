#include "panes/ui/dlg_file_mru.h"

#include "core/ui/global_component_fonts.h"
#include "core/ui/list_box_vl.h"
#include "document/ui/view_frame_services.h"
#include "editor/ui/editor_font.h"
#include "panes/ui/pane_list.h"
#include "platform/native_path.h"

#include <QVBoxLayout>

namespace {

// A row shows its path decoded; the path itself, which may hold bytes that
// are not UTF-8, is what the row opens.
QString RowPath(const QListWidgetItem* pItem) { return pItem->data(Qt::UserRole).toString(); }

} // namespace

CDlgFileMRU::CDlgFileMRU(QWidget* pParent) : QDialog(pParent, Qt::Widget)
{
    setObjectName(QStringLiteral("CDlgFileMRU"));
    m_pList = CreatePaneList(this, 1181);
    if (const QFont* pFont = GetEditorFont())
        CGlobalComponentFonts::SetFontRecursive(this, *pFont);
    connect(m_pList, &QListWidget::itemDoubleClicked, this, [this] { OnOpenFile(); });
}

CDlgFileMRU::~CDlgFileMRU() = default;

int CDlgFileMRU::AddFile(const QString& strPath)
{
    // The selection stays on its file wherever the file's row moves; taking
    // the selected row out would hand the selection to a neighbour.
    const QList<QListWidgetItem*> selected = m_pList->selectedItems();
    const QString strSelected = selected.isEmpty() ? QString() : RowPath(selected.first());
    for (int i = 0; i < m_pList->count(); ++i) {
        // Names are compared as the file system does: exactly.
        if (RowPath(m_pList->item(i)) == strPath) {
            delete m_pList->takeItem(i);
            break;
        }
    }
    while (m_pList->count() >= m_nMaxFiles && m_pList->count() > 0)
        delete m_pList->takeItem(m_pList->count() - 1);
    auto* pItem = new QListWidgetItem(DisplayPath(strPath));
    pItem->setData(Qt::UserRole, strPath);
    m_pList->insertItem(0, pItem);
    m_pList->UpdateHorizontalExtent();
    int nSelected = -1;
    if (!strSelected.isEmpty())
        for (int i = 0; i < m_pList->count() && nSelected < 0; ++i)
            if (RowPath(m_pList->item(i)) == strSelected)
                nSelected = i;
    if (nSelected >= 0)
        m_pList->setCurrentRow(nSelected, QItemSelectionModel::ClearAndSelect);
    else
        m_pList->clearSelection();
    return 1;
}

void CDlgFileMRU::SetColors(uint32_t crBackground, uint32_t crText) { SetPaneListColors(m_pList, crBackground, crText); }

void CDlgFileMRU::OnOpenFile()
{
    const QList<QListWidgetItem*> selected = m_pList->selectedItems();
    CViewFrameServices* pFrame = GetViewFrameServices();
    if (selected.isEmpty() || !pFrame)
        return;
    const QString strPath = RowPath(selected.first());
    pFrame->OpenOrActivateDocument(strPath, 0);
    pFrame->ActivateDocumentByPath(strPath, 27);
}

void CDlgFileMRU::keyPressEvent(QKeyEvent* pEvent)
{
    if (!IgnorePaneKey(pEvent))
        QDialog::keyPressEvent(pEvent);
}
