// Password texts and conversions that need no database: the enciphered form, time zones, the
// system-time record, the network user and the address helpers.
#include "dbgate/dbgate.h"

#include "../src/daycount.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <vector>
#include <cstring>
#include <filesystem>
#include <fstream>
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
        std::vector<char> out(KX_ENCIPHERED_LENGTH + 1, '#');
        EXPECT_EQ(kxEncrypt(in.data(), out.data()), 0);
        return out.data();
    }
    static std::string decrypt(const std::string& cipher, int enciphered = 1, int32_t seed = KX_CIPHER_SEED,
                               int32_t status = 0) {
        KxCredentialField f{};
        std::memset(f.text, ' ', sizeof f.text);
        std::memcpy(f.text, cipher.data(), std::min(cipher.size(), sizeof f.text));
        if (cipher.size() < sizeof f.text) f.text[cipher.size()] = '\0';
        f.present = 1;
        f.enciphered = static_cast<int16_t>(enciphered);
        char out[256];
        std::memset(out, '#', sizeof out);
        EXPECT_EQ(kxDecrypt(out, &f, seed), status) << cipher;
        return out;
    }
    static std::string refused(const std::string& cipher, int32_t seed = KX_CIPHER_SEED) {
        return decrypt(cipher, 1, seed, KX_ERR_CIPHER_REFUSED);
    }
    // The bytes a text holds after its prefix (URL-safe base64).
    static std::vector<unsigned char> bytesOf(const std::string& text) {
        static const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
        std::vector<unsigned char> out;
        for (std::size_t i = 2; i + 4 <= text.size(); i += 4) {
            uint32_t v = 0;
            for (int k = 0; k < 4; ++k) v = v << 6 | static_cast<uint32_t>(digits.find(text[i + k]));
            out.insert(out.end(), {static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 8),
                                   static_cast<unsigned char>(v)});
        }
        return out;
    }

    std::filesystem::path dir;
};

TEST_F(Conversions, EncipheredTextHasOneLengthForEveryPasswordAndRoundTrips) {
    for (const std::string& plain : std::vector<std::string>{"s", "password", "p@ss w0rd!", std::string(31, 'z')}) {
        SCOPED_TRACE(plain);
        std::string c = encrypt(plain);
        // The stored form says nothing of the password's length and fits the 124-character columns.
        ASSERT_EQ(c.size(), std::size_t{KX_ENCIPHERED_LENGTH});
        EXPECT_EQ(c.substr(0, 2), KX_CIPHER_PREFIX);
        EXPECT_EQ(c.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_", 2),
                  std::string::npos);
        EXPECT_EQ(decrypt(c), plain);
        EXPECT_NE(encrypt(plain), c) << "each value has a nonce of its own";
    }
    // Trailing blanks are not enciphered and are trimmed from the caller's text.
    char padded[] = "abc   ";
    char out[KX_ENCIPHERED_LENGTH + 1];
    ASSERT_EQ(kxEncrypt(padded, out), 0);
    EXPECT_STREQ(padded, "abc");
    EXPECT_EQ(decrypt(out), "abc");
    EXPECT_EQ(encrypt(""), "");
    EXPECT_EQ(decrypt(""), "");
    // Longer than any stored column holds: refused, nothing written.
    char tooLong[40];
    std::memset(tooLong, 'x', 32);
    tooLong[32] = '\0';
    std::strcpy(out, "junk");
    EXPECT_EQ(kxEncrypt(tooLong, out), KX_ERR_PARAMETER_LENGTH);
    EXPECT_STREQ(out, "");
    // Plain fields come back unchanged.
    EXPECT_EQ(decrypt("plain text", 0), "plain text");
}

TEST_F(Conversions, PasswordsSharingAPrefixHaveStoredFormsThatShareNothing) {
    const std::string a = "summer2024-a", b = "summer2024-b";
    std::string ca = encrypt(a), cb = encrypt(b);
    auto ba = bytesOf(ca), bb = bytesOf(cb);
    ASSERT_EQ(ba.size(), 72u);
    ASSERT_EQ(bb.size(), 72u);
    EXPECT_FALSE(std::equal(ba.begin(), ba.begin() + 24, bb.begin())) << "the nonces differ";
    // Knowing one password and its stored form reveals nothing of the other: the key stream that
    // would turn a's stored bytes into a does not turn b's into b.
    std::string guess;
    for (std::size_t i = 0; i < b.size(); ++i)
        guess += static_cast<char>(bb[24 + 1 + i] ^ ba[24 + 1 + i] ^ static_cast<unsigned char>(a[i]));
    EXPECT_NE(guess, b);
    int same = 0;
    for (std::size_t i = 2; i < ca.size(); ++i) same += ca[i] == cb[i];
    EXPECT_LT(same, 16) << "no more characters in common than chance gives\n" << ca << "\n" << cb;
}

