#pragma once

// The process-wide error reporter through which the memory pools and their
// tries report misuse. Reports are UTF-8 texts; before a reporter is
// installed (and after it is destroyed) they are dropped.
class CErrorProcessorBase {
public:
    constexpr CErrorProcessorBase() = default;
    CErrorProcessorBase(const CErrorProcessorBase&) = delete;
    CErrorProcessorBase& operator=(const CErrorProcessorBase&) = delete;
    // Destroying the installed reporter uninstalls it.
    virtual ~CErrorProcessorBase();
    virtual void Report(const char* szUtf8) = 0;
};

// Shows each report in a message box (OK button, warning icon, caption
// "Corvantis"). The platform's message-box handler puts the box on the UI
// thread, so this may be called from a worker.
class CErrorProcessorMessageBox : public CErrorProcessorBase {
public:
    constexpr CErrorProcessorMessageBox() = default;
    void Report(const char* szUtf8) override;
};

// Installs the reporter (null uninstalls); a later call replaces it.
void SetErrorProcessor(CErrorProcessorBase* pProcessor);
CErrorProcessorBase* GetErrorProcessor();

// Passes the text to the installed reporter; does nothing without one.
void ReportError(const char* szUtf8);

// The application's message-box reporter, installed first thing at start-up.
extern CErrorProcessorMessageBox& g_errorProcessorMessageBox;
