/*
 * Checks the file type that ParseFileTypeRecord builds from a record's text, and above all the six
 * syntax records hung on it, which hold the same markers encoded in different ways. RecordText
 * supplies a complete record in which a test replaces single lines, and Parse hands it over and
 * keeps the result for TearDown to free. The fixture pins the ANSI code page first, since the
 * expected bytes of slot 0 depend on it. The last two tests parse nothing: they read the default
 * record and the line break tables.
 */
#include "text/syntax_record.h"

#include "platform/code_page.h"
#include "text/file_type.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// One record's text with the given lines replaced (0-based line numbers).
std::u16string RecordText(std::vector<std::pair<int, std::u16string>> changes)
{
    std::vector<std::u16string> lines = {
        u"C", u"*.c", u"0", u"//", u"/*", u"*/", u"\" \\ \\\"", u"' \\ \\'", u"\\", u"", u"",
        u"//{{", u"//}}", u"0", u"4", u"^#if|#endif$", u"0", u"0", u"4", u"RESERVED", u"Y", u"abc"};
    for (auto& [line, text] : changes)
        lines[line] = text;
    std::u16string s;
    for (const auto& l : lines)
        s += l + u"\r\n";
    return s;
}

std::string Bytes(const struEncodedMarker& m)
{
    return std::string(m.m_szBytes, m.m_nLength);
}

class SyntaxRecordTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before the reset and the defaults, so that the code page in force when a test parses
        // is 1252.
        setenv("CORVANTIS_ANSI_CODEPAGE", "1252", 1);
        ResetAnsiCodePageForTests();
        InitFileTypeDefaults();
    }
    void TearDown() override
    {
        // The fixture owns every parsed type, so a test may call Parse many times and frees
        // nothing itself.
        for (struFileType* p : m_types)
            FreeFileType(p);
        // Removed before the reset, so that later tests do not pick up this code page.
        unsetenv("CORVANTIS_ANSI_CODEPAGE");
        ResetAnsiCodePageForTests();
    }

    // A null result is returned but not stored, which keeps TearDown to real types. The record
    // text is a local that is gone on return, so nothing a test reads through the result may point
    // into it.
    struFileType* Parse(std::vector<std::pair<int, std::u16string>> changes = {})
    {
        std::u16string text = RecordText(std::move(changes));
        struFileType* p = ParseFileTypeRecord(text.data(), 1);
        if (p)
            m_types.push_back(p);
        return p;
    }

    std::vector<struFileType*> m_types;
};

