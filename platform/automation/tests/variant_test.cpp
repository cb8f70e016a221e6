// Conversions of the automation value: rounding, overflow, mismatch, Null, number and date texts.
#include "automation/variant.h"

#include "automation/error.h"

#include "error_of.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <functional>

using namespace automation;
using automation::testing::ErrorOf;

namespace {

} // namespace

TEST(Variant, IntegerConversionsRoundHalvesToEvenAndCheckRange) {
    struct Case {
        Variant in;
        int32_t toLong;    // expected CLng, or 0 with errLong
        int32_t errLong;
        int32_t errInt;    // expected error of CInt (0 = same value as CLng)
    };
    const Case cases[] = {
        {Variant(2.5), 2, 0, 0},
        {Variant(3.5), 4, 0, 0},
        {Variant(-2.5), -2, 0, 0},
        {Variant(4.5), 4, 0, 0},
        {Variant(0.5), 0, 0, 0},
        {Variant(1.5000001), 2, 0, 0},
        {Variant("  42 "), 42, 0, 0},
        {Variant("2.5"), 2, 0, 0},
        {Variant("00123"), 123, 0, 0},
        {Variant("&HFFFF"), -1, 0, 0},
        {Variant("1E3"), 1000, 0, 0},
        {Variant(true), -1, 0, 0},
        {Variant(), 0, 0, 0},
        {Variant(32767.5), 32768, 0, kOverflow},
        {Variant(40000), 40000, 0, kOverflow},
        {Variant(-32768), -32768, 0, 0},
        {Variant(2147483647.4), 2147483647, 0, kOverflow},
        {Variant(2147483647.5), 0, kOverflow, kOverflow},
        {Variant("99999999999"), 0, kOverflow, kOverflow},
        {Variant("1e400"), 0, kOverflow, kOverflow},
        {Variant("-1e400"), 0, kOverflow, kOverflow},
        {Variant("1e-400"), 0, 0, 0},
        {Variant("0." + std::string(400, '0') + "1"), 0, 0, 0},
        {Variant("1" + std::string(400, '0')), 0, kOverflow, kOverflow},
        {Variant("0.0001e-400"), 0, 0, 0},
        {Variant("0.0001e+99999999999999999999"), 0, kOverflow, kOverflow},
        {Variant("TRUE"), 0, kTypeMismatch, kTypeMismatch},
        {Variant("12abc"), 0, kTypeMismatch, kTypeMismatch},
        {Variant(""), 0, kTypeMismatch, kTypeMismatch},
        {Variant::Null(), 0, kInvalidUseOfNull, kInvalidUseOfNull},
        {Variant(std::vector<Variant>{}), 0, kTypeMismatch, kTypeMismatch},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in.TypeName() + " " + (c.in.IsText() ? c.in.ToString() : ""));
        EXPECT_EQ(ErrorOf([&] { (void)c.in.ToInt32(); }), c.errLong);
        if (!c.errLong) {
            EXPECT_EQ(c.in.ToInt32(), c.toLong);
        }
        EXPECT_EQ(ErrorOf([&] { (void)c.in.ToInt16(); }), c.errInt ? c.errInt : c.errLong);
        if (!c.errInt && !c.errLong) {
            EXPECT_EQ(c.in.ToInt16(), c.toLong);
        }
    }
}

TEST(Variant, TextAndBooleanConversions) {
    EXPECT_EQ(Variant(int16_t{-5}).ToString(), "-5");
    EXPECT_EQ(Variant(0.1).ToString(), "0.1");
    EXPECT_EQ(Variant(4.0).ToString(), "4");
    EXPECT_EQ(Variant(1e20).ToString(), "1E+20");
    EXPECT_EQ(Variant(123456789012345.0).ToString(), "123456789012345");
    EXPECT_EQ(Variant(true).ToString(), "True");
    EXPECT_EQ(Variant(false).ToString(), "False");
    EXPECT_EQ(Variant().ToString(), "");
    EXPECT_EQ(ErrorOf([] { (void)Variant::Null().ToString(); }), kInvalidUseOfNull);

    EXPECT_TRUE(Variant(" true ").ToBool());
    EXPECT_FALSE(Variant("FALSE").ToBool());
    EXPECT_TRUE(Variant("-1").ToBool());
    EXPECT_FALSE(Variant(0.0).ToBool());
    EXPECT_EQ(ErrorOf([] { (void)Variant("yes").ToBool(); }), kTypeMismatch);
    EXPECT_EQ(ErrorOf([] { (void)Variant::Null().ToBool(); }), kInvalidUseOfNull);
}

