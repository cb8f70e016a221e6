// The server's texts of numbers, dates and times read into the driver's forms, and numbers written back
// as texts the server reads as the same value: in the C locale and in one whose decimal mark is a
// comma, as a process of windows that takes its locale from the environment runs in.
#include "internal.h"
#include "comma_locale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace {

constexpr uint32_t kInt8 = 20, kFloat4 = 700, kFloat8 = 701, kNumeric = 1700, kDate = 1082, kTimestamp = 1114;

struct Read {
    uint32_t oid;
    std::string text;
    double number = 0;  // float8, numeric
    float single = 0;   // float4
    int32_t date = 0, time = 0;
    const char* refused = nullptr;  // what the reason given says, when the value is refused
    int64_t integer = 0;            // int8
};

const std::string kZeros(400, '0');

const Read kReads[] = {
    {kFloat8, "0.5", 0.5},
    {kNumeric, "1.5", 1.5},
    {kFloat4, "2.75", 0, 2.75f},
    {kNumeric, "0.1", 0.1},
    {kFloat8, "0.30000000000000004", 0.30000000000000004},
    // Read as a double and narrowed, the shortest text of this float4 gives the float next to it.
    {kFloat4, "7.038531e-26", 0, 7.038531e-26f},
    {kFloat4, "-7.038531e-26", 0, -7.038531e-26f},
    {kFloat4, "1e-45", 0, std::numeric_limits<float>::denorm_min()},
    {kFloat8, "4.9406564584124654e-324", std::numeric_limits<double>::denorm_min()},
    {kFloat8, "-Infinity", -std::numeric_limits<double>::infinity()},
    {kNumeric, "0.000", 0},
    // A fraction is rounded to an integer that the integer's type holds, or refused.
    {kInt8, "-9223372036854775808.4", 0, 0, 0, 0, nullptr, INT64_MIN},
    {kInt8, "9223372036854775807.6", 0, 0, 0, 0, ""},
    // A number a double does not hold: beyond its largest, or nearer to 0 than its smallest.
    {kNumeric, "1" + kZeros, 0, 0, 0, 0, "outside what a double holds"},
    {kNumeric, "-1" + kZeros, 0, 0, 0, 0, "outside what a double holds"},
    {kNumeric, "0." + kZeros + "1", 0, 0, 0, 0, "outside what a double holds"},
    {kDate, "2024-02-01", 0, 0, 20240201},
    {kDate, "0044-03-15 BC", 0, 0, 0, 0, "before the year 1"},
    {kTimestamp, "1000-01-01 12:00:00 BC", 0, 0, 0, 0, "before the year 1"},
    // Times to the nearest second, halves up; a time that rounds up to a whole day is hour 24 of its date.
    {kTimestamp, "2024-02-01 13:14:15.999", 0, 0, 20240201, 131416000},
    {kTimestamp, "2024-02-01 13:14:15.499999", 0, 0, 20240201, 131415000},
    {kTimestamp, "2024-02-01 13:14:15.5", 0, 0, 20240201, 131416000},
    {kTimestamp, "2024-02-01 13:59:59.5", 0, 0, 20240201, 140000000},
    {kTimestamp, "2024-02-01 23:59:59.5", 0, 0, 20240201, 240000000},
};

struct Write {
    int32_t type;
    double number;
    const char* text;
};

const Write kWrites[] = {
    {datlib::kDouble, 0.1, "0.1"},
    {datlib::kDouble, 1.5, "1.5"},
    {datlib::kDouble, 0.30000000000000004, "0.30000000000000004"},
    {datlib::kDouble, -2.5e300, "-2.5e+300"},
    {datlib::kReal, 1.2345678f, "1.2345678"},
    {datlib::kReal, 7.038531e-26f, "7.038531e-26"},
};

template <typename T>
T loaded(const datlib::Item& item, std::size_t at = 0) {
    T v{};
    std::memcpy(&v, item.data.data() + at, sizeof v);
    return v;
}

void readAndWrite() {
    datlib::Statement stmt;
    for (const auto& r : kReads) {
        SCOPED_TRACE(std::to_string(r.oid) + " " + r.text.substr(0, 40));
        datlib::Item item;
        datlib::typeForServer(r.oid, -1, false, item);
        const int32_t st = datlib::serverToItem(r.text.c_str(), static_cast<int>(r.text.size()), false, item, stmt);
        if (r.refused) {
            EXPECT_EQ(st, datlib::kErrType);
            EXPECT_NE(stmt.refusedWhy.find(r.refused), std::string::npos) << stmt.refusedWhy;
            continue;
        }
        ASSERT_EQ(st, datlib::kOk) << stmt.refusedWhy;
        switch (r.oid) {
        case kFloat4: {
            const float got = loaded<float>(item);
            EXPECT_EQ(std::memcmp(&got, &r.single, sizeof got), 0) << got << " for " << r.single;
            break;
        }
        case kInt8: EXPECT_EQ(loaded<int64_t>(item), r.integer); break;
        case kDate: EXPECT_EQ(loaded<int32_t>(item), r.date); break;
        case kTimestamp:
            EXPECT_EQ(loaded<int32_t>(item), r.date);
            EXPECT_EQ(loaded<int32_t>(item, 4), r.time);
            break;
        default: {
            const double got = loaded<double>(item);
            EXPECT_EQ(std::memcmp(&got, &r.number, sizeof got), 0) << got << " for " << r.number;
        }
        }
    }
    for (const auto& w : kWrites) {
        SCOPED_TRACE(w.text);
        datlib::Item item;
        item.type = w.type;
        item.length = w.type == datlib::kReal ? 4 : 8;
        item.data.assign(static_cast<std::size_t>(item.length), 0);
        const float single = static_cast<float>(w.number);
        std::memcpy(item.data.data(), w.type == datlib::kReal ? static_cast<const void*>(&single) : &w.number,
                    static_cast<std::size_t>(item.length));
        std::optional<std::string> out;
        bool binary = true;
        ASSERT_EQ(datlib::itemToServer(item, out, binary), datlib::kOk);
        EXPECT_FALSE(binary);
        EXPECT_EQ(out.value_or("<none>"), w.text);
    }
}

TEST(ServerValues, NumbersDatesAndTimesReadAndWrittenAsTheServerMeansThem) {
    {
        SCOPED_TRACE("C locale");
        readAndWrite();
    }
    if (!commalocale::enter()) GTEST_SKIP() << "no locale with a decimal comma can be made here (localedef de_DE)";
    SCOPED_TRACE("a locale whose decimal mark is a comma");
    readAndWrite();
    commalocale::leave();
}

}  // namespace
