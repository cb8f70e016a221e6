// Number and date formatting: the regional settings, the standard format table built from them, the
// number formatter every printed value goes through, and dates as day counts.
//
// A regional setting comes from the system settings file's "intl" section when it names it, else from
// the platform's locale (the user's LANG and LC_* settings), else the engine's own default.
#include "data_private.h"

#include "profile/profile.h"

#include <cctype>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <langinfo.h>
#include <locale.h>
#include <optional>
#include <string>
#include <strings.h>
#include <utility>
#include <vector>

namespace {

// Every member starts at the engine's default, so a setting found in neither the settings file nor
// the locale needs no further handling. The i members are numeric choices and the s members are
// text.
struct Intl {
    int iCurrDigits = 2, iCurrency = 0, iDate = 0, iDigits = 2, iLZero = 0, iMeasure = 1, iNegCurr = 0, iTime = 0,
        iTLZero = 0;
    std::string s1159 = "AM", s2359 = "PM", sCountry = "United States", sCurrency = "$", sDecimal = ".",
                sLanguage = "usa", sList = ",", sLongDate = "'dddd', 'MMMM' 'dd', 'yyyy'", sShortDate = "M/d/yy",
                sThousand = ",", sTime = ":", sDate = ",";
    bool parens = false;
};

// Everything derived from the settings, kept together so that it can be dropped in one assignment.
// The read flag covers intl, a non-empty numbers list means that both pattern lists are built, and
// namesLoaded covers names. The weekday rows use only their first seven entries.
struct Tables {
    Intl intl;
    bool read = false;
    std::vector<std::pair<std::string, std::string>> numbers;  // pattern, display form
    std::vector<std::string> dates;
    std::string names[4][12];  // MMM, MMMM, ddd, dddd
    bool namesLoaded = false;
    std::string userFormat;
};
Tables g_fmt;
// Kept outside Tables, so freeing or rereading the formats does not forget that the host has its
// own.
bool g_hostFormats = false;

// The position in this list is part of the format code that StdFormat receives, so inserting or
// reordering entries changes what existing codes print. These 46 entries also fix where the date
// patterns begin, at table index 46.
const char *const kNumberPatterns[46] = {
    "General", "0", "0.0", "0.00", "#,##0", "#,##0.00", "$0", "$0.00", "$#,##0", "$#,##0.00", "0%", "0.0%",
    "0.00%", "%0", "%0.0", "%0.00", "0.0E+00", "0.00E+00", "0.000E+00", "0.0e+00", "0.00e+00", "0.000e+00", "0K",
    "0.00K", "#,##0K", "#,##0.00K", "K0", "K0.00", "K#,##0", "K#,##0.00", "$0K", "$0.00K", "$#,##0K",
    "$#,##0.00K", "0M", "0.00M", "#,##0M", "#,##0.00M", "M0", "M0.00", "M#,##0", "M#,##0.00", "$0M", "$0.00M",
    "$#,##0M", "$#,##0.00M"};

const char *const kEnglish[4][12] = {
    {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"},
    {"January", "February", "March", "April", "May", "June", "July", "August", "September", "October", "November",
     "December"},
    // Weekday lists start on Friday: entry (day count + 2) mod 7, the count being a multiple of 7 on a Sunday.
    {"Fri", "Sat", "Sun", "Mon", "Tue", "Wed", "Thu"},
    {"Friday", "Saturday", "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday"}};

// The platform's locale as the user set it, when it is not the plain C one.
locale_t userLocale() {
    const char *names[] = {"LC_ALL", "LC_NUMERIC", "LANG"};
    bool any = false;
    for (const char *n : names) {
        const char *v = std::getenv(n);
        // The prefix test also rejects names such as C.UTF-8, which would bring nothing beyond the
        // plain C conventions.
        if (v && *v && std::string(v) != "C" && std::string(v) != "POSIX" && std::string(v).rfind("C.", 0) != 0) {
            any = true;
            break;
        }
    }
    if (!any) return locale_t(nullptr);
    return newlocale(LC_ALL_MASK, "", locale_t(nullptr));
}

// The "intl" section, read from the settings file once for all its keys.
std::vector<std::pair<std::string, std::string>> g_intlSection;

// Keys match without regard to case and the first match wins. A key present with an empty value
// still counts as found, which is different from nullopt.
std::optional<std::string> fromFile(const char *key) {
    for (const auto &[name, value] : g_intlSection)
        if (strcasecmp(name.c_str(), key) == 0) return value;
    return std::nullopt;
}

// An empty value in the file is taken as it is, while an empty one from the locale is ignored. So
// an empty sThousand in the file removes the separator, but a locale without one leaves the
// default comma.
void readText(std::string &out, const char *key, const std::optional<std::string> &fromLocale) {
    if (auto v = fromFile(key)) out = *v;
    else if (fromLocale && !fromLocale->empty()) out = *fromLocale;
}
// Text that does not begin with a number gives 0 through atoi, not the default.
void readInt(int &out, const char *key, std::optional<int> fromLocale) {
    if (auto v = fromFile(key)) out = std::atoi(v->c_str());
    else if (fromLocale) out = *fromLocale;
}

// The short date of a locale's "%m/%d/%y" in the settings' own letters.
std::string shortDateOf(const std::string &fmt) {
    std::string out;
    for (size_t i = 0; i < fmt.size(); ++i) {
        if (fmt[i] != '%' || i + 1 >= fmt.size()) {
            out += fmt[i];
            continue;
        }
        char c = fmt[++i];
        if (c == 'm') out += "MM";
        else if (c == 'd' || c == 'e') out += "dd";
        else if (c == 'y') out += "yy";
        else if (c == 'Y') out += "yyyy";
        else if (c == 'b') out += "MMM";
        else if (c == 'B') out += "MMMM";
    }
    return out;
}

// Collects the settings in a local Intl and stores it at the end, but writes the locale's month
// and weekday names straight into g_fmt. It does not rebuild the pattern lists; buildTables has to
// run afterwards for them to follow new settings.
void readIntl() {
    try {
        // An exception while reading leaves an empty section, so formatting carries on with the
        // locale and the defaults.
        g_intlSection = profile::readSection("intl", "win.ini");
    } catch (...) {
        g_intlSection.clear();
    }
    Intl in;
    std::optional<std::string> dec, thou, cur, shortDate;
    std::optional<int> curPos, dateOrder;
    locale_t loc = userLocale();
    if (loc) {
        dec = nl_langinfo_l(RADIXCHAR, loc);
        thou = nl_langinfo_l(THOUSEP, loc);
        std::string c = nl_langinfo_l(CRNCYSTR, loc);
        // The first character of CRNCYSTR tells where the symbol goes: '-' before the number, '+'
        // after it. They become iCurrency 0 (in front, no space) and 3 (behind, with a space). Any
        // other first character leaves both the symbol and its place unset here.
        if (c.size() > 1 && (c[0] == '-' || c[0] == '+')) {
            cur = c.substr(1);
            curPos = c[0] == '-' ? 0 : 3;
        }
        std::string d = nl_langinfo_l(D_FMT, loc);
        size_t pm = d.find("%m"), pd = d.find_first_of("de", d.find('%') == std::string::npos ? 0 : 0);
        // npos is the largest size_t, so min picks whichever of the two spellings is present, and
        // gives npos only when both are absent.
        pd = std::min(d.find("%d"), d.find("%e"));
        size_t py = std::min(d.find("%y"), d.find("%Y"));
        // Order 2 is year first, 1 is day before month and 0 is month before day. For "%d.%m.%Y"
        // the positions are 0, 3 and 6, which gives 1. When a part is missing the order is left to
        // the file or the default.
        if (pm != std::string::npos && pd != std::string::npos && py != std::string::npos)
            dateOrder = py < pm && py < pd ? 2 : pd < pm ? 1 : 0;
        shortDate = shortDateOf(d);
        for (int i = 0; i < 12; ++i) {
            g_fmt.names[0][i] = nl_langinfo_l(nl_item(ABMON_1 + i), loc);
            g_fmt.names[1][i] = nl_langinfo_l(nl_item(MON_1 + i), loc);
        }
        for (int i = 0; i < 7; ++i) {
            int weekday = (i + 5) % 7;  // entry 0 is Friday; the locale's lists start on Sunday
            g_fmt.names[2][i] = nl_langinfo_l(nl_item(ABDAY_1 + weekday), loc);
            g_fmt.names[3][i] = nl_langinfo_l(nl_item(DAY_1 + weekday), loc);
        }
        g_fmt.namesLoaded = true;
        // The locale can go now because every string taken from it has been copied into a
        // std::string.
        freelocale(loc);
    }
    readInt(in.iCurrDigits, "iCurrDigits", std::nullopt);
    readInt(in.iCurrency, "iCurrency", curPos);
    readInt(in.iDate, "iDate", dateOrder);
    readInt(in.iDigits, "iDigits", std::nullopt);
    readInt(in.iLZero, "iLZero", std::nullopt);
    readInt(in.iMeasure, "iMeasure", std::nullopt);
    readInt(in.iNegCurr, "iNegCurr", std::nullopt);
    readInt(in.iTime, "iTime", std::nullopt);
    readInt(in.iTLZero, "iTLZero", std::nullopt);
    readText(in.s1159, "s1159", std::nullopt);
    readText(in.s2359, "s2359", std::nullopt);
    readText(in.sCountry, "sCountry", std::nullopt);
    readText(in.sCurrency, "sCurrency", cur);
    readText(in.sDecimal, "sDecimal", dec);
    readText(in.sLanguage, "sLanguage", std::nullopt);
    readText(in.sList, "sList", std::nullopt);
    readText(in.sLongDate, "sLongDate", std::nullopt);
    readText(in.sShortDate, "sShortDate", shortDate);
    readText(in.sThousand, "sThousand", thou);
    readText(in.sTime, "sTime", std::nullopt);
    readText(in.sDate, "sDate", std::nullopt);
    // Without a decimal mark, 1.5 would print as 15.
    if (in.sDecimal.empty()) in.sDecimal = ".";
    // The platform formats negative numbers with a minus sign; a host that wants parentheses says so
    // with the negative-currency setting.
    in.parens = false;
    g_fmt.intl = in;
    g_fmt.read = true;
}

// Makes the text shown in format lists; formatPattern works from the raw pattern instead. With ','
// as decimal mark, '.' as thousands mark, iCurrency 3 and the symbol "EUR", "$#,##0.00" reads
// "#.##0,00 EUR".
std::string displayForm(const std::string &pattern) {
    if (pattern == "General") return pattern;
    const Intl &in = g_fmt.intl;
    std::string out;
    bool currency = false;
    // Replacing character by character into a new string keeps a '.' written for a thousands mark
    // from being taken for a decimal point afterwards.
    for (char c : pattern) {
        if (c == ',') out += in.sThousand;
        else if (c == '.') out += in.sDecimal;
        else if (c == '$') currency = true;
        else if (c != '&') out += c;
    }
    if (currency) {
        switch (in.iCurrency) {
        case 1: out += in.sCurrency; break;
        case 2: out = in.sCurrency + " " + out; break;
        case 3: out += " " + in.sCurrency; break;
        default: out = in.sCurrency + out; break;
        }
    }
    return out;
}

// Text inside single quotes is copied as it is. An unquoted stretch of up to four characters
// becomes that many copies of its last character, so ", " turns into two spaces, and a longer
// stretch is dropped. A fully unquoted "dddd, MMMM dd, yyyy" therefore yields nothing and falls
// through to the iDate choice below.
std::string longDatePattern() {
    const std::string &src = g_fmt.intl.sLongDate;
    std::string out, stretch;
    bool quoted = false;
    auto flush = [&] {
        if (!stretch.empty() && stretch.size() <= 4) out += std::string(stretch.size(), stretch.back());
        stretch.clear();
    };
    for (char c : src) {
        if (c == '\'') {
            if (!quoted) flush();
            quoted = !quoted;
            continue;
        }
        if (quoted) out += c;
        else stretch += c;
    }
    flush();
    if (out.size() >= 8) return out;
    switch (g_fmt.intl.iDate) {
    case 1: return "dddd, dd. MMMM yyyy";
    case 2: return "dddd, yyyy MMMM dd ";
    default: return "dddd, MMMM dd yyyy";
    }
}

// Needs g_fmt.intl to be filled first. Numbers and dates form one index space, dates following
// numbers: five patterns common to every setting, then four that depend on iDate. An iDate outside
// 0 to 2 adds none.
void buildTables() {
    g_fmt.numbers.clear();
    g_fmt.dates.clear();
    for (const char *p : kNumberPatterns) g_fmt.numbers.emplace_back(p, displayForm(p));
    g_fmt.dates = {"hh:mm AM/PM", "hh:mm:ss AM/PM", "24hh:mm", g_fmt.intl.sShortDate, longDatePattern()};
    switch (g_fmt.intl.iDate) {
    case 0: g_fmt.dates.insert(g_fmt.dates.end(), {"MMM yy", "MMM dd,yy", "MMM dd", "MMM dd yy hh:mm AM/PM"}); break;
    case 1: g_fmt.dates.insert(g_fmt.dates.end(), {"MMM yy", "dd MMM yy", "dd MMM", "dd MMM yy 24hh:mm"}); break;
    case 2: g_fmt.dates.insert(g_fmt.dates.end(), {"yy MMM", "yy MMM dd", "MMM dd", "yy MMM dd 24hh:mm"}); break;
    default: break;
    }
}

// Called by the entry points that need the tables, so a host need not initialise anything. The
// order matters: buildTables uses what readIntl stored, and the English names come last because
// readIntl may already have supplied the locale's.
void ensureTables() {
    if (!g_fmt.read) readIntl();
    if (g_fmt.numbers.empty()) buildTables();
    if (!g_fmt.namesLoaded) {
        for (int k = 0; k < 4; ++k)
            for (int i = 0; i < (k < 2 ? 12 : 7); ++i) g_fmt.names[k][i] = kEnglish[k][i];
        g_fmt.namesLoaded = true;
    }
}

// Digits of a value with d decimals and an optional exponent letter.
std::string digitString(double v, int d, char expLetter, bool thirds) {
    std::string out;
    if (v < 0) {
        out = "-";
        v = -v;
    }
    int e = 0;
    if (expLetter && v != 0.0 && std::isfinite(v)) {
        while (v >= 10.0) v /= 10.0, ++e;
        while (v < 1.0) v *= 10.0, --e;
        if (thirds) {
            // C++ remainders keep the sign of e, hence the paired cases. For 0.05 the value is 5
            // with e = -2, so r is -2 and it becomes 50 with e = -3.
            int r = e % 3;
            if (r == 1 || r == -2) v *= 10.0, e -= 1;
            else if (r == 2 || r == -1) v *= 100.0, e -= 2;
        }
    }
    if (d < 0) d = 0;
    if (d > 15) d = 15;
    double scale = std::pow(10.0, d);
    char buf[400];
    // Below this limit the scaled value fits exactly in a double's 53-bit mantissa. It is rounded
    // as one integer and then split, so a carry reaches the integer part: 9.996 with two decimals
    // becomes 1000 and prints "10.00". Larger and non-finite values go through printf, and the
    // buffer holds even the largest double.
    if (std::isfinite(v) && v * scale < 9.0e15) {
        auto n = hbw::toInt<int64_t>(hbw::roundAway(v * scale));
        int64_t p = int64_t(scale);
        if (d > 0) std::snprintf(buf, sizeof buf, "%lld.%0*lld", (long long)(n / p), d, (long long)(n % p));
        else std::snprintf(buf, sizeof buf, "%lld", (long long)n);
    } else {
        std::snprintf(buf, sizeof buf, "%.*f", d, v);
    }
    out += buf;
    if (expLetter) {
        out += expLetter;
        if (e >= 0) out += '+';
        out += std::to_string(e);
    }
    return out;
}

void parenthesise(std::string &s) {
    auto m = s.find('-');
    if (m == std::string::npos) return;
    s.erase(m, 1);
    s = "(" + s + ")";
}

std::string formatGeneral(double value, bool fixed, int decimals) {
    std::string s;
    if (fixed) {
        s = digitString(value, decimals, 0, false);
    } else {
        // Up to six decimals with trailing zeros removed: 2.5 goes from "2.500000" to "2.5" and 3
        // to "3". The test for a point keeps the stripping away from text without decimals, such
        // as "inf".
        s = digitString(value, 6, 0, false);
        if (s.find('.') != std::string::npos) {
            while (!s.empty() && s.back() == '0') s.pop_back();
            if (!s.empty() && s.back() == '.') s.pop_back();
        }
    }
    auto p = s.find('.');
    // Done after the stripping, which looks for '.' itself.
    if (p != std::string::npos) s.replace(p, 1, g_fmt.intl.sDecimal.substr(0, 1));
    if (g_fmt.intl.parens) parenthesise(s);
    return s;
}

// Takes the raw pattern, since the scan relies on ',' and '.' having their pattern meaning. With
// the default settings, 1234567 under "$#,##0.00K" is scaled to 1234.567, becomes the digits
// "1234.57" and prints "$1,234.57K".
std::string formatPattern(double value, const std::string &pattern, bool fixed, int fixedDecimals, bool thirds) {
    const Intl &in = g_fmt.intl;
    std::string out, tail;
    size_t pos = 0;
    bool currencyEnd = false;
    if (!pattern.empty() && pattern[0] == '$') {
        pos = 1;
        if (in.iCurrency == 0) out += in.sCurrency;
        else if (in.iCurrency == 2) out += in.sCurrency + " ";
        else currencyEnd = true;
    }
    std::string rest = pattern.substr(pos);
    bool grouping = false;
    char expLetter = 0;
    // The letters change the value before any digits are made, so rounding applies to the scaled
    // number: 0.125 under "0%" is rounded as 12.5.
    for (char c : rest) {
        if (c == '%') value *= 100.0;
        else if (c == 'K' || c == 'k') value *= 0.001;
        else if (c == 'M' || c == 'm') value *= 0.000001;
        else if (c == ',') grouping = true;
        else if (c == 'E' || c == 'e') expLetter = c;
    }
    // Whatever stands before the first digit place is literal text in front, such as the K of
    // "K0.00".
    size_t lead = 0;
    while (lead < rest.size() && !(std::isdigit(static_cast<unsigned char>(rest[lead])) || rest[lead] == '#' ||
                                   rest[lead] == ','))
        ++lead;
    out += rest.substr(0, lead);
    int decimals = 0;
    if (fixed) decimals = fixedDecimals;
    else if (auto dot = rest.find('.'); dot != std::string::npos)
        while (dot + 1 + size_t(decimals) < rest.size() && rest[dot + 1 + size_t(decimals)] == '0') ++decimals;
    std::string digits = digitString(value, decimals, expLetter, thirds);
    size_t i = 0;
    if (!digits.empty() && digits[0] == '-') out += '-', i = 1;
    size_t intEnd = i;
    while (intEnd < digits.size() && std::isdigit(static_cast<unsigned char>(digits[intEnd]))) ++intEnd;
    size_t intDigits = intEnd - i;
    for (size_t k = i; k < intEnd; ++k) {
        size_t after = intEnd - k - 1;
        // A separator goes before a digit when the count of integer digits from it to the end is a
        // multiple of three. In "1234567" that holds at the 2 and the 5; the k > i test prevents a
        // leading separator.
        if (grouping && k > i && (after + 1) % 3 == 0 && intDigits > 3) out += in.sThousand;
        out += digits[k];
    }
    if (intEnd < digits.size() && digits[intEnd] == '.' && !expLetter) {
        out += in.sDecimal.substr(0, 1);
        ++intEnd;
    }
    out += digits.substr(intEnd);
    // Text after the last '0' of the pattern follows the number, as the % of "0%". An exponent
    // pattern ends in '0' and so leaves no tail; its exponent is already in digits.
    if (auto last = rest.rfind('0'); last != std::string::npos) tail = rest.substr(last + 1);
    out += tail;
    if (currencyEnd) out += (in.iCurrency == 3 ? " " : "") + in.sCurrency;
    // Comes last so that the currency sign lands inside: -5 under "$0" is "$-5" at this point and
    // leaves as "($5)".
    if (in.parens || in.iNegCurr == 0 || in.iNegCurr == 4) parenthesise(out);
    return out;
}

// The calendar date of a day count (day 0 = 30 December 1899).
void calendar(double date, int &day, int &month, int &year) {
    long julian = hbw::toInt<long>(std::floor(date)) + 2415019L;
    long ja = julian;
    // Dates from 15 October 1582 on are Gregorian. The correction puts back the leap days that
    // calendar skips, so the steps below can use plain Julian years of 365.25 days.
    if (julian > 2299160L) {
        long jalpha = hbw::toInt<long>(std::floor((double(julian - 1867216L) - 0.25) / 36524.25));
        ja = julian + 1 + jalpha - hbw::toInt<long>(std::floor(0.25 * double(jalpha)));
    } else if (julian < 0) {
        // Moves a negative day number up by whole Julian centuries of 36525 days so that the
        // arithmetic runs on positive values; the last line takes the same number of centuries off
        // the year.
        ja = julian + 36525L * (1 - julian / 36525L);
    }
    long jb = ja + 1524;
    long jc = hbw::toInt<long>(std::floor(6680.0 + (double(jb - 2439870L) - 122.1) / 365.25));
    long jd = 365 * jc + hbw::toInt<long>(std::floor(0.25 * double(jc)));
    long je = hbw::toInt<long>(std::floor(double(jb - jd) / 30.6001));
    day = int(jb - jd - hbw::toInt<long>(std::floor(30.6001 * double(je))));
    month = int(je - 1);
    if (month > 12) month -= 12;
    year = int(jc - 4715);
    if (month > 2) --year;
    // There is no year 0: the year before 1 is -1. PackDate undoes this step for negative years.
    if (year <= 0) --year;
    if (julian < 0) year -= int(100 * (1 - julian / 36525L));
}

}  // namespace

extern "C" {

// Refreshes the settings only. Pattern lists already built stay as they were until
// InitInternationalStrings rebuilds them.
int16_t ReadInternationalFormats(void) {
    readIntl();
    return 0;
}

int16_t InitInternationalStrings(void) {
    if (!g_fmt.read) readIntl();
    buildTables();
    return 0;
}

// Only the user's format text survives. The rest is loaded again on the next call that needs it,
// through ensureTables.
int16_t FreeInternationalFormatStrings(void) {
    std::string user = g_fmt.userFormat;
    g_fmt = Tables{};
    g_fmt.userFormat = user;
    return 0;
}

// Rereading fills in names only when a locale is in use. Otherwise names set earlier, perhaps by
// the host, would be lost with the reset, so they are saved and put back. When the locale does
// supply names, those replace the saved ones.
int16_t UpdatesInternationalFormats(void) {
    bool names = g_fmt.namesLoaded;
    std::string kept[4][12];
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < 12; ++i) kept[k][i] = g_fmt.names[k][i];
    FreeInternationalFormatStrings();
    ReadInternationalFormats();
    InitInternationalStrings();
    if (names && !g_fmt.namesLoaded) {
        for (int k = 0; k < 4; ++k)
            for (int i = 0; i < 12; ++i) g_fmt.names[k][i] = kept[k][i];
        g_fmt.namesLoaded = true;
    }
    return 0;
}

// The low bits of format hold the table position plus one, and 0 also means General. With bit 15
// set, the low byte is the position and bits 8 to 11 override the decimals: 0x8305 is "#,##0" with
// three, so 1234.5 prints "1,234.500". Any of the top four bits selects exponents in steps of
// three, which matters only to exponent patterns. The result is 1 in all cases, even for a null
// buffer.
int16_t StdFormat(double value, uint16_t format, char *buffer) {
    if (!buffer) return 1;
    ensureTables();
    bool fixed = (format & 0x8000) != 0;
    int index = fixed ? int(format & 0xFF) - 1 : int(format & 0xFFF) - 1;
    int decimals = (format >> 8) & 0xF;
    bool thirds = (format & 0xF000) != 0;
    if (index < 0) index = 0;
    if (index >= int(g_fmt.numbers.size())) {
        // Beyond the table: the host's own formats, which it writes itself; this text stays empty.
        if (g_hostFormats) {
            buffer[0] = '\0';
            return 1;
        }
        index = 0;
    }
    std::string s = index == 0 ? formatGeneral(value, fixed, decimals)
                               : formatPattern(value, g_fmt.numbers[size_t(index)].first, fixed, decimals, thirds);
    if (s == "00" && value == 0.0) s = "0";
    if (s.size() > HBW_LABELSIZE - 1) {
        // Too many digits for a label: the same value with an exponent.
        char e[64];
        std::snprintf(e, sizeof e, "%.6E", value);
        s = e;
    }
    hbw::copyLabel(buffer, s.c_str());
    return 1;
}

int16_t GetSFTableSize(void) {
    ensureTables();
    return int16_t(g_fmt.numbers.size() + g_fmt.dates.size());
}

// The index counts from 0 here, whereas StdFormat's codes count from 1: entry 0 is "General",
// which StdFormat knows as format 1. Returns 0 and leaves the buffer alone when the index is out
// of range.
int16_t GetSFTableEntry(int16_t index, char *buffer) {
    ensureTables();
    if (!buffer || index < 0) return 0;
    size_t i = size_t(index);
    if (i < g_fmt.numbers.size()) hbw::copyLabel(buffer, g_fmt.numbers[i].second.c_str());
    else if (i - g_fmt.numbers.size() < g_fmt.dates.size())
        hbw::copyLabel(buffer, g_fmt.dates[i - g_fmt.numbers.size()].c_str());
    else return 0;
    return 1;
}

// The three time arguments are ignored, so the result is a whole number of days.
double PackDate(int16_t day, int16_t month, int16_t year, int16_t, int16_t, int16_t) {
    long y = year, m = month, d = day;
    if (y < 0) ++y;
    // January and February count as months 13 and 14 of the previous year, which puts the leap day
    // at the very end of the counted year.
    if (m < 3) {
        m += 12;
        --y;
    }
    long term = 0;
    // The day, month and year are joined into one number to compare with 15 October 1582. On that
    // date c is 15 and term is 2 - 15 + 3 = -10, the ten days the calendar skipped.
    if (d + 100 * m + 10000 * y >= 15821015L) {
        long c = y / 100;
        term = 2 - c + c / 4;
    }
    return double(term + d + hbw::toInt<long>(365.25 * double(y)) + hbw::toInt<long>(30.6001 * double(m + 1)) -
                  694025L);
}

// The index is a table entry as in GetSFTableEntry, so dates start at 46. An index outside the
// dates, a non-finite value or one beyond the limit leaves an empty text, still with result 1.
int16_t FormatDateTime(double date, int16_t index, char *buffer) {
    if (!buffer) return 1;
    buffer[0] = '\0';
    ensureTables();
    long di = long(index) - long(g_fmt.numbers.size());
    if (di < 0 || di >= long(g_fmt.dates.size()) || !std::isfinite(date) || std::fabs(date) > 2.0e7) return 1;
    const std::string &pat = g_fmt.dates[size_t(di)];
    int day, month, year;
    calendar(date, day, month, year);
    // Subtracting the floor keeps the fraction positive for dates before day 0 too: -0.25 leaves
    // 0.75, which is 18 hours.
    double x = (date - std::floor(date)) * 24.0;
    int h = int(x);
    x = (x - h) * 60.0;
    int mi = int(x);
    x = (x - mi) * 60.0;
    int s = int(x);
    // A time meant as a whole second can come out slightly below it in binary, so 59.9999 counts
    // as 60 and carries into the minutes.
    if (x - s > 0.9995) ++s;
    if (s >= 60) s -= 60, ++mi;
    if (mi >= 60) mi -= 60, ++h;
    if (h >= 24) h -= 24;
    bool upperAmPm = pat.find("AM/PM") != std::string::npos, lowerAmPm = pat.find("am/pm") != std::string::npos;
    bool pm = false;
    if (upperAmPm || lowerAmPm) {
        // Noon to midnight is the afternoon; hour 0 is twelve in the morning.
        pm = h >= 12;
        if (h > 12) h -= 12;
        if (h == 0) h = 12;
    }
    // The order of the weekday lists is matched to PackDate's numbering, so the weekday is worked
    // out from the packed date and not from date itself.
    int weekday = hbw::toInt<int>(std::fmod(PackDate(int16_t(day), int16_t(month), int16_t(year), 0, 0, 0) + 2.0, 7.0));
    // fmod keeps the sign of its first argument, so -3 becomes 4 here.
    if (weekday < 0) weekday += 7;
    std::string out;
    char num[32];
    // Reads the pattern in runs of one repeated letter, whose length chooses the form. The markers
    // tested first must come before the switch, or the M of "AM/PM" would be written as a month.
    for (size_t i = 0; i < pat.size();) {
        char c = pat[i];
        size_t run = 1;
        while (i + run < pat.size() && pat[i + run] == c) ++run;
        if (c == 'A' && pat.compare(i, 5, "AM/PM") == 0) {
            out += pm ? "PM" : "AM";
            i += 5;
            continue;
        }
        if (c == 'a' && pat.compare(i, 5, "am/pm") == 0) {
            out += "am/pm";
            i += 5;
            continue;
        }
        // The "24" of "24hh" writes nothing. The hour stays on the 24-hour clock because such a
        // pattern has no AM/PM marker to reduce it.
        if (c == '2' && pat.compare(i, 2, "24") == 0) {
            i += 2;
            continue;
        }
        switch (c) {
        case 'M':
            if (run == 1) out += std::to_string(month);
            else if (run == 2) std::snprintf(num, sizeof num, "%02d", month), out += num;
            else if (run <= 4) out += g_fmt.names[run - 3][month - 1];
            break;
        case 'd':
            if (run == 1) out += std::to_string(day);
            else if (run == 2) std::snprintf(num, sizeof num, "%02d", day), out += num;
            else if (run <= 4) {
                // Names shorter than three characters are padded on the left to three, so "Fr"
                // becomes " Fr".
                std::snprintf(num, sizeof num, "%3s", g_fmt.names[run - 1][weekday].c_str());
                out += g_fmt.names[run - 1][weekday].size() >= 3 ? g_fmt.names[run - 1][weekday] : std::string(num);
            }
            break;
        case 'h':
        case 'm':
        case 's': {
            // A doubled letter writes two digits, so that 6:00 never shows as 6:0.
            int v = c == 'h' ? h : c == 'm' ? mi : s;
            std::snprintf(num, sizeof num, run >= 2 ? "%02d" : "%d", v);
            out += num;
            break;
        }
        case 'y':
            if (run == 2) std::snprintf(num, sizeof num, "%02d", ((year % 100) + 100) % 100), out += num;
            else out += std::to_string(year);
            break;
        default: out.append(run, c); break;
        }
        i += run;
    }
    hbw::copyLabel(buffer, out.c_str());
    return 1;
}

// Each list is read from consecutive ids starting at its own first one, 12 for the month lists and
// 7 for the weekday lists. A missing text stops the loading with result 0, and the names replaced
// up to then stay replaced.
int16_t DatesLoadResources(void *module, int32_t id1, int32_t id2, int32_t id3, int32_t id4) {
    // Loading the settings first matters: a later first read would write the locale's names over
    // the ones set here.
    ensureTables();
    const int32_t first[4] = {id1, id2, id3, id4};
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < (k < 2 ? 12 : 7); ++i) {
            const char *t = LoadResourceText(module, first[k] + i, __FILE__, __LINE__);
            if (!t) return 0;
            g_fmt.names[k][i] = t;
        }
    g_fmt.namesLoaded = true;
    return 1;
}