TEST(Variant, NumericTextRecognition) {
    for (const char* yes : {"0", " 42 ", "-4.5", "+.5", "1e5", "2D3", "&h1F", "&O17", "007"})
        EXPECT_TRUE(IsNumericText(yes)) << yes;
    for (const char* no : {"", " ", "TRUE", "1.2.3", "e5", "1e", "&H", "&HXYZ", "4 5", "--1", "."})
        EXPECT_FALSE(IsNumericText(no)) << no;
    EXPECT_TRUE(IsNumeric(Variant()));
    EXPECT_FALSE(IsNumeric(Variant::Null()));
}

TEST(Variant, DateSerialsStartOn30December1899) {
    EXPECT_EQ(DateSerial(1899, 12, 30), 0.0);
    EXPECT_EQ(DateSerial(1900, 1, 1), 2.0);
    EXPECT_EQ(DateSerial(2000, 2, 29), 36585.0);
    EXPECT_EQ(DateSerial(2000, 14, 1), DateSerial(2001, 2, 1));
    const CivilTime t = DecodeDate(36585.75);
    EXPECT_EQ((std::array{t.year, t.month, t.day, t.hour, t.minute}), (std::array{2000, 2, 29, 18, 0}));
    EXPECT_EQ(Variant::Date(36585.75).ToString(), "2/29/2000 6:00:00 PM");
    EXPECT_EQ(Variant::Date(0.5).ToString(), "12:00:00 PM");
    // Before 30 December 1899 the whole part is the day and the time runs forward from its midnight: a
    // time that rounds up to a whole day is midnight of the next day, as it is after.
    const struct {
        double serial;
        std::array<int, 5> decoded;
    } early[] = {
        {-1.25, {1899, 12, 29, 6, 0}},        {-1.9999999, {1899, 12, 30, 0, 0}},
        {-2.9999999, {1899, 12, 29, 0, 0}},   {-0.9999999, {1899, 12, 31, 0, 0}},
        {-36522.5 - 60.0 / 86400, {1800, 1, 1, 12, 1}}, {1.9999999, {1900, 1, 1, 0, 0}},
    };
    for (const auto& e : early) {
        const CivilTime d = DecodeDate(e.serial);
        EXPECT_EQ((std::array{d.year, d.month, d.day, d.hour, d.minute}), e.decoded) << e.serial;
    }
    EXPECT_EQ(Variant("2000-02-29 18:00").ToDate(), 36585.75);
    EXPECT_EQ(ErrorOf([] { (void)Variant("someday").ToDate(); }), kTypeMismatch);
}

// A date holds 1 January 100 to 31 December 9999; anything else (and what is no number at all) is refused
// as an overflow when it is taken as a date, and shown as the number it is, never as some other day.
TEST(Variant, DatesLieBetweenTheYears100And9999) {
    EXPECT_EQ(Variant(DateSerial(100, 1, 1)).ToDate(), kFirstDate);
    EXPECT_EQ(Variant::Date(kEndOfDates - 1.0 / 86400).ToString(), "12/31/9999 11:59:59 PM");
    EXPECT_EQ(Variant("9999-12-31").ToDate(), kEndOfDates - 1);
    // Every time of the first day is a date, 23:59:59 of the last day is the last: a serial that rounds to
    // a second before or after them is none.
    for (const double first : {kFirstDate, kFirstDate - 0.5, kFirstDate - 86399.4 / 86400, kFirstDate + 0.5}) {
        EXPECT_TRUE(IsDate(first)) << first;
        EXPECT_EQ(DecodeDate(first).year, 100) << first;
    }
    EXPECT_EQ(Variant::Date(kFirstDate - 0.5).ToString(), "1/1/100 12:00:00 PM");
    EXPECT_EQ(Variant::Date(kFirstDate - 86399.0 / 86400).ToString(), "1/1/100 11:59:59 PM");
    EXPECT_TRUE(IsDate(kEndOfDates - 1.4 / 86400));
    const Variant outside[] = {Variant(kEndOfDates),  Variant(kFirstDate - 1), Variant(kFirstDate - 1.5),
                               Variant(kEndOfDates - 0.4 / 86400), Variant(2958465.999999), Variant(1e15),
                               Variant(-1e300),       Variant::Date(1e300),       Variant(std::nan("")),
                               Variant(-HUGE_VAL),    Variant("0099-12-31"),      Variant("1e300")};
    for (const Variant& v : outside) {
        EXPECT_EQ(ErrorOf([&] { (void)v.ToDate(); }), kOverflow) << (&v - outside);
        if (!v.IsText()) {
            EXPECT_FALSE(IsDate(v.ToDouble()));
        }
    }
    EXPECT_EQ(Variant::Date(1e300).ToString(), "1E+300");
    const CivilTime none = DecodeDate(std::nan(""));
    EXPECT_EQ((std::array{none.year, none.month, none.day}), (std::array{1899, 12, 30}));
}