TEST_F(SyntaxRecordTest, MarkersEncodedForEachSlot)
{
    struFileType* p = Parse();
    ASSERT_TRUE(p);
    // Slots 4 and 5 expect the same codes and bytes as 2 and 3. Code 0x20000 puts the low byte
    // first and 0x30000 the high byte, so '/' is 2F 00 in one and 00 2F in the other.
    const struct {
        int code;
        std::string blockStart;   // "/*"
        std::string quote;        // '"'
    } expected[6] = {
        {0, "/*", "\""},
        {0x10000, "/*", "\""},
        {0x20000, std::string("/\0*\0", 4), std::string("\"\0", 2)},
        {0x30000, std::string("\0/\0*", 4), std::string("\0\"", 2)},
        {0x20000, std::string("/\0*\0", 4), std::string("\"\0", 2)},
        {0x30000, std::string("\0/\0*", 4), std::string("\0\"", 2)},
    };
    for (int slot = 0; slot < 6; ++slot) {
        const struSyntaxRecord* r = p->m_apSyntaxRecords[slot];
        ASSERT_TRUE(r);
        SCOPED_TRACE(slot);
        EXPECT_EQ(r->m_nEncoding, expected[slot].code);
        EXPECT_EQ(Bytes(r->m_aEncoded[ENC_BLOCK_COMMENT_START]), expected[slot].blockStart);
        EXPECT_EQ(Bytes(r->m_aEncoded[ENC_TEXT_DELIMITER1]), expected[slot].quote);
        EXPECT_EQ(Bytes(r->m_aEncoded[ENC_MARKUP_DELIMITER1]), expected[slot].quote);
        // Both maps are compared by address: the six records share those of the file type and have
        // none of their own.
        EXPECT_EQ(r->m_pFileTagMap, p->m_pFileTagMap);
        EXPECT_EQ(r->m_pKeywordMap, p->m_pKeywordMap);
        EXPECT_EQ(r->m_bCaseSensitive, 1);
        EXPECT_EQ(r->m_nTabSize, 4);
    }

    // Every entry in its place (ANSI record: bytes equal the texts).
    const struSyntaxRecord* r = p->m_apSyntaxRecords[0];
    const struct {
        int entry;
        const char* bytes;
    } entries[] = {
        {ENC_LINE_COMMENT, "//"},        {ENC_BLOCK_COMMENT_START, "/*"},
        {ENC_BLOCK_COMMENT_END, "*/"},   {ENC_TEXT_DELIMITER1, "\""},
        {ENC_TEXT_DELIMITER1 + 1, "\\"}, {ENC_TEXT_DELIMITER1 + 2, "\\\""},
        {ENC_TEXT_DELIMITER1 + 3, "'"},  {ENC_TEXT_DELIMITER1 + 4, "\\"},
        {ENC_TEXT_DELIMITER1 + 5, "\\'"}, {ENC_MARKUP_DELIMITER1, "\""},
        {ENC_MARKUP_ESCAPE1, ""},        {ENC_MARKUP_ESCAPE1 + 1, ""},
        {ENC_MARKUP_DELIMITER2, "'"},    {ENC_MARKUP_ESCAPE2, "\\\\"},
        {ENC_MARKUP_ESCAPE2 + 1, "\\'"}, {ENC_LINE_CONTINUATION, "\\"},
        {ENC_WEB_CODE_START, ""},        {ENC_WEB_CODE_END, ""},
        {ENC_CODE_BLOCK_START, "//{{"},  {ENC_CODE_BLOCK_END, "//}}"},
    };
    for (const auto& e : entries)
        EXPECT_EQ(Bytes(r->m_aEncoded[e.entry]), e.bytes) << e.entry;
    EXPECT_EQ(std::u16string(r->m_apszMarkers[MARKER_HTML_COMMENT_START]), u"<!--");
    EXPECT_EQ(std::u16string(r->m_apszMarkers[MARKER_MARKUP_ESCAPE2 + 1]), u"\\'");
    // These two compare pointers, not text: the record refers to the strings stored in the file
    // type. The two lines before wrap the marker in a string to compare its characters.
    EXPECT_EQ(r->m_apszMarkers[MARKER_LINE_COMMENT], p->m_szLineComment);
    EXPECT_EQ(r->m_pszCodeBlockStartTag, p->m_szCodeBlockStartTag);
}

TEST_F(SyntaxRecordTest, WebPageCodeTags)
{
    const std::string def = "@#!%~^&";
    // Kind 1 with only a start tag: the fixed text for both, in every record.
    struFileType* p = Parse({{2, u"1"}, {9, u"<%"}, {10, u""}});
    ASSERT_TRUE(p);
    for (int slot = 0; slot < 6; ++slot) {
        const struSyntaxRecord* r = p->m_apSyntaxRecords[slot];
        EXPECT_EQ(std::u16string(r->m_apszMarkers[MARKER_WEB_CODE_START]), u"@#!%~^&");
        EXPECT_EQ(std::u16string(r->m_apszMarkers[MARKER_WEB_CODE_END]), u"@#!%~^&");
        // The fixed text has 7 ASCII characters, so it takes 7 bytes in slots 0 and 1 and 14 in
        // the two-byte slots.
        EXPECT_EQ(r->m_aEncoded[ENC_WEB_CODE_END].m_nLength, slot < 2 ? 7 : 14) << slot;
    }
    EXPECT_EQ(Bytes(p->m_apSyntaxRecords[1]->m_aEncoded[ENC_WEB_CODE_START]), def);

    // Kind 1 with both tags keeps them; kind 0 keeps empty ones.
    p = Parse({{2, u"1"}, {9, u"<?php"}, {10, u"?>"}});
    EXPECT_EQ(Bytes(p->m_apSyntaxRecords[0]->m_aEncoded[ENC_WEB_CODE_START]), "<?php");
    EXPECT_EQ(Bytes(p->m_apSyntaxRecords[0]->m_aEncoded[ENC_WEB_CODE_END]), "?>");
    p = Parse({{2, u"0"}, {9, u"<%"}});
    EXPECT_EQ(Bytes(p->m_apSyntaxRecords[0]->m_aEncoded[ENC_WEB_CODE_START]), "<%");
    EXPECT_EQ(p->m_apSyntaxRecords[0]->m_aEncoded[ENC_WEB_CODE_END].m_nLength, 0);
}

