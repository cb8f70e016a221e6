// Password texts and conversions that need no database: the enciphered form, time zones, the
// system-time record, the network user and the address helpers.
#include "dbgate/dbgate.h"

#include "../src/daycount.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <vector>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

class Conversions : public ::testing::Test {
protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() / ("dbgate-conv-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        setenv("SUITE_WINDOWS_DIR", dir.c_str(), 1);
        setenv("DBGATE_CIPHER_SECRET", "first secret", 1);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    static std::string encrypt(std::string plain) {
        std::vector<char> in(plain.begin(), plain.end());
        in.push_back('\0');
        std::vector<char> out(4 * plain.size() + 1, '#');
        EXPECT_EQ(kxEncrypt(in.data(), out.data()), 0);
        return out.data();
    }
    static std::string decrypt(const std::string& cipher, int enciphered = 1, int32_t seed = KX_CIPHER_SEED) {
        KxCredentialField f{};
        std::memset(f.text, ' ', sizeof f.text);
        std::memcpy(f.text, cipher.data(), std::min(cipher.size(), sizeof f.text));
        if (cipher.size() < sizeof f.text) f.text[cipher.size()] = '\0';
        f.present = 1;
        f.enciphered = static_cast<int16_t>(enciphered);
        char out[256];
        std::memset(out, '#', sizeof out);
        EXPECT_EQ(kxDecrypt(out, &f, seed), 0);
        return out;
    }

    std::filesystem::path dir;
};

TEST_F(Conversions, EncipheredTextRoundTripsInFourCharacterGroups) {
    for (const std::string& plain : std::vector<std::string>{"s", "password", "p@ss w0rd!", std::string(31, 'z')}) {
        SCOPED_TRACE(plain);
        std::string c = encrypt(plain);
        ASSERT_EQ(c.size(), 4 * plain.size());
        for (std::size_t i = 0; i < c.size(); i += 4) {
            std::string g = c.substr(i, 4);
            EXPECT_TRUE(std::all_of(g.begin() + 1, g.end(), ::isdigit) && (g[0] == '-' || ::isdigit(g[0]))) << g;
            int v = std::atoi(g.c_str());
            EXPECT_TRUE(v >= -128 && v <= 127) << c.substr(i, 4);
        }
        EXPECT_EQ(decrypt(c), plain);
    }
    // Trailing blanks are not enciphered and are trimmed from the caller's text.
    char padded[] = "abc   ";
    char out[64];
    ASSERT_EQ(kxEncrypt(padded, out), 0);
    EXPECT_STREQ(padded, "abc");
    EXPECT_EQ(std::strlen(out), 12u);
    EXPECT_EQ(decrypt(out), "abc");
    EXPECT_EQ(encrypt(""), "");
    // Plain fields come back unchanged; a rest of fewer than four characters is ignored.
    EXPECT_EQ(decrypt("plain text", 0), "plain text");
    std::string six = encrypt("a") + "12";
    EXPECT_EQ(decrypt(six), "a");
}

TEST_F(Conversions, AnotherSecretOrSeedDoesNotGiveThePlainTextBack) {
    std::string c = encrypt("secret password");
    EXPECT_NE(decrypt(c, 1, KX_CIPHER_SEED + 1), "secret password");
    setenv("DBGATE_CIPHER_SECRET", "second secret", 1);
    EXPECT_NE(decrypt(c), "secret password");
    setenv("DBGATE_CIPHER_SECRET", "first secret", 1);
    EXPECT_EQ(decrypt(c), "secret password");
}

TEST_F(Conversions, SecretIsMadeOnceAndKeptInTheSettingsFile) {
    unsetenv("DBGATE_CIPHER_SECRET");
    std::string c = encrypt("kept");
    ASSERT_FALSE(c.empty());
    ASSERT_TRUE(std::filesystem::exists(dir / "dbgate.ini"));
    auto perms = std::filesystem::status(dir / "dbgate.ini").permissions();
    EXPECT_EQ(perms & std::filesystem::perms::others_read, std::filesystem::perms::none);
    EXPECT_EQ(decrypt(c), "kept") << "the stored secret must be found again";
}

TEST_F(Conversions, WithoutASecretNothingIsEnciphered) {
    unsetenv("DBGATE_CIPHER_SECRET");
    setenv("SUITE_WINDOWS_DIR", "/proc/no-such-folder", 1);
    char plain[] = "pw";
    char out[16] = "junk";
    EXPECT_EQ(kxEncrypt(plain, out), KX_ERR_NO_MEMORY);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(decrypt("0001-002"), "") << "no secret, no plain text";
}

TEST(DayCount, SerialsAndDriverIntegersByTheCalendar) {
    struct Case {
        double serial;
        int32_t date, time;
        double back;  // the serial the driver integers give back
    } cases[] = {
        {36526.5, 20000101, 120000000, 36526.5},
        {2, 19000101, 0, 2},
        {60, 19000228, 0, 60},  // 1900 is no leap year
        {61, 19000301, 0, 61},
        {0, 18991230, 0, 0},
        {1, 18991231, 0, 1},
        {-1.5, 18991229, 120000000, -0.5},  // the whole part is truncated; the time is added after
        {45000.25 + 0.4 / 86400, 20230315, 60000000, 45000.25},
        {1 + 1.0 / 256, 18991231, 538000, 1 + 338.0 / 86400},  // 337.5 seconds exactly: half rounds up
        {45000.999999, 20230315, 240000000, 45001},                              // hour 24 of the same day
        {2958465, 99991231, 0, 2958465},
        {-693593, 10101, 0, -693593},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.serial);
        int32_t date = -1, time = -1;
        ASSERT_TRUE(dbgate::serialToDriver(c.serial, date, time));
        EXPECT_EQ(date, c.date);
        EXPECT_EQ(time, c.time);
        EXPECT_NEAR(dbgate::driverToSerial(date, time), c.back, 1e-9);
    }
    for (double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL, 1e300, 2958466.0, -693594.0}) {
        SCOPED_TRACE(bad);
        int32_t date = 7, time = 7;
        EXPECT_FALSE(dbgate::serialToDriver(bad, date, time));
        EXPECT_EQ(date, 7);
    }
}

