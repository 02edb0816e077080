/*
 * Splits the document string once and makes documents through the startup hook, else through the
 * template's own creator.
 */
#include "app/doc_template.h"

#include "app/startup_hooks.h"

CMultiDocTemplate* g_pDocTemplate = nullptr;

CMultiDocTemplate::CMultiDocTemplate(int nIDResource, const QString& strDocString)
    : m_nIDResource(nIDResource), m_aDocStrings(strDocString.split(u'\n'))
{
}

QString CMultiDocTemplate::GetDocString(DocStringIndex nIndex) const
{
    // VORLINDEL_DOC_STRING splits into seven fields; regFileTypeId, index 5, gives
    // "Vorlindel.Document".
    return nIndex < m_aDocStrings.size() ? m_aDocStrings[nIndex] : QString();
}

CVorlindelDoc* CMultiDocTemplate::CreateNewDocument()
{
    if (g_startupHooks.createDocument)
        return g_startupHooks.createDocument(*this);
    return m_creator ? m_creator(*this) : nullptr;
}
