#include "platform/code_page.h"
#include "platform/no_destructor.h"
#include "platform/utf8_sequence.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr char16_t kReplacement = UTF8_REPLACEMENT_CHAR;

// ---------------------------------------------------------------- UTF-8

// Every unit goes to put(unit).
template <class Put>
void DecodeUtf8To(const unsigned char* s, size_t n, Put&& put)
{
    size_t i = 0;
    while (i < n) {
        if (s[i] < 0x80) {
            put(s[i]);
            ++i;
            continue;
        }
        i = DecodeUtf8Sequence(s, i, n, true, put);
    }
}

void DecodeUtf8(const unsigned char* s, size_t n, std::u16string& out)
{
    out.reserve(out.size() + n);
    DecodeUtf8To(s, n, [&out](char16_t c) { out.push_back(c); });
}

// Every byte goes to put(byte).
template <class Put>
void EncodeUtf8To(const char16_t* s, size_t n, Put&& put)
{
    for (size_t i = 0; i < n; ++i) {
        char32_t cp = s[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = kReplacement;  // a lone surrogate
        }
        if (cp < 0x80) {
            put(static_cast<char>(cp));
        } else if (cp < 0x800) {
            put(static_cast<char>(0xC0 | (cp >> 6)));
            put(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            put(static_cast<char>(0xE0 | (cp >> 12)));
            put(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            put(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            put(static_cast<char>(0xF0 | (cp >> 18)));
            put(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            put(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            put(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
}

void EncodeUtf8(const char16_t* s, size_t n, std::string& out)
{
    out.reserve(out.size() + n * 3);
    EncodeUtf8To(s, n, [&out](char c) { out.push_back(c); });
}

// ------------------------------------------------------- code page tables

// One code page's converter. Single-byte pages get a table in both
// directions (built from iconv, or our own for 1252); multi-byte pages
// convert through iconv on each call.
struct CodePageInfo {
    int codePage = 0;
    bool singleByte = false;
    std::string iconvName;
    std::array<char16_t, 256> toWide{};
    // Byte for each UTF-16 unit; 0 means none (U+0000 is handled apart).
    std::vector<unsigned char> fromWide;
    // Characters the page lacks but holds in decomposed form (1258 and 1255
    // write many letters as base + combining mark): up to three bytes, the
    // unused ones 0. Sorted by character.
    std::vector<std::pair<char16_t, std::array<unsigned char, 3>>> decomposed;
    // Sequences of a multi-byte page that iconv's table lacks, with their
    // character; used where iconv reports a fault.
    struct Extra {
        unsigned char bytes[2];
        unsigned char length;
        char16_t ch;
    };
    std::vector<Extra> extras;
};

// What the desktop's tables read where glibc's have nothing: 932's single
// bytes 80, A0 and FD-FF, and 1361's lone initial consonants (84 41-84 5D).
void AddExtras(CodePageInfo& info)
{
    if (info.codePage == 932) {
        const std::pair<unsigned char, char16_t> singles[] = {
            {0x80, 0x0080}, {0xA0, 0xF8F0}, {0xFD, 0xF8F1}, {0xFE, 0xF8F2}, {0xFF, 0xF8F3}};
        for (const auto& [b, ch] : singles)
            info.extras.push_back({{b, 0}, 1, ch});
    } else if (info.codePage == 1361) {
        const char16_t jamo[] = {0x3000, 0x3131, 0x3132, 0x3133, 0x3134, 0x3135, 0x3136, 0x3137,
                                 0x3139, 0x313A, 0x313B, 0x313C, 0x313D, 0x313E, 0x313F, 0x3140,
                                 0x3141, 0,      0x3142, 0x3144, 0x3145, 0x3146, 0x3147, 0x3148,
                                 0x314A, 0x314B, 0x314C, 0x314D, 0x314E};
        for (size_t k = 0; k < sizeof jamo / sizeof jamo[0]; ++k) {
            if (jamo[k] != 0)
                info.extras.push_back({{0x84, static_cast<unsigned char>(0x41 + k)}, 2, jamo[k]});
        }
    }
}

const CodePageInfo::Extra* ExtraAt(const CodePageInfo& info, const char* p, size_t n)
{
    for (const CodePageInfo::Extra& e : info.extras) {
        if (e.length <= n && std::memcmp(e.bytes, p, e.length) == 0)
            return &e;
    }
    return nullptr;
}

const CodePageInfo::Extra* ExtraFor(const CodePageInfo& info, char16_t ch)
{
    for (const CodePageInfo::Extra& e : info.extras) {
        if (e.ch == ch)
            return &e;
    }
    return nullptr;
}

constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

void BuildReverse(CodePageInfo& info)
{
    info.fromWide.assign(0x10000, 0);
    for (int b = 0xFF; b >= 1; --b) {  // the lowest byte wins for duplicates
        const char16_t w = info.toWide[b];
        if (w != kReplacement)
            info.fromWide[w] = static_cast<unsigned char>(b);
    }
}

// The characters the page writes in decomposed form: 1258 writes many
// Vietnamese letters as a letter it has plus a combining mark, 1255 the
// pointed Hebrew letters. Taken from iconv's own encoder, and kept only
// when the bytes read back through the table are the same text.
void AddDecomposedForms(CodePageInfo& info)
{
    iconv_t cd = iconv_open(info.iconvName.c_str(), "UTF-16LE");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return;
    for (char32_t c = 0x80; c < 0x10000; ++c) {
        const auto w = static_cast<char16_t>(c);
        if (info.fromWide[w] != 0 || (c >= 0xD800 && c <= 0xDFFF) || QChar::decompositionTag(c) != QChar::Canonical)
            continue;
        char in[2] = {static_cast<char>(w & 0xFF), static_cast<char>(w >> 8)};
        unsigned char out[8];
        char* ip = in;
        char* op = reinterpret_cast<char*>(out);
        size_t il = sizeof in, ol = sizeof out;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) ||
            iconv(cd, nullptr, nullptr, &op, &ol) == static_cast<size_t>(-1))
            continue;
        const size_t produced = sizeof out - ol;
        if (produced == 0 || produced > 3)
            continue;
        QString back;
        for (size_t k = 0; k < produced; ++k)
            back.append(QChar(info.toWide[out[k]]));
        if (back.normalized(QString::NormalizationForm_D) !=
            QString(QChar(w)).normalized(QString::NormalizationForm_D))
            continue;
        std::array<unsigned char, 3> bytes{};
        std::memcpy(bytes.data(), out, produced);
        info.decomposed.emplace_back(w, bytes);
    }
    iconv_close(cd);
}

// The bytes of one character w (a valid pair is s[i], s[i + 1]) of a
// single-byte page to put(byte); returns the units used. A character the
// page lacks, in any form, gives one '?'.
template <class Put>
size_t EncodeSingleByteChar(const CodePageInfo& info, const char16_t* s, size_t i, size_t n, Put&& put,
                            bool& usedDefault)
{
    const char16_t w = s[i];
    const unsigned char b = info.fromWide[w];
    if (b != 0 || w == 0) {
        put(static_cast<char>(b));
        return 1;
    }
    if (!info.decomposed.empty()) {
        const auto it = std::lower_bound(info.decomposed.begin(), info.decomposed.end(), w,
                                         [](const auto& e, char16_t key) { return e.first < key; });
        if (it != info.decomposed.end() && it->first == w) {
            for (const unsigned char part : it->second) {
                if (part != 0)
                    put(static_cast<char>(part));
            }
            return 1;
        }
    }
    usedDefault = true;
    put('?');
    // A valid pair is one character and gives one '?'.
    if (w >= 0xD800 && w <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF)
        return 2;
    return 1;
}

std::string IconvNameFor(int codePage)
{
    if (codePage >= 1250 && codePage <= 1258)
        return "WINDOWS-" + std::to_string(codePage);
    return "CP" + std::to_string(codePage);
}

// Probes the page through iconv. A page where no single byte is an
// incomplete sequence is single-byte and gets tables; undefined bytes in
// 0x80-0x9F map to the C1 control of the same value, as the desktop's
// tables do, so such bytes survive a round trip. Each byte is followed by
// a flush: 1255 and 1258 hold a letter back until they see whether a
// combining mark follows.
std::unique_ptr<CodePageInfo> ProbeIconvPage(int codePage)
{
    const std::string name = IconvNameFor(codePage);
    iconv_t cd = iconv_open("UTF-16LE", name.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1))
        return nullptr;
    iconv_t back = iconv_open(name.c_str(), "UTF-16LE");
    if (back == reinterpret_cast<iconv_t>(-1)) {
        iconv_close(cd);
        return nullptr;
    }
    iconv_close(back);
    auto info = std::make_unique<CodePageInfo>();
    info->codePage = codePage;
    info->iconvName = name;
    bool single = true;
    for (int b = 0; b < 256; ++b) {
        char in = static_cast<char>(b);
        unsigned char out[16];
        char* ip = &in;
        char* op = reinterpret_cast<char*>(out);
        size_t il = 1, ol = sizeof out;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        size_t r = iconv(cd, &ip, &il, &op, &ol);
        const int err = errno;
        if (r != static_cast<size_t>(-1))
            r = iconv(cd, nullptr, nullptr, &op, &ol);
        const size_t produced = sizeof out - ol;
        if (r == static_cast<size_t>(-1) && err == EINVAL) {
            single = false;  // a lead byte
            break;
        }
        if (r == static_cast<size_t>(-1) && produced == 0)
            info->toWide[b] = (b >= 0x80 && b <= 0x9F) ? static_cast<char16_t>(b) : kReplacement;
        else if (produced == 2)
            info->toWide[b] = static_cast<char16_t>(out[0] | (out[1] << 8));
        else
            info->toWide[b] = kReplacement;  // a byte giving a pair or nothing
    }
    iconv_close(cd);
    info->singleByte = single;
    if (single) {
        BuildReverse(*info);
        AddDecomposedForms(*info);
    }
    return info;
}

std::mutex g_pagesMutex;
// Null entry = unsupported. Never destroyed: a worker may still convert
// while exit() runs the destructors of static objects.
NoDestructor<std::map<int, std::unique_ptr<CodePageInfo>>> g_pagesStorage;
std::map<int, std::unique_ptr<CodePageInfo>>& g_pages = *g_pagesStorage;

// Resolves CP_ACP; returns null for unsupported pages and for UTF-8 (which
// the callers handle first).
const CodePageInfo* GetPageInfo(int codePage)
{
    std::lock_guard<std::mutex> lock(g_pagesMutex);
    auto it = g_pages.find(codePage);
    if (it != g_pages.end())
        return it->second.get();
    std::unique_ptr<CodePageInfo> info;
    if (codePage == 1252) {
        info = std::make_unique<CodePageInfo>();
        info->codePage = 1252;
        info->singleByte = true;
        for (int b = 0; b < 256; ++b)
            info->toWide[b] = (b >= 0x80 && b <= 0x9F) ? kCp1252High[b - 0x80] : static_cast<char16_t>(b);
        BuildReverse(*info);
    } else if (codePage > 0 && codePage < 65000) {
        info = ProbeIconvPage(codePage);
        if (info && !info->singleByte)
            AddExtras(*info);
    }
    const CodePageInfo* result = info.get();
    g_pages.emplace(codePage, std::move(info));
    return result;
}

// Per-thread iconv descriptors for the multi-byte pages (a descriptor
// carries state and must not be shared between threads).
class IconvCache {
public:
    ~IconvCache()
    {
        for (auto& [key, cd] : m_map)
            iconv_close(cd);
    }
    iconv_t Get(const CodePageInfo& info, bool toWide)
    {
        const int key = info.codePage * 2 + (toWide ? 1 : 0);
        auto it = m_map.find(key);
        if (it != m_map.end()) {
            iconv(it->second, nullptr, nullptr, nullptr, nullptr);
            return it->second;
        }
        iconv_t cd = toWide ? iconv_open("UTF-16LE", info.iconvName.c_str())
                            : iconv_open(info.iconvName.c_str(), "UTF-16LE");
        if (cd == reinterpret_cast<iconv_t>(-1))
            return cd;
        m_map.emplace(key, cd);
        return cd;
    }

private:
    std::map<int, iconv_t> m_map;
};

CV_THREAD_LOCAL(IconvCache t_iconv);

// Appends the UTF-16LE bytes iconv wrote to out.
void AppendUnits(const char* p, size_t bytes, std::u16string& out)
{
    for (size_t k = 0; k + 1 < bytes; k += 2)
        out.push_back(static_cast<char16_t>(static_cast<unsigned char>(p[k]) |
                                            (static_cast<unsigned char>(p[k + 1]) << 8)));
}

// Whether the fault iconv reported lies at p (len bytes of input, len > 0):
// converted alone from the initial state, p gives no output and an error,
// EILSEQ or, with cutIsFault (the window holds a whole character), EINVAL.
// Leaves cd reset.
bool FaultAt(iconv_t cd, const char* p, size_t len, bool cutIsFault)
{
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char in[8];
    len = std::min(len, sizeof in);
    std::memcpy(in, p, len);
    char out[32];
    char* ip = in;
    char* op = out;
    size_t il = len, ol = sizeof out;
    const size_t r = iconv(cd, &ip, &il, &op, &ol);
    const int err = errno;
    if (r != static_cast<size_t>(-1))
        iconv(cd, nullptr, nullptr, &op, &ol);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    return op == out && r == static_cast<size_t>(-1) && (err == EILSEQ || (cutIsFault && err == EINVAL));
}

bool DecodePage(const CodePageInfo& info, const unsigned char* s, size_t n, std::u16string& out)
{
    if (info.singleByte) {
        out.reserve(out.size() + n);
        for (size_t i = 0; i < n; ++i)
            out.push_back(info.toWide[s[i]]);
        return true;
    }
    iconv_t cd = t_iconv.Get(info, true);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    std::array<char, 4096> buf;
    const char* const end = reinterpret_cast<const char*>(s) + n;
    const char* lastFault = nullptr;
    char* ip = reinterpret_cast<char*>(const_cast<unsigned char*>(s));
    size_t il = n;
    while (il > 0) {
        char* op = buf.data();
        size_t ol = buf.size();
        const size_t r = iconv(cd, &ip, &il, &op, &ol);
        const int err = errno;
        AppendUnits(buf.data(), buf.size() - ol, out);
        if (r != static_cast<size_t>(-1))
            break;
        if (err == E2BIG)
            continue;
        // Invalid or cut input. What the converter held back goes first.
        op = buf.data();
        ol = buf.size();
        iconv(cd, nullptr, nullptr, &op, &ol);
        AppendUnits(buf.data(), buf.size() - ol, out);
        // Some converters consume a bad sequence before they report it
        // (CP949 with A2 E8): go on from where the input pointer is, and
        // step one byte only when the fault lies there (a cut sequence
        // always does; so does a fault again where the last one was), so a
        // valid byte after a fault is never lost.
        const bool here = il > 0 && (err == EINVAL || ip == lastFault ||
                                     FaultAt(cd, ip, static_cast<size_t>(end - ip), false));
        const CodePageInfo::Extra* extra = here ? ExtraAt(info, ip, il) : nullptr;
        if (extra) {
            out.push_back(extra->ch);
            ip += extra->length;
            il -= extra->length;
        } else {
            out.push_back(kReplacement);
            if (here) {
                ++ip;
                --il;
            }
        }
        lastFault = ip;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    char* op = buf.data();
    size_t ol = buf.size();
    iconv(cd, nullptr, nullptr, &op, &ol);
    AppendUnits(buf.data(), buf.size() - ol, out);
    return true;
}

bool EncodePage(const CodePageInfo& info, const char16_t* s, size_t n, std::string& out, bool& usedDefault)
{
    if (info.singleByte) {
        out.reserve(out.size() + n);
        for (size_t i = 0; i < n;)
            i += EncodeSingleByteChar(info, s, i, n, [&out](char c) { out.push_back(c); }, usedDefault);
        return true;
    }
    iconv_t cd = t_iconv.Get(info, false);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    std::vector<unsigned char> in(n * 2);
    for (size_t i = 0; i < n; ++i) {
        in[2 * i] = static_cast<unsigned char>(s[i] & 0xFF);
        in[2 * i + 1] = static_cast<unsigned char>(s[i] >> 8);
    }
    std::array<char, 4096> buf;
    char* const begin = reinterpret_cast<char*>(in.data());
    size_t lastFault = SIZE_MAX;
    char* ip = begin;
    size_t il = in.size();
    while (il > 0) {
        char* op = buf.data();
        size_t ol = buf.size();
        const size_t r = iconv(cd, &ip, &il, &op, &ol);
        const int err = errno;
        out.append(buf.data(), buf.size() - ol);
        if (r != static_cast<size_t>(-1))
            break;
        if (err == E2BIG)
            continue;
        // A character the page lacks, or a lone surrogate: one '?' after
        // what the converter held back.
        op = buf.data();
        ol = buf.size();
        iconv(cd, nullptr, nullptr, &op, &ol);
        out.append(buf.data(), buf.size() - ol);
        // Go on from the input pointer at a whole unit, past the fault
        // unless the converter consumed it already; a fault again where the
        // last one was steps on too.
        size_t pos = static_cast<size_t>(ip - begin + 1) / 2;
        if (pos >= n) {
            out.push_back('?');
            usedDefault = true;
            break;
        }
        const size_t units =
            s[pos] >= 0xD800 && s[pos] <= 0xDBFF && pos + 1 < n && s[pos + 1] >= 0xDC00 && s[pos + 1] <= 0xDFFF ? 2 : 1;
        const bool here = err == EINVAL || pos == lastFault || FaultAt(cd, begin + 2 * pos, 2 * units, true);
        const CodePageInfo::Extra* extra = here && units == 1 ? ExtraFor(info, s[pos]) : nullptr;
        if (extra) {
            out.append(reinterpret_cast<const char*>(extra->bytes), extra->length);
        } else {
            out.push_back('?');
            usedDefault = true;
        }
        if (here)
            pos += units;
        lastFault = pos;
        ip = begin + 2 * pos;
        il = in.size() - 2 * pos;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    // Flush what the converter holds back and any shift state.
    char* op = buf.data();
    size_t ol = buf.size();
    iconv(cd, nullptr, nullptr, &op, &ol);
    out.append(buf.data(), buf.size() - ol);
    return true;
}

// ------------------------------------------------------- ANSI code page

int CodePageForLocale(const char* locale)
{
    if (!locale || !*locale)
        return 1252;
    std::string loc(locale);
    std::string lang = loc.substr(0, loc.find_first_of("_.@"));
    std::string territory;
    const size_t us = loc.find('_');
    if (us != std::string::npos)
        territory = loc.substr(us + 1, loc.find_first_of(".@", us + 1) - us - 1);
    const bool latinScript = loc.find("@latin") != std::string::npos;
    if (lang == "zh")
        return (territory == "TW" || territory == "HK" || territory == "MO") ? 950 : 936;
    if (lang == "ja")
        return 932;
    if (lang == "ko")
        return 949;
    if (lang == "ru" || lang == "uk" || lang == "bg" || lang == "be" || lang == "mk")
        return 1251;
    if (lang == "sr")
        return latinScript ? 1250 : 1251;
    if (lang == "pl" || lang == "cs" || lang == "hu" || lang == "sk" || lang == "sl" || lang == "hr" ||
        lang == "ro" || lang == "sq" || lang == "bs")
        return 1250;
    if (lang == "el")
        return 1253;
    if (lang == "tr" || lang == "az")
        return 1254;
    if (lang == "he" || lang == "yi")
        return 1255;
    if (lang == "ar" || lang == "fa" || lang == "ur")
        return 1256;
    if (lang == "lt" || lang == "lv" || lang == "et")
        return 1257;
    if (lang == "vi")
        return 1258;
    if (lang == "th")
        return 874;
    return 1252;
}

int ComputeAnsiCodePage()
{
    if (const char* env = std::getenv("CORVANTIS_ANSI_CODEPAGE"); env && *env) {
        char* end = nullptr;
        errno = 0;
        const long v = std::strtol(env, &end, 10);
        if (errno == 0 && end && *end == '\0' && v > 0 && v < 100000 && IsCodePageSupported(static_cast<int>(v)))
            return static_cast<int>(v);
    }
    // The usual precedence of the character-type category.
    for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* v = std::getenv(var);
        if (v && *v)
            return CodePageForLocale(v);
    }
    return 1252;
}

std::atomic<int> g_ansiCodePage{0};

bool ComputeUtf8Locale()
{
    if (const char* env = std::getenv("CORVANTIS_ANSI_CODEPAGE"); env && *env)
        return false;
    for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* v = std::getenv(var);
        if (!v || !*v)
            continue;
        std::string charset(v);
        const size_t dot = charset.find('.');
        if (dot == std::string::npos)
            return false;
        charset = charset.substr(dot + 1, charset.find('@', dot) - dot - 1);
        for (char& c : charset)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return charset == "utf-8" || charset == "utf8";
    }
    return false;
}

// 0 unknown, 1 no, 2 yes.
std::atomic<int> g_nUtf8Locale{0};

int Resolve(int codePage)
{
    return codePage == CP_ACP ? GetAnsiCodePage() : codePage;
}

// The lead-byte ranges of the double-byte pages.
struct LeadByteTable {
    std::array<bool, 256> lead{};
    constexpr LeadByteTable(int lo1, int hi1, int lo2, int hi2)
    {
        for (int b = lo1; b <= hi1; ++b)
            lead[b] = true;
        for (int b = lo2; b <= hi2; ++b)
            lead[b] = true;
    }
};
constexpr LeadByteTable kLead932(0x81, 0x9F, 0xE0, 0xFC);
constexpr LeadByteTable kLead81FE(0x81, 0xFE, 0x81, 0xFE);  // 936, 949, 950

bool ConvertToWide(int codePage, const char* src, size_t n, std::u16string& out)
{
    codePage = Resolve(codePage);
    if (codePage == CP_UTF8) {
        DecodeUtf8(reinterpret_cast<const unsigned char*>(src), n, out);
        return true;
    }
    const CodePageInfo* info = GetPageInfo(codePage);
    return info && DecodePage(*info, reinterpret_cast<const unsigned char*>(src), n, out);
}

bool ConvertToMultiByte(int codePage, const char16_t* src, size_t n, std::string& out, bool& usedDefault)
{
    codePage = Resolve(codePage);
    usedDefault = false;
    if (codePage == CP_UTF8) {
        EncodeUtf8(src, n, out);
        return true;
    }
    const CodePageInfo* info = GetPageInfo(codePage);
    return info && EncodePage(*info, src, n, out, usedDefault);
}

}  // namespace

int GetAnsiCodePage()
{
    int cp = g_ansiCodePage.load(std::memory_order_acquire);
    if (cp == 0) {
        cp = ComputeAnsiCodePage();
        g_ansiCodePage.store(cp, std::memory_order_release);
    }
    return cp;
}

void ResetAnsiCodePageForTests()
{
    g_ansiCodePage.store(0);
    g_nUtf8Locale.store(0);
}

bool IsUtf8Locale()
{
    int n = g_nUtf8Locale.load(std::memory_order_acquire);
    if (n == 0) {
        n = ComputeUtf8Locale() ? 2 : 1;
        g_nUtf8Locale.store(n, std::memory_order_release);
    }
    return n == 2;
}

bool IsWellFormedUtf8(const unsigned char* p, size_t n, bool bCutAllowed)
{
    for (size_t i = 0; i < n;) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        const size_t nLength = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
        const size_t j = DecodeUtf8Sequence(p, i, n, !bCutAllowed, [](char16_t) {});
        if (j == i)
            return true;  // a character cut by the end
        // Anything shorter than the lead byte announces is ill-formed.
        if (nLength == 0 || j - i != nLength)
            return false;
        i = j;
    }
    return true;
}

bool IsSingleByteCodePage(int codePage)
{
    codePage = Resolve(codePage);
    if (codePage == CP_UTF8)
        return false;
    const CodePageInfo* info = GetPageInfo(codePage);
    return info && info->singleByte;
}

bool IsCodePageSupported(int codePage)
{
    if (codePage == CP_ACP || codePage == CP_UTF8)
        return true;
    return GetPageInfo(codePage) != nullptr;
}

namespace {

// Writes units into a caller's buffer while they fit and counts them all;
// with no buffer it only counts.
struct WideSink {
    char16_t* dst;
    size_t cap;
    size_t n = 0;
    void operator()(char16_t c)
    {
        if (n < cap)
            dst[n] = c;
        ++n;
    }
};

struct ByteSink {
    char* dst;
    size_t cap;
    size_t n = 0;
    void operator()(char c)
    {
        if (n < cap)
            dst[n] = c;
        ++n;
    }
};

// The converters' result for a direct conversion: the count, or 0 when it
// does not fit the buffer or an int.
int DirectResult(size_t need, int dstCap)
{
    if (need > static_cast<size_t>(INT32_MAX))
        return 0;
    if (dstCap > 0 && need > static_cast<size_t>(dstCap))
        return 0;
    return static_cast<int>(need);
}

// UTF-8 and the single-byte pages convert straight into the caller's
// buffer: the editor reads every row through here and must not allocate.
// Null when the page needs iconv.
const CodePageInfo* DirectPage(int codePage, bool& utf8)
{
    utf8 = codePage == CP_UTF8;
    if (utf8)
        return nullptr;
    const CodePageInfo* info = GetPageInfo(codePage);
    return info && info->singleByte ? info : nullptr;
}

} // namespace

int CvMultiByteToWideChar(int codePage, const char* src, int srcLen, char16_t* dst, int dstCap)
{
    if (!src || srcLen == 0 || srcLen < -1 || dstCap < 0 || (dstCap > 0 && !dst))
        return 0;
    const size_t n = srcLen == -1 ? std::strlen(src) + 1 : static_cast<size_t>(srcLen);
    codePage = Resolve(codePage);
    bool utf8 = false;
    const CodePageInfo* direct = DirectPage(codePage, utf8);
    if (utf8 || direct) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(src);
        auto convert = [&](WideSink& sink) {
            if (utf8) {
                DecodeUtf8To(bytes, n, sink);
            } else {
                for (size_t i = 0; i < n; ++i)
                    sink(direct->toWide[bytes[i]]);
            }
            return sink.n;
        };
        // A byte never gives more than one unit; a buffer that might be too
        // small is measured first, so nothing is written when it is.
        WideSink counter{nullptr, 0};
        if (dstCap == 0 || n > static_cast<size_t>(dstCap)) {
            const int need = DirectResult(convert(counter), dstCap);
            if (need == 0 || dstCap == 0)
                return need;
        }
        WideSink sink{dst, static_cast<size_t>(dstCap)};
        return DirectResult(convert(sink), dstCap);
    }
    std::u16string out;
    if (!ConvertToWide(codePage, src, n, out))
        return 0;
    if (out.size() > static_cast<size_t>(INT32_MAX))
        return 0;
    const int need = static_cast<int>(out.size());
    if (dstCap == 0)
        return need;
    if (need > dstCap)
        return 0;
    std::memcpy(dst, out.data(), out.size() * sizeof(char16_t));
    return need;
}

int CvWideCharToMultiByte(int codePage, const char16_t* src, int srcLen, char* dst, int dstCap,
                          bool* usedDefaultChar)
{
    if (usedDefaultChar)
        *usedDefaultChar = false;
    if (!src || srcLen == 0 || srcLen < -1 || dstCap < 0 || (dstCap > 0 && !dst))
        return 0;
    size_t n;
    if (srcLen == -1) {
        n = 0;
        while (src[n])
            ++n;
        ++n;
    } else {
        n = static_cast<size_t>(srcLen);
    }
    codePage = Resolve(codePage);
    bool utf8 = false;
    const CodePageInfo* direct = DirectPage(codePage, utf8);
    if (utf8 || direct) {
        bool usedDefault = false;
        auto convert = [&](ByteSink& sink) {
            if (utf8) {
                EncodeUtf8To(src, n, sink);
            } else {
                for (size_t i = 0; i < n;)
                    i += EncodeSingleByteChar(*direct, src, i, n, sink, usedDefault);
            }
            if (usedDefaultChar)
                *usedDefaultChar = usedDefault;
            return sink.n;
        };
        // A unit never gives more than three bytes; a buffer that might be
        // too small is measured first, so nothing is written when it is.
        ByteSink counter{nullptr, 0};
        if (dstCap == 0 || n > static_cast<size_t>(dstCap) / 3) {
            const int need = DirectResult(convert(counter), dstCap);
            if (need == 0 || dstCap == 0)
                return need;
        }
        ByteSink sink{dst, static_cast<size_t>(dstCap)};
        return DirectResult(convert(sink), dstCap);
    }
    std::string out;
    bool usedDefault = false;
    if (!ConvertToMultiByte(codePage, src, n, out, usedDefault))
        return 0;
    if (out.size() > static_cast<size_t>(INT32_MAX))
        return 0;
    const int need = static_cast<int>(out.size());
    if (usedDefaultChar)
        *usedDefaultChar = usedDefault;
    if (dstCap == 0)
        return need;
    if (need > dstCap)
        return 0;
    std::memcpy(dst, out.data(), out.size());
    return need;
}

QString AnsiToWide(const char* s, qsizetype n, int codePage)
{
    if (!s)
        return {};
    const size_t len = n < 0 ? std::strlen(s) : static_cast<size_t>(n);
    std::u16string out;
    if (len == 0 || !ConvertToWide(codePage, s, len, out))
        return {};
    // Not QString::fromUtf16, which drops a leading U+FEFF as a byte-order
    // mark: the callers' text starts where they say.
    return QString(reinterpret_cast<const QChar*>(out.data()), static_cast<qsizetype>(out.size()));
}

QByteArray WideToAnsi(QStringView s, int codePage)
{
    std::string out;
    bool usedDefault = false;
    if (s.isEmpty() || !ConvertToMultiByte(codePage, reinterpret_cast<const char16_t*>(s.utf16()),
                                           static_cast<size_t>(s.size()), out, usedDefault))
        return {};
    return QByteArray(out.data(), static_cast<qsizetype>(out.size()));
}

QString Utf8ToWide(const char* s, qsizetype n)
{
    return AnsiToWide(s, n, CP_UTF8);
}

QByteArray WideToUtf8(QStringView s)
{
    return WideToAnsi(s, CP_UTF8);
}

bool IsDBCSLeadByte(int codePage, unsigned char b)
{
    switch (Resolve(codePage)) {
    case 932:
        return kLead932.lead[b];
    case 936:
    case 949:
    case 950:
        return kLead81FE.lead[b];
    default:
        return false;
    }
}