TEST_F(Conversions, AChangedOrForeignTextIsRefused) {
    const std::string c = encrypt("secret password");
    static const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    for (std::size_t i = 0; i < c.size(); ++i) {
        SCOPED_TRACE(i);
        std::string changed = c;
        changed[i] = changed[i] == 'A' ? 'B' : 'A';
        EXPECT_EQ(refused(changed), "");
    }
    for (const std::string& bad : {c.substr(0, c.size() - 4), c + "AAAA", c.substr(0, 97) + "=", std::string("~1"),
                                   std::string("~2") + c.substr(2), std::string("0001-00x")})
        EXPECT_EQ(refused(bad), "") << bad;
    EXPECT_EQ(refused(c, KX_CIPHER_SEED + 1), "");
    setenv("DBGATE_CIPHER_SECRET", "second secret", 1);
    EXPECT_EQ(refused(c), "");
    setenv("DBGATE_CIPHER_SECRET", "first secret", 1);
    EXPECT_EQ(decrypt(c), "secret password");
}

TEST_F(Conversions, TextsOfTheOlderFormAreStillRead) {
    // Stored by the earlier four-characters-per-byte cipher under the secret "first secret".
    const std::string old = "-019-071-0780004-0980056-040-059-037009700640108";
    EXPECT_EQ(decrypt(old), "old password");
    EXPECT_EQ(decrypt(old + "12"), "old password") << "a rest of fewer than four characters is ignored";
    EXPECT_NE(decrypt(old, 1, KX_CIPHER_SEED + 1), "old password");
}

TEST_F(Conversions, SecretIsMadeOnceAndKeptInTheSettingsFile) {
    unsetenv("DBGATE_CIPHER_SECRET");
    // Processes that all find no secret at once: every one must end up with the one that was kept.
    constexpr int kProcesses = 6;
    std::vector<pid_t> kids;
    for (int k = 0; k < kProcesses; ++k) {
        pid_t pid = fork();
        if (pid == 0) {
            std::string c = encrypt("racer " + std::to_string(k));
            FILE* f = std::fopen((dir / ("c" + std::to_string(k))).c_str(), "w");
            std::fputs(c.c_str(), f);
            std::fclose(f);
            _exit(c.empty() ? 1 : 0);
        }
        kids.push_back(pid);
    }
    for (pid_t pid : kids) {
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    ASSERT_TRUE(std::filesystem::exists(dir / "dbgate.ini"));
    EXPECT_EQ(std::filesystem::status(dir / "dbgate.ini").permissions() & std::filesystem::perms::mask,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    for (int k = 0; k < kProcesses; ++k) {
        std::ifstream in(dir / ("c" + std::to_string(k)));
        std::string c;
        std::getline(in, c);
        EXPECT_EQ(decrypt(c), "racer " + std::to_string(k)) << "the stored secret must be everyone's";
    }
}

TEST_F(Conversions, WithoutASecretNothingIsEnciphered) {
    unsetenv("DBGATE_CIPHER_SECRET");
    setenv("SUITE_WINDOWS_DIR", "/proc/no-such-folder", 1);
    char plain[] = "pw";
    char out[KX_ENCIPHERED_LENGTH + 1] = "junk";
    EXPECT_EQ(kxEncrypt(plain, out), KX_ERR_NO_MEMORY);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(refused("0001-002"), "") << "no secret, no plain text";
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
        // Before 30 December 1899 the whole part is the day and the time of day is added to it, both
        // ways: the serial of 29 December 1899 6:00 is -1.25, not -0.75.
        {-1.5, 18991229, 120000000, -1.5},
        {-1.25, 18991229, 60000000, -1.25},
        {-36522.5 - 60.0 / 86400, 18000101, 120100000, -36522.5 - 60.0 / 86400},
        {-0.5, 18991230, 120000000, 0.5},          // day 0 is written with its time above it
        {-1.999999, 18991230, 0, 0},       // a time that rounds to a whole day is midnight of the next
        {-2.999999, 18991229, 0, -1},
        {45000.25 + 0.4 / 86400, 20230315, 60000000, 45000.25},
        {1 + 1.0 / 256, 18991231, 538000, 1 + 338.0 / 86400},  // 337.5 seconds exactly: half rounds up
        {45000.999999, 20230316, 0, 45001},
        {2958465, 99991231, 0, 2958465},
        {2958465 + 86399.0 / 86400, 99991231, 235959000, 2958465 + 86399.0 / 86400},
        {-693593, 10101, 0, -693593},
        // Every time of the first day of year 1, as the fetch gives it.
        {-693593.5, 10101, 120000000, -693593.5},
        {-693593 - 86399.0 / 86400, 10101, 235959000, -693593 - 86399.0 / 86400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.serial);
        int32_t date = -1, time = -1;
        ASSERT_TRUE(dbgate::serialToDriver(c.serial, date, time));
        EXPECT_EQ(date, c.date);
        EXPECT_EQ(time, c.time);
        EXPECT_NEAR(dbgate::driverToSerial(date, time), c.back, 1e-9);
    }
    // Nothing before year 1, nor what rounds past 31 December 9999 23:59:59 (it would be stored as year
    // 10000).
    for (double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL, 1e300, 2958466.0, 2958465.999999, -693594.0, -693594.5}) {
        SCOPED_TRACE(bad);
        int32_t date = 7, time = 7;
        EXPECT_FALSE(dbgate::serialToDriver(bad, date, time));
        EXPECT_EQ(date, 7);
    }
    // A date alone is the day the serial lies in, whatever its time.
    for (const auto& [serial, day] : {std::pair{2958465.999999, 99991231}, {-693593.75, 10101}, {-1.999999, 18991229},
                                      {45000.999999, 20230315}}) {
        int32_t date = 0;
        EXPECT_TRUE(dbgate::serialToDriverDate(serial, date));
        EXPECT_EQ(date, day) << serial;
    }
    int32_t date = 7;
    EXPECT_FALSE(dbgate::serialToDriverDate(-693594.0, date));
    EXPECT_FALSE(dbgate::serialToDriverDate(2958466.0, date));
}

