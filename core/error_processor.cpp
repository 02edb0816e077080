/*
 * Routes error texts through one atomic pointer to whichever reporter is installed, and drops them
 * while that pointer is null; the reporter defined here shows them in a message box.
 */
#include "core/error_processor.h"
#include "platform/installation_points.h"

#include "platform/code_page.h"
#include "platform/message_box.h"
#include "platform/no_destructor.h"

#include <QString>

#include <atomic>

namespace {
// Set once at start-up, read from any thread that uses a pool.
std::atomic<CErrorProcessorBase*> s_pErrorProcessor{nullptr};
}  // namespace

namespace {
NoDestructor<CErrorProcessorMessageBox> g_errorProcessorMessageBoxStorage;
}  // namespace
CErrorProcessorMessageBox& g_errorProcessorMessageBox = *g_errorProcessorMessageBoxStorage;

CErrorProcessorBase::~CErrorProcessorBase()
{
    CErrorProcessorBase* pSelf = this;
    // Clears the pointer only if it still names this object, so destroying a replaced reporter
    // leaves its successor installed.
    s_pErrorProcessor.compare_exchange_strong(pSelf, nullptr);
}

void SetErrorProcessor(CErrorProcessorBase* pProcessor)
{
    s_pErrorProcessor.store(pProcessor);
}

namespace {
[[maybe_unused]] const bool s_bInstallationPoint =
    RegisterInstallationPoint("error processor of the pools", [] { return s_pErrorProcessor.load() != nullptr; });
} // namespace

CErrorProcessorBase* GetErrorProcessor()
{
    return s_pErrorProcessor.load();
}

void ReportError(const char* szUtf8)
{
    // Loaded once, so the null test and the call use the same pointer even if another thread
    // changes it in between.
    CErrorProcessorBase* p = s_pErrorProcessor.load();
    if (p && szUtf8)
        p->Report(szUtf8);
}

void CErrorProcessorMessageBox::Report(const char* szUtf8)
{
    // At most 999 UTF-16 units are shown; a pair is never cut in half.
    constexpr qsizetype kMaxUnits = 999;
    QString text = Utf8ToWide(szUtf8 ? szUtf8 : "", -1);
    if (text.size() > kMaxUnits) {
        qsizetype n = kMaxUnits;
        // In a 1000-unit text, a high surrogate at index 998 would lose its low half at 999, so
        // 998 units are kept.
        if (text.at(n - 1).isHighSurrogate())
            --n;
        text.truncate(n);
    }
    PlatformMessageBox(text, QStringLiteral("Corvantis"), MB_OK | MB_ICONEXCLAMATION);
}
