/*
 * Asks the user before characters of a text end up as "?", at two moments: before a format change,
 * and before a save. The first counts what the new format could not hold; the second reads the
 * count the text already carries from earlier edits. Both get the number and a zero-based first
 * line from CEditText, return without a question when nothing is lost, and otherwise show a Yes/No
 * warning. Nothing is kept here between calls.
 */
#include "document/ui/lost_characters.h"

#include "core/global_component.h"
#include "editor/edit_text.h"
#include "platform/app_services.h"
#include "platform/format.h"
#include "platform/message_box.h"
#include "platform/no_destructor.h"
#include "text/file_format.h"

namespace {

// Only the code page has characters it cannot hold.
const NoDestructor<QString> kLosingEncodingStorage(QStringLiteral("ANSI"));
const QString& kLosingEncoding = *kLosingEncodingStorage;

bool AskYesNo(const QString& strMessage)
{
    // No is the default button, so a reflex Enter does not lose characters; any result other than
    // IDYES counts as No.
    return ShowMessageBox(strMessage, MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) == IDYES;
}

// The question before a conversion that would write nLost characters as "?".
bool AskLoss(int64_t nLost, int64_t nFirstLine)
{
    const QString& strEncoding = kLosingEncoding;
    if (nLost == 1)
        return AskYesNo(CvFormat(CGlobalComponent::TranslateText(QStringLiteral(
                                     "1 character cannot be held in %s and would become \"?\" (on line %I64d). "
                                     "Change the encoding anyway? Choose No to keep the text as it is and choose "
                                     "another encoding.")),
                                 {strEncoding, nFirstLine + 1}));
    return AskYesNo(CvFormat(CGlobalComponent::TranslateText(QStringLiteral(
                                 "%I64d characters cannot be held in %s and would become \"?\" (the first on "
                                 "line %I64d). Change the encoding anyway? Choose No to keep the text as it is and "
                                 "choose another encoding.")),
                             {nLost, strEncoding, nFirstLine + 1}));
}

} // namespace

LostCharactersAnswer ConfirmFormatKeepsCharacters(CEditText* pText, uint32_t nFormat,
                                                  const CEditText::JobRunner& fnRunJob)
{
    int64_t nFirstLine = -1;
    const int64_t nLost = pText ? pText->CountLostInFormat(nFormat, &nFirstLine, fnRunJob) : 0;
    // A negative count means the counting was stopped. It is tested first, or AskLoss would ask
    // about a negative number of characters.
    if (nLost < 0)
        return LostCharactersAnswer::Stopped;
    if (nLost == 0)
        return LostCharactersAnswer::GoOn;
    return AskLoss(nLost, nFirstLine) ? LostCharactersAnswer::GoOn : LostCharactersAnswer::KeepText;
}

bool ConfirmSaveOfLostCharacters(CEditText* pText)
{
    int64_t nFirstRow = -1;
    const int64_t nLost = pText ? pText->GetLostCharacters(&nFirstRow) : 0;
    // A null text counts as 0 lost, so the save goes on without a question.
    if (nLost <= 0)
        return true;
    const QString& strEncoding = kLosingEncoding;
    if (nLost == 1)
        return AskYesNo(CvFormat(CGlobalComponent::TranslateText(QStringLiteral(
                                     "1 character cannot be held in %s and was put in as \"?\" (on line %I64d). "
                                     "Saving writes \"?\" in its place. Save anyway?")),
                                 {strEncoding, nFirstRow + 1}));
    return AskYesNo(CvFormat(CGlobalComponent::TranslateText(QStringLiteral(
                                 "%I64d characters cannot be held in %s and were put in as \"?\" (the first on "
                                 "line %I64d). Saving writes \"?\" in their place. Save anyway?")),
                             {nLost, strEncoding, nFirstRow + 1}));
}