double serial(int y, int m, int d, int hh, int mm) {
    // Days from 30 December 1899 by the calendar, for expected values.
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = m - 1;
    tm.tm_mday = d;
    tm.tm_hour = 12;
    time_t t = timegm(&tm);
    const double day = std::floor(static_cast<double>(t) / 86400.0) + 25569.0, time = (hh * 60 + mm) / 1440.0;
    // Before 30 December 1899 the time of day is added to the day away from zero.
    return day < 0 ? day - time : day + time;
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

// Serials before 30 December 1899 are read and written as the scheduler's dates are (the whole part
// the day, the time of day added away from zero): a zone of offset 0 gives every date back as it
// came, and a real offset moves a date across 30 December 1899 by the calendar.
TEST_F(Conversions, DateTimeTzKeepsTheDaySerialsMeaningOnBothSidesOfItsFirstDay) {
    setenv("TZ", "UTC0", 1);
    tzset();
    const double second = 1.0 / 86400;
    for (double date : {serial(100, 1, 1, 0, 0), -657434 - 86399 * second, serial(1800, 1, 1, 12, 1), -1.25, -1.75,
                        -0.499306, 0.499306, 1.5, 45000.123456789, 2958465 + 86399 * second}) {
        for (int32_t mode : {0, 1}) {
            SCOPED_TRACE(std::to_string(date) + " mode " + std::to_string(mode));
            double out = 0;
            ASSERT_EQ(kxDateTimeTz(date, &out, mode, "UTC0"), 0);
            EXPECT_EQ(out, date) << "a zone of offset 0 changes nothing";
        }
    }
    struct Case {
        int32_t mode;
        double in, out;
    } moved[] = {
        {0, serial(1899, 12, 29, 6, 0), serial(1899, 12, 29, 1, 0)},
        {0, serial(1899, 12, 30, 2, 24), serial(1899, 12, 29, 21, 24)},  // back across the first day
        {1, serial(1899, 12, 29, 21, 0), serial(1899, 12, 30, 2, 0)},    // and forward
        {1, serial(1800, 1, 1, 12, 1), serial(1800, 1, 1, 17, 1)},
    };
    for (const auto& c : moved) {
        SCOPED_TRACE(c.in);
        double out = 0;
        ASSERT_EQ(kxDateTimeTz(c.in, &out, c.mode, "EST5"), 0);
        EXPECT_NEAR(out, c.out, 1e-9);
    }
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