// A client's date text is read and shown back as it was written, on both sides of 30 December 1899:
// before it the serial counts the days backwards and the time of day forwards (29 December 1899 6:00 is
// -1.25), whichever way the value is made, read, shown or decoded.
TEST(Variant, DateTextsWithATimeBeforeThe30December1899ReadBackAsWritten) {
    const struct {
        const char* text;
        std::array<int, 6> fields;
    } texts[] = {
        {"1/1/100 12:00:00 PM", {100, 1, 1, 12, 0, 0}},       {"1/1/100 12:00:01 AM", {100, 1, 1, 0, 0, 1}},
        {"1/1/100 11:59:59 PM", {100, 1, 1, 23, 59, 59}},     {"2/29/400 6:30:00 AM", {400, 2, 29, 6, 30, 0}},
        {"10/4/1582 11:00:00 PM", {1582, 10, 4, 23, 0, 0}},  {"7/4/1776 2:30:15 PM", {1776, 7, 4, 14, 30, 15}},
        {"1/1/1800 12:01:00 PM", {1800, 1, 1, 12, 1, 0}},     {"12/28/1899 12:00:00 PM", {1899, 12, 28, 12, 0, 0}},
        {"12/29/1899 6:00:00 AM", {1899, 12, 29, 6, 0, 0}},   {"12/29/1899 11:59:59 PM", {1899, 12, 29, 23, 59, 59}},
        {"12/31/1899 6:00:00 AM", {1899, 12, 31, 6, 0, 0}},   {"12/31/9999 11:59:59 PM", {9999, 12, 31, 23, 59, 59}},
    };
    for (const auto& t : texts) {
        SCOPED_TRACE(t.text);
        const double serial = Variant(t.text).ToDate();
        const auto [y, mo, d, h, mi, se] = t.fields;
        const double day = DateSerial(y, mo, d), time = TimeSerial(h, mi, se);
        EXPECT_NEAR(serial, day < 0 ? day - time : day + time, 1e-9) << "the time of day runs away from day 0";
        EXPECT_EQ(serial, EncodeDate(y, mo, d, h, mi, se));
        const CivilTime c = DecodeDate(serial);
        EXPECT_EQ((std::array{c.year, c.month, c.day, c.hour, c.minute, c.second}), t.fields);
        EXPECT_TRUE(IsDate(serial));
        EXPECT_EQ(FormatDate(serial), t.text);
        EXPECT_EQ(Variant::Date(serial).ToString(), t.text);
        EXPECT_EQ(Variant(FormatDate(serial)).ToDate(), serial);
        char iso[32];
        std::snprintf(iso, sizeof iso, "%04d-%02d-%02d %02d:%02d:%02d", y, mo, d, h, mi, se);
        EXPECT_EQ(Variant(iso).ToDate(), serial) << iso;
    }
    EXPECT_EQ(Variant("12/29/1899 6:00:00 AM").ToDate(), -1.25);
    // Day 0 is shown by its time alone, whichever side of 0 its serial lies.
    EXPECT_EQ(Variant("12/30/1899 6:00:00 AM").ToDate(), 0.25);
    EXPECT_EQ(FormatDate(-0.25), "6:00:00 AM");
}

