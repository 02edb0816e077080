#pragma once

// Sets the locale the program reads text by for a test's span: a UTF-8
// locale, or the old behaviour that CORVANTIS_ANSI_CODEPAGE pins. The
// environment is put back on destruction.

#include "platform/code_page.h"

#include <cstdlib>
#include <optional>
#include <string>

class ScopedTextLocale {
public:
    // ansiCodePage null: a UTF-8 locale with no CORVANTIS_ANSI_CODEPAGE.
    explicit ScopedTextLocale(const char* ansiCodePage)
    {
        Keep("LC_ALL", m_lcAll);
        Keep("CORVANTIS_ANSI_CODEPAGE", m_codePage);
        setenv("LC_ALL", "C.UTF-8", 1);
        if (ansiCodePage)
            setenv("CORVANTIS_ANSI_CODEPAGE", ansiCodePage, 1);
        else
            unsetenv("CORVANTIS_ANSI_CODEPAGE");
        ResetAnsiCodePageForTests();
    }
    ~ScopedTextLocale()
    {
        Restore("LC_ALL", m_lcAll);
        Restore("CORVANTIS_ANSI_CODEPAGE", m_codePage);
        ResetAnsiCodePageForTests();
    }
    ScopedTextLocale(const ScopedTextLocale&) = delete;
    ScopedTextLocale& operator=(const ScopedTextLocale&) = delete;

private:
    static void Keep(const char* name, std::optional<std::string>& out)
    {
        if (const char* v = std::getenv(name))
            out = v;
    }
    static void Restore(const char* name, const std::optional<std::string>& value)
    {
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    std::optional<std::string> m_lcAll, m_codePage;
};
