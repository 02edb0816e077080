#pragma once

#include "platform/cobject.h"

#include <QString>
#include <QStringList>

#include <functional>

class CVorlindelDoc;

// The one document template: the resource of the child frames and the
// document string, and the making of a document with its child frame and
// view.
class CMultiDocTemplate : public CObject {
public:
    // The document string's fields are separated by "\n".
    CMultiDocTemplate(int nIDResource, const QString& strDocString);

    int GetResourceId() const { return m_nIDResource; }

    enum DocStringIndex {
        windowTitle,
        docName,
        fileNewName,
        filterName,
        filterExt,
        regFileTypeId,
        regFileTypeName,
    };
    // A field of the document string; empty when there is none.
    QString GetDocString(DocStringIndex nIndex) const;

    // A new document with its child frame and view through the installed
    // creation hook, else the template's creator; null when there is none
    // or it fails.
    CVorlindelDoc* CreateNewDocument();
    using DocumentCreator = std::function<CVorlindelDoc*(CMultiDocTemplate&)>;
    void SetDocumentCreator(DocumentCreator creator) { m_creator = std::move(creator); }

private:
    int m_nIDResource;
    QStringList m_aDocStrings;
    DocumentCreator m_creator;
};

// The template of the program's documents; null outside its run.
extern CMultiDocTemplate* g_pDocTemplate;

// Resource ids of the template and of the main frame.
constexpr int IDR_VORLINDEL_TYPE = 129;
constexpr int IDR_VORLINDEL_TYPE_OLD = 216;
constexpr int IDR_MAINFRAME = 128;
// The document string of IDR_VORLINDEL_TYPE.
inline constexpr const char* VORLINDEL_DOC_STRING = "\nFile\nFile\n\n\nVorlindel.Document\nFile Document";
