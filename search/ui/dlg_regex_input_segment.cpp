/*
 * Puts together one segment of a pattern from a constant string, a set of characters or a choice
 * of strings. The three radio buttons choose the kind, and SetKind enables the controls that go
 * with it. m_builder keeps the segment's state and makes its text; the handlers pass their input
 * to it and end in BuildSegmentText, which shows the result. OnInitDialog has to run first, as it
 * fills the combo boxes and sets the starting choices. GetSegmentText is meant for use after the
 * Add button at the bottom has closed the dialog.
 */
#include "search/ui/dlg_regex_input_segment.h"

#include "core/global_component.h"
#include "platform/message_box.h"
#include "search/ui/dialog_units.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <initializer_list>

namespace {

QString Tr(const char* psz) { return CGlobalComponent::TranslateText(QString::fromLatin1(psz)); }

using Dlg = CDlgRegexInputSegment;

// The controls each kind of segment uses.
const std::initializer_list<int> g_constantControls = {Dlg::IDC_STRING_LABEL, Dlg::IDC_STRING,
                                                       Dlg::IDC_CASE_SENSITIVE};
const std::initializer_list<int> g_characterControls = {
    Dlg::IDC_TYPE_LABEL,   Dlg::IDC_CHARACTER_TYPE,   Dlg::IDC_LIST_LABEL,       Dlg::IDC_CHARACTER_EDIT,
    Dlg::IDC_INCLUDE,      Dlg::IDC_EXCLUDE,          Dlg::IDC_CLASS_LABEL,      Dlg::IDC_CLASS_LIST,
    Dlg::IDC_CLEAN_CHARACTERS, Dlg::IDC_OCCURRENCE_LABEL, Dlg::IDC_OCCURRENCE};
// The lists overlap: the case box is shared with the constant string, the occurrences with the
// characters. The line begin and line end boxes are in none of them, so they stay usable for every
// kind.
const std::initializer_list<int> g_stringControls = {
    Dlg::IDC_ALTERNATIVE_LABEL, Dlg::IDC_ALTERNATIVE,   Dlg::IDC_ADD_STRING,       Dlg::IDC_ALTERNATIVES_LABEL,
    Dlg::IDC_ALTERNATIVES,      Dlg::IDC_CLEAN_STRINGS, Dlg::IDC_CASE_SENSITIVE,   Dlg::IDC_OCCURRENCE_LABEL,
    Dlg::IDC_OCCURRENCE};

} // namespace