// Expects 38 pointers in a row: 12 short months, 12 full months, 7 short weekdays and 7 full ones,
// the weekdays starting on Friday. A null entry becomes an empty name.
int16_t DatesSetNames(const char *const *names38) {
    if (!names38) return 0;
    ensureTables();
    int n = 0;
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < (k < 2 ? 12 : 7); ++i) g_fmt.names[k][i] = names38[n] ? names38[n] : "", ++n;
    g_fmt.namesLoaded = true;
    return 1;
}

int16_t FreeDateStrings(void) {
    for (auto &list : g_fmt.names)
        for (auto &n : list) n.clear();
    // The next ensureTables then fills in the English names. The locale's names come back only
    // when the settings are read again.
    g_fmt.namesLoaded = false;
    return 0;
}

// Keeps at most 79 characters and returns the size with the terminator, so null text clears the
// format and returns 1.
int16_t SetUserDefineFmt(const char *text) {
    std::string t = text ? text : "";
    if (t.size() > 79) t.resize(79);
    g_fmt.userFormat = t;
    return int16_t(t.size() + 1);
}

// With a null buffer it only reports the size needed, at most 80 bytes with the terminator; a
// given buffer must be that large.
int16_t GetUserDefineFmt(char *buffer) {
    if (buffer) std::memcpy(buffer, g_fmt.userFormat.c_str(), g_fmt.userFormat.size() + 1);
    return int16_t(g_fmt.userFormat.size() + 1);
}

int16_t HasHostFormatProc(void) { return g_hostFormats ? 1 : 0; }

}  // extern "C"

namespace hbw {
// From here on StdFormat leaves the text empty for formats past the table, where it would
// otherwise fall back to General.
void recordHostFormats() { g_hostFormats = true; }
}  // namespace hbw