double serial(int y, int m, int d, int hh, int mm) {
    // Days from 30 December 1899 by the calendar, for expected values.
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = m - 1;
    tm.tm_mday = d;
    tm.tm_hour = 12;
    time_t t = timegm(&tm);
    return std::floor(static_cast<double>(t) / 86400.0) + 25569.0 + (hh * 60 + mm) / 1440.0;
}

TEST_F(Conversions, DateTimeTzConvertsBothWaysAndLeavesTzAlone) {
    struct Case {
        const char* localTz;  // null: TZ unset
        int32_t mode;
        double in, out;
    } cases[] = {
        {"UTC", 0, serial(2020, 1, 15, 12, 0), serial(2020, 1, 15, 7, 0)},
        {"UTC", 0, serial(2020, 7, 15, 12, 0), serial(2020, 7, 15, 8, 0)},
        {"UTC", 1, serial(2020, 1, 15, 7, 0), serial(2020, 1, 15, 12, 0)},
        {"CET-1CEST,M3.5.0,M10.5.0/3", 1, serial(2020, 7, 15, 8, 0), serial(2020, 7, 15, 14, 0)},
        {nullptr, 0, serial(2021, 3, 1, 0, 0), -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.localTz ? c.localTz : "(unset)");
        if (c.localTz) setenv("TZ", c.localTz, 1);
        else unsetenv("TZ");
        tzset();
        double out = 0;
        ASSERT_EQ(kxDateTimeTz(c.in, &out, c.mode, "EST5EDT"), 0);
        if (c.out >= 0) {
            EXPECT_NEAR(out, c.out, 1e-9);
        }
        const char* after = std::getenv("TZ");
        if (c.localTz) {
            EXPECT_STREQ(after, c.localTz);
        } else {
            EXPECT_EQ(after, nullptr) << "an unset TZ stays unset";
        }
    }
    setenv("TZ", "UTC", 1);
    double out = 123;
    EXPECT_EQ(kxDateTimeTz(0, &out, 0, "EST5EDT"), -1);
    EXPECT_EQ(kxDateTimeTz(40000, &out, 2, "EST5EDT"), -1);
    EXPECT_EQ(kxDateTimeTz(std::nan(""), &out, 0, "EST5EDT"), -1);
    EXPECT_EQ(kxDateTimeTz(1e300, &out, 1, "EST5EDT"), -1);
    EXPECT_EQ(out, 123);
    EXPECT_STREQ(std::getenv("TZ"), "UTC");
}

TEST_F(Conversions, SystemTimeNetworkUserAndAddresses) {
    setenv("TZ", "UTC", 1);
    tzset();
    KxSystemTime st{2001, 9, 0, 9, 1, 46, 40, 999};
    int32_t secs = 0;
    EXPECT_EQ(kxSystemToCtime(&st, &secs), 0);
    EXPECT_EQ(secs, 1000000000);
    KxSystemTime far{2100, 1, 0, 1, 0, 0, 0, 0};
    EXPECT_EQ(kxSystemToCtime(&far, &secs), 0);
    EXPECT_EQ(secs, -1) << "a time a 32-bit count cannot hold";

    char user[32];
    std::memset(user, '#', sizeof user);
    EXPECT_EQ(kxNetworkID(user), 0);
    EXPECT_GT(std::strlen(user), 0u);
    EXPECT_LT(std::strlen(user), 32u);

    int32_t x = 0;
    const char* text = "abc";
    EXPECT_EQ(kxAddressToLong(&x), reinterpret_cast<intptr_t>(&x));
    EXPECT_EQ(kxStringToLong(text), reinterpret_cast<intptr_t>(text));
}

}  // namespace