TEST_F(SyntaxRecordTest, LineContinuationMode)
{
    // The two words count only in exact upper case; "any" and "None" are taken as marker text and
    // give mode 2. An empty line acts like ANY.
    const struct {
        std::u16string text;
        int mode;
    } cases[] = {{u"NONE", 0}, {u"ANY", 1}, {u"", 1}, {u"any", 2}, {u"\\", 2}, {u"None", 2}};
    for (const auto& c : cases) {
        struFileType* p = Parse({{8, c.text}});
        for (int slot = 0; slot < 6; ++slot)
            EXPECT_EQ(p->m_apSyntaxRecords[slot]->m_nLineContinuationMode, c.mode);
    }
}

TEST_F(SyntaxRecordTest, MarkersThatDoNotFitNeverMatch)
{
    // 26 units fill a UTF-16 buffer; 27 do not. 49 ASCII bytes fit ANSI and
    // UTF-8. Twenty euro signs are 60 bytes of UTF-8 but 20 of CP1252.
    const std::u16string m26(26, u'x'), m27(27, u'y'), euros(20, u'€');
    struFileType* p = Parse({{3, m26}, {4, m27}, {5, euros}, {11, std::u16string(49, u'z')}});
    ASSERT_TRUE(p);
    const struSyntaxRecord* const* r = p->m_apSyntaxRecords;
    // 26 units of two bytes are 52 bytes.
    EXPECT_EQ(r[2]->m_aEncoded[ENC_LINE_COMMENT].m_nLength, 52);
    EXPECT_EQ(r[3]->m_aEncoded[ENC_LINE_COMMENT].m_nLength, 52);
    // A marker that is too long is dropped whole, leaving length 0, rather than cut. Each encoding
    // decides for itself: the same 27 characters still fit slot 0 as 27 bytes.
    EXPECT_EQ(r[2]->m_aEncoded[ENC_BLOCK_COMMENT_START].m_nLength, 0);
    EXPECT_EQ(r[5]->m_aEncoded[ENC_BLOCK_COMMENT_START].m_nLength, 0);
    EXPECT_EQ(r[0]->m_aEncoded[ENC_BLOCK_COMMENT_START].m_nLength, 27);
    EXPECT_EQ(r[1]->m_aEncoded[ENC_BLOCK_COMMENT_END].m_nLength, 0);
    EXPECT_EQ(Bytes(r[0]->m_aEncoded[ENC_BLOCK_COMMENT_END]), std::string(20, '\x80'));
    EXPECT_EQ(r[0]->m_aEncoded[ENC_CODE_BLOCK_START].m_nLength, 49);
    EXPECT_EQ(r[1]->m_aEncoded[ENC_CODE_BLOCK_START].m_nLength, 49);
    EXPECT_EQ(r[2]->m_aEncoded[ENC_CODE_BLOCK_START].m_nLength, 0);

    // What the code page lacks becomes its default character.
    p = Parse({{3, u"#語"}});
    EXPECT_EQ(Bytes(p->m_apSyntaxRecords[0]->m_aEncoded[ENC_LINE_COMMENT]), "#?");
    EXPECT_EQ(Bytes(p->m_apSyntaxRecords[1]->m_aEncoded[ENC_LINE_COMMENT]), "#\xE8\xAA\x9E");
    // U+8A9E is stored high byte first here, as 8A 9E after the 00 23 of '#'.
    EXPECT_EQ(Bytes(p->m_apSyntaxRecords[3]->m_aEncoded[ENC_LINE_COMMENT]), std::string("\0#\x8A\x9E", 4));
}