CDlgRegexInputSegment::CDlgRegexInputSegment(QWidget* pParent) : QDialog(pParent)
{
    resize(DialogUnits(this, 0, 0, 400, 282).size());
    // The id becomes the object name, through which Control() and the lists above reach the
    // control.
    const auto place = [this](auto* p, int nId, int x, int y, int cx, int cy) {
        p->setObjectName(QString::number(nId));
        p->setGeometry(DialogUnits(this, x, y, cx, cy));
        return p;
    };
    // Labels reach to the boxes beside them: the fonts here are wider than
    // the template's.
    const auto label = [&](int nId, int x, int y, int cx, int cy) {
        return place(new QLabel(this), nId, x, y, cx, cy);
    };
    const auto edit = [&](int nId, int x, int y, int cx, int cy, bool bReadOnly) {
        auto* p = place(new QLineEdit(this), nId, x, y, cx, cy);
        p->setReadOnly(bReadOnly);
        return p;
    };
    const auto button = [&](int nId, int x, int y, int cx, int cy) {
        auto* p = place(new QPushButton(this), nId, x, y, cx, cy);
        p->setAutoDefault(false);
        return p;
    };

    // The three radio buttons share the dialog as parent, which is what makes Qt keep only one of
    // them checked. The order of creation is also the Tab order, so a control made elsewhere in
    // this sequence changes how the keyboard walks the form.
    m_pConstant = place(new QRadioButton(this), IDC_CONSTANT_STRING, 8, 8, 385, 10);
    label(IDC_STRING_LABEL, 8, 27, 103, 10);
    m_pString = edit(IDC_STRING, 112, 25, 282, 12, false);
    m_pCharacters = place(new QRadioButton(this), IDC_MATCH_CHARACTERS, 8, 46, 385, 10);
    label(IDC_TYPE_LABEL, 8, 65, 103, 10);
    m_pType = place(new QComboBox(this), IDC_CHARACTER_TYPE, 112, 64, 282, 12);
    m_pListLabel = label(IDC_LIST_LABEL, 8, 85, 103, 10);
    m_pCharacterEdit = edit(IDC_CHARACTER_EDIT, 112, 83, 135, 12, false);
    m_pInclude = button(IDC_INCLUDE, 251, 82, 70, 14);
    m_pExclude = button(IDC_EXCLUDE, 324, 82, 70, 14);
    label(IDC_CLASS_LABEL, 8, 102, 103, 10);
    m_pClassList = edit(IDC_CLASS_LIST, 112, 100, 209, 12, true);
    m_pCleanCharacters = button(IDC_CLEAN_CHARACTERS, 324, 99, 70, 14);
    m_pStrings = place(new QRadioButton(this), IDC_MULTIPLE_STRINGS, 8, 121, 385, 10);
    label(IDC_ALTERNATIVE_LABEL, 8, 140, 103, 10);
    m_pAlternative = edit(IDC_ALTERNATIVE, 112, 139, 209, 12, false);
    m_pAddString = button(IDC_ADD_STRING, 324, 138, 70, 14);
    label(IDC_ALTERNATIVES_LABEL, 8, 159, 103, 10);
    m_pAlternatives = edit(IDC_ALTERNATIVES, 112, 157, 209, 12, true);
    m_pCleanStrings = button(IDC_CLEAN_STRINGS, 324, 156, 70, 14);
    m_pCase = place(new QCheckBox(this), IDC_CASE_SENSITIVE, 8, 178, 375, 10);
    label(IDC_OCCURRENCE_LABEL, 8, 197, 103, 10);
    m_pOccurrence = place(new QComboBox(this), IDC_OCCURRENCE, 112, 196, 282, 12);
    m_pLineBegin = place(new QCheckBox(this), IDC_LINE_BEGIN, 8, 216, 185, 10);
    m_pLineEnd = place(new QCheckBox(this), IDC_LINE_END, 209, 216, 185, 10);
    auto* pLine = place(new QFrame(this), IDC_SEPARATOR, 5, 234, 390, 1);
    pLine->setFrameShape(QFrame::HLine);
    pLine->setFrameShadow(QFrame::Sunken);
    label(IDC_SEGMENT_LABEL, 8, 243, 103, 10);
    m_pSegment = edit(IDC_SEGMENT, 112, 241, 282, 12, true);
    m_pOK = button(IDOK, 252, 261, 70, 14);
    m_pCancel = button(IDCANCEL, 325, 261, 70, 14);
    // The other buttons are not auto-default, so Enter in an edit box cancels the dialog and adds
    // nothing.
    m_pCancel->setDefault(true);

    // Toggled, not clicked: the arrow keys move the choice too.
    connect(m_pConstant, &QRadioButton::toggled, this, [this](bool b) {
        // A new choice toggles two buttons, the old one off and the new one on. Only the one
        // switched on may set the kind.
        if (b)
            OnConstantString();
    });
    connect(m_pCharacters, &QRadioButton::toggled, this, [this](bool b) {
        if (b)
            OnMatchCharacters();
    });
    connect(m_pStrings, &QRadioButton::toggled, this, [this](bool b) {
        if (b)
            OnMultipleStrings();
    });
    connect(m_pString, &QLineEdit::textChanged, this, [this] { OnStringChanged(); });
    // The character type decides which buttons and boxes apply, so it needs the wider update; that
    // one rebuilds the text as well.
    connect(m_pType, &QComboBox::currentIndexChanged, this, [this] { UpdateCharacterControls(); });
    // The character box has no change signal connected: its text counts only when Include or
    // Exclude is pressed. The same holds for the box of alternatives and its Add button.
    connect(m_pInclude, &QPushButton::clicked, this, [this] { OnInclude(); });
    connect(m_pExclude, &QPushButton::clicked, this, [this] { OnExclude(); });
    connect(m_pCleanCharacters, &QPushButton::clicked, this, [this] { OnCleanCharacters(); });
    connect(m_pAddString, &QPushButton::clicked, this, [this] { OnAddString(); });
    connect(m_pCleanStrings, &QPushButton::clicked, this, [this] { OnCleanStrings(); });
    connect(m_pOccurrence, &QComboBox::currentIndexChanged, this, [this] { BuildSegmentText(); });
    for (QCheckBox* p : {m_pCase, m_pLineBegin, m_pLineEnd})
        connect(p, &QCheckBox::toggled, this, [this] { BuildSegmentText(); });
    connect(m_pOK, &QPushButton::clicked, this, [this] {
        // Taken from the box, so the caller gets just what was on show. Cancel does not come here
        // and leaves m_strSegmentText alone.
        m_strSegmentText = m_pSegment->text();
        accept();
    });
    connect(m_pCancel, &QPushButton::clicked, this, &QDialog::reject);
}

QWidget* CDlgRegexInputSegment::Control(int nId) const { return findChild<QWidget*>(QString::number(nId)); }

