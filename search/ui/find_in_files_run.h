#pragma once

#include <QString>

#include <cstdint>

class QWidget;

// One find (bFind 1) or replace (0) in files run on the user-interface
// thread: the job record g_paramBatchJob, the batch-status dialog, the
// worker, and the output window's queue, whose lines reach the window that
// bit 0x400 of nFlags picks every 500 ms and at the end. Returns when the
// dialog has closed and the worker has ended; the result rows are then
// deleted. The caller has recorded the histories, made the current find
// and replace entries and, in pattern mode, compiled the pattern.
void RunFindReplaceInFiles(QWidget* pParent, const QString& strDirList, const QString& strFilter, int bFind,
                           uint32_t nFlags);