TEST_F(SyntaxRecordTest, DefaultRecord)
{
    const struSyntaxRecord& r = g_DefaultSyntaxRecord;
    for (int i = 0; i < MARKER_COUNT; ++i) {
        // Markers up to the last string escape are empty strings and the later ones are null, so a
        // reader of the default record has to allow for null beyond this point.
        if (i <= MARKER_TEXT_DELIMITER1 + 5) {
            ASSERT_NE(r.m_apszMarkers[i], nullptr);
            EXPECT_EQ(r.m_apszMarkers[i][0], 0);
        } else {
            EXPECT_EQ(r.m_apszMarkers[i], nullptr) << i;
        }
    }
    for (const char16_t* psz : {r.m_pszCodeBlockStartTag, r.m_pszCodeBlockEndTag, r.m_pszFileTags,
                                r.m_pszKeywordChars}) {
        ASSERT_NE(psz, nullptr);
        EXPECT_EQ(psz[0], 0);
    }
    EXPECT_EQ(r.m_nTabType, 0);
    EXPECT_EQ(r.m_nTabSize, 4);
    EXPECT_EQ(r.m_nTagType, 0);
    EXPECT_EQ(r.m_nIndentType, 0);
    EXPECT_EQ(r.m_nIndentSize, 4);
    EXPECT_EQ(r.m_bCaseSensitive, 0);
    EXPECT_EQ(r.m_pFileTagMap, nullptr);
    EXPECT_EQ(r.m_pKeywordMap, nullptr);
    EXPECT_EQ(r.m_nEncoding, 0);
    EXPECT_EQ(r.m_nLineContinuationMode, 0);
    for (const auto& e : r.m_aEncoded)
        EXPECT_EQ(e.m_nLength, 0);
}

TEST_F(SyntaxRecordTest, LineBreakTableAndProbe)
{
    // Rows are the encodings, columns the line breaks CR LF, LF and CR. For CR LF the terminator
    // is the LF alone, the unit that ends the line. The lengths are explicit because the wider
    // forms contain zero bytes.
    const std::string terminators[6][3] = {
        {"\n", "\n", "\r"},
        {"\n", "\n", "\r"},
        {std::string("\n\0", 2), std::string("\n\0", 2), std::string("\r\0", 2)},
        {std::string("\0\n", 2), std::string("\0\n", 2), std::string("\0\r", 2)},
        {std::string("\n\0\0\0", 4), std::string("\n\0\0\0", 4), std::string("\r\0\0\0", 4)},
        {std::string("\0\0\0\n", 4), std::string("\0\0\0\n", 4), std::string("\0\0\0\r", 4)},
    };
    const std::u16string texts[3] = {u"\r\n", u"\n", u"\r"};
    // These count the bytes of the UTF-16 text, so CR LF is 4 whatever encoding the row stands
    // for.
    const int textBytes[3] = {4, 2, 2};
    auto check = [&](const struLineBreak& lb, int enc, int le) {
        EXPECT_EQ(std::u16string(lb.m_szLineBreak), texts[le]);
        EXPECT_EQ(lb.m_nLineBreakBytes, textBytes[le]);
        EXPECT_EQ(std::string(lb.m_szTerminator, lb.m_nTerminatorLength), terminators[enc][le]);
    };
    for (int enc = 0; enc < 6; ++enc)
        for (int le = 0; le < 3; ++le) {
            // The trace packs both indexes into one number: 42 means encoding 4 with line break 2.
            SCOPED_TRACE(enc * 10 + le);
            check(g_LineBreakTable[enc][le], enc, le);
        }
    // The probe entries have to equal row 2 of the table, the two-byte form with the low byte
    // first.
    for (int le = 0; le < 3; ++le)
        check(g_LineBreakProbe[le], 2, le);
}

} // namespace