int CDlgRegexInputSegment::DoModal()
{
    OnInitDialog();
    return exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}

void CDlgRegexInputSegment::OnInitDialog()
{
    // A second pass would append every entry to the combo boxes again and reset the user's
    // choices.
    if (m_bInitialised)
        return;
    m_bInitialised = true;
    setWindowTitle(Tr("Add New Segment"));
    m_pConstant->setText(Tr("Match a Constant String"));
    static_cast<QLabel*>(Control(IDC_STRING_LABEL))->setText(Tr("String:"));
    m_pCharacters->setText(Tr("Match Characters"));
    static_cast<QLabel*>(Control(IDC_TYPE_LABEL))->setText(Tr("Character Type:"));
    m_pListLabel->setText(Tr("Character List:"));
    m_pInclude->setText(Tr("&Include"));
    m_pExclude->setText(Tr("E&xclude"));
    static_cast<QLabel*>(Control(IDC_CLASS_LABEL))->setText(Tr("Character Regular Expression:"));
    m_pCleanCharacters->setText(Tr("&Clean"));
    m_pStrings->setText(Tr("Match One of Multiple Strings"));
    static_cast<QLabel*>(Control(IDC_ALTERNATIVE_LABEL))->setText(Tr("String:"));
    m_pAddString->setText(Tr("&Add"));
    static_cast<QLabel*>(Control(IDC_ALTERNATIVES_LABEL))->setText(Tr("String Regular Expression:"));
    m_pCleanStrings->setText(Tr("C&lean"));
    m_pCase->setText(Tr("Case &Sensitive"));
    static_cast<QLabel*>(Control(IDC_OCCURRENCE_LABEL))->setText(Tr("Occurrences:"));
    m_pLineBegin->setText(Tr("Match Line &Begin"));
    m_pLineEnd->setText(Tr("Match Line &End"));
    static_cast<QLabel*>(Control(IDC_SEGMENT_LABEL))->setText(Tr("Regular Expression:"));
    m_pOK->setText(Tr("&Add"));
    m_pCancel->setText(Tr("Cancel"));

    {
        // The first item added to an empty combo box makes it current and signals a change.
        // Blocking this keeps UpdateCharacterControls from running on a half-filled form.
        const QSignalBlocker block(m_pType);
        // The position in the box is later handed to the builder as the character type, so the
        // entries must stand in the order of the type numbers from 0.
        for (int i = 0; i < CRegexSegmentBuilder::TYPE_COUNT; ++i)
            m_pType->addItem(CGlobalComponent::TranslateText(CRegexSegmentBuilder::CharacterTypeText(i)));
        m_pType->setCurrentIndex(0);
    }
    {
        const QSignalBlocker block(m_pOccurrence);
        // The position is the value here too: BuildSegmentText stores 0, 1 or 2 as m_nOccurrence.
        // Reordering these texts would make a choice stand for another number.
        for (const char* psz : {"Match Zero or More Occurrences", "Match Only One Occurrence",
                                "Match One or More Occurrences"})
            m_pOccurrence->addItem(Tr(psz));
        m_pOccurrence->setCurrentIndex(0);
    }
    // Comes before the boxes are checked, because setChecked signals like a click and its handlers
    // already read and write the builder.
    m_builder = CRegexSegmentBuilder();
    m_pConstant->setChecked(true);
    m_pCase->setChecked(true);
    // Sets the kind and the enabled controls outright, without relying on the radio button's
    // signal.
    SetKind(CRegexSegmentBuilder::KIND_CONSTANT);
}

void CDlgRegexInputSegment::SetKind(int nKind)
{
    // Set before anything else, since the calls below look at the kind. What was entered for
    // another kind is not cleared, so it is still there when the user switches back.
    m_builder.m_nKind = nKind;
    // All three lists are switched off before one is switched on. Doing it list by list would let
    // a later list turn off a control it shares with the chosen one, such as the occurrences.
    for (int nId : g_constantControls)
        Control(nId)->setEnabled(false);
    for (int nId : g_characterControls)
        Control(nId)->setEnabled(false);
    for (int nId : g_stringControls)
        Control(nId)->setEnabled(false);
    const std::initializer_list<int>& enabled = nKind == CRegexSegmentBuilder::KIND_CONSTANT     ? g_constantControls
                                                : nKind == CRegexSegmentBuilder::KIND_CHARACTERS ? g_characterControls
                                                                                                 : g_stringControls;
    for (int nId : enabled)
        Control(nId)->setEnabled(true);
    // Has to follow the loop above, which enables every control of the kind; for characters this
    // turns off again those that the present type or class does not allow.
    UpdateCharacterControls();
}