static std::string Repeat(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

// A date text names a day of the calendar or is refused, saying why; nothing rolls over into the next
// month. A refused conversion names the value and what it takes.
TEST(Variant, DateTextsNameADayOfTheCalendarAndRefusalsSayWhy) {
    EXPECT_EQ(Variant("2032-02-29").ToDate(), DateSerial(2032, 2, 29));
    EXPECT_EQ(Variant("6/1/2031 6:30 PM").ToDate(), DateSerial(2031, 6, 1) + TimeSerial(18, 30, 0));
    EXPECT_EQ(Variant("6/1/2031 12:00:00 AM").ToDate(), DateSerial(2031, 6, 1));
    EXPECT_EQ(Variant::Date(DateSerial(2031, 6, 1) + TimeSerial(12, 5, 0)).ToString(), "6/1/2031 12:05:00 PM");
    EXPECT_EQ(Variant(Variant::Date(DateSerial(2031, 6, 1) + TimeSerial(12, 5, 0)).ToString()).ToDate(),
              DateSerial(2031, 6, 1) + TimeSerial(12, 5, 0));
    const struct {
        Variant value;
        int32_t number;
        std::string description;
    } refused[] = {
        {Variant("2031-02-30"), kTypeMismatch, "Type mismatch: '2031-02-30' is no date (February 2031 has 28 days)"},
        {Variant("2/31/2031"), kTypeMismatch, "'2/31/2031' is no date (February 2031 has 28 days)"},
        {Variant("2031-04-31 06:30"), kTypeMismatch, "(April 2031 has 30 days)"},
        {Variant("2031-13-01"), kTypeMismatch, "(there is no month 13)"},
        {Variant("2031-06-01 24:00"), kTypeMismatch, "(a time of day runs from 0:00:00 to 23:59:59)"},
        {Variant("6/1/2031 13:00 PM"), kTypeMismatch, "(a time with AM or PM runs from 12:00:00 to 11:59:59)"},
        {Variant("10000-01-01"), kOverflow, "Overflow: '10000-01-01' is no date (the calendar's years run from 100 to 9999)"},
        {Variant("someday"), kTypeMismatch, "'someday' is no date (a date is written 2031-06-01 or 6/1/2031"},
        {Variant(std::string(100, '9') + "x"), kTypeMismatch, "...' (101 characters) is no date"},
        // A long text is cut after 60 characters, not bytes, and never inside one.
        {Variant(Repeat("\xe2\x82\xac", 70)), kTypeMismatch, "'" + Repeat("\xe2\x82\xac", 60) + "...' (70 characters)"},
        // A text that is not UTF-8 (a Latin-1 file's) is cut as bytes: its stray bytes are characters too.
        {Variant("ninechars" + Repeat("\xa5", 4000)), kTypeMismatch,
         "'ninechars" + Repeat("\xa5", 51) + "...' (4009 characters)"},
    };
    for (const auto& r : refused) {
        const auto raised = automation::testing::Raise([&] { (void)r.value.ToDate(); });
        EXPECT_EQ(raised.number, r.number) << r.value;
        EXPECT_NE(raised.description.find(r.description), std::string::npos) << raised.description;
    }
    const auto wide = automation::testing::Raise([] { (void)Variant(70000).ToInt16(); });
    EXPECT_EQ(wide.number, kOverflow);
    EXPECT_EQ(wide.description, "Overflow: 70000 does not fit a 16-bit whole number (-32768 to 32767)");
    EXPECT_EQ(automation::testing::Raise([] { (void)Variant("seven").ToInt32(); }).description,
              "Type mismatch: 'seven' is no number");
}

TEST(Variant, MissingIsAnErrorValueAndEqualityIsByTypeAndValue) {
    EXPECT_TRUE(Variant::Missing().IsMissing());
    EXPECT_FALSE(Variant::ErrorValue(5).IsMissing());
    EXPECT_FALSE(Variant().IsMissing());
    EXPECT_NE(Variant(int16_t{1}), Variant(1));
    EXPECT_EQ(Variant("a"), Variant(std::string("a")));
    EXPECT_EQ(Variant(std::vector<uint8_t>{1, 2}).AsBytes().size(), 2u);
    EXPECT_EQ(ErrorOf([] { (void)Variant(1).AsArray(); }), kTypeMismatch);
}