void CDlgRegexInputSegment::OnConstantString() { SetKind(CRegexSegmentBuilder::KIND_CONSTANT); }
void CDlgRegexInputSegment::OnMatchCharacters() { SetKind(CRegexSegmentBuilder::KIND_CHARACTERS); }
void CDlgRegexInputSegment::OnMultipleStrings() { SetKind(CRegexSegmentBuilder::KIND_STRINGS); }
void CDlgRegexInputSegment::OnStringChanged() { BuildSegmentText(); }

void CDlgRegexInputSegment::UpdateCharacterControls()
{
    const int nType = m_pType->currentIndex();
    // Only a list or a range is typed in. For the other types the label keeps its last wording and
    // is greyed together with its box.
    const bool bTyped = nType == CRegexSegmentBuilder::TYPE_LIST || nType == CRegexSegmentBuilder::TYPE_RANGE;
    if (bTyped)
        m_pListLabel->setText(Tr(nType == CRegexSegmentBuilder::TYPE_LIST ? "Character List:" : "Characters Range:"));
    m_pClassList->setText(m_builder.ClassListShown());
    // SetKind comes through here for every kind. Without this test, a constant string with the
    // type at a list would get the character box enabled again.
    if (m_builder.m_nKind == CRegexSegmentBuilder::KIND_CHARACTERS) {
        m_pListLabel->setEnabled(bTyped);
        m_pCharacterEdit->setEnabled(bTyped);
        m_pCleanCharacters->setEnabled(m_builder.CanCleanCharacters());
        m_pExclude->setEnabled(m_builder.CanExclude(nType));
    }
    // Callers of this method need no rebuild of their own.
    BuildSegmentText();
}

// Callers pass a real error, never None. The focus is set after the message so that the user lands
// in the box to correct.
void CDlgRegexInputSegment::ShowError(RegexSegmentError error, QWidget* pFocus)
{
    PlatformMessageBox(CGlobalComponent::TranslateText(RegexSegmentErrorText(error)), Tr("Error"),
                       MB_OK | MB_ICONERROR);
    pFocus->setFocus();
}

void CDlgRegexInputSegment::OnInclude()
{
    // The text is passed on for every type, even when its box is greyed; the builder receives the
    // type beside it.
    const RegexSegmentError error = m_builder.Include(m_pType->currentIndex(), m_pCharacterEdit->text());
    if (error != RegexSegmentError::None)
        ShowError(error, m_pCharacterEdit);
    // Runs after an error too, so the form shows what the builder holds and not what was asked
    // for. The typed characters stay in their box.
    UpdateCharacterControls();
}

void CDlgRegexInputSegment::OnExclude()
{
    const RegexSegmentError error = m_builder.Exclude(m_pType->currentIndex(), m_pCharacterEdit->text());
    if (error != RegexSegmentError::None)
        ShowError(error, m_pCharacterEdit);
    UpdateCharacterControls();
}

void CDlgRegexInputSegment::OnCleanCharacters()
{
    m_builder.CleanCharacters();
    // Changing the class can change whether Clean and Exclude apply, so both are asked again and
    // not just the text rebuilt.
    UpdateCharacterControls();
}

void CDlgRegexInputSegment::OnAddString()
{
    const RegexSegmentError error = m_builder.AddString(m_pAlternative->text());
    if (error != RegexSegmentError::None)
        ShowError(error, m_pAlternative);
    // Read back from the builder after success and failure alike. The string just typed stays in
    // its own box. The alternatives have no bearing on the character buttons, so a plain rebuild
    // is enough.
    m_pAlternatives->setText(m_builder.m_strAlternatives);
    BuildSegmentText();
}

void CDlgRegexInputSegment::OnCleanStrings()
{
    m_builder.CleanStrings();
    m_pAlternatives->setText(m_builder.m_strAlternatives);
    BuildSegmentText();
}

void CDlgRegexInputSegment::BuildSegmentText()
{
    // Every plain input is copied on each call, so a handler need not say which control changed.
    // The kind, the character class and the alternatives are not read here: they reach the builder
    // through SetKind and its own methods.
    m_builder.m_strConstant = m_pString->text();
    m_builder.m_bCaseSensitive = m_pCase->isChecked() ? 1 : 0;
    m_builder.m_nOccurrence = m_pOccurrence->currentIndex();
    m_builder.m_bLineBegin = m_pLineBegin->isChecked() ? 1 : 0;
    m_builder.m_bLineEnd = m_pLineEnd->isChecked() ? 1 : 0;
    const QString strText = m_builder.BuildSegmentText();
    m_pSegment->setText(strText);
    // An empty segment cannot be added, so a text accepted through this button has at least one
    // character.
    m_pOK->setEnabled(!strText.isEmpty());
}
