// The gateway's environment: attaching through "Databases" entries, the start count, explanations
// and the own texts of failed attaches.
#include "fixture.h"

#include "profile/profile.h"
#include "utf8/characters.h"

using namespace dbtest;

namespace {

class Environment : public Gateway {};

TEST_F(Environment, AttachesWithPlainEncipheredAndNoUser) {
    struct Case {
        const char* entry;
        bool credentials;
    } cases[] = {{"KXPLAIN", true}, {"KXCIPHER", true}, {"KXNOUSER", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        KxCredentialField user{}, pw{};
        ASSERT_EQ(kxAttachInfo(0, 0, iniFile.c_str(), 0, c.entry, &user, &pw), 0);
        if (std::string(c.entry) == "KXPLAIN") {
            // The entry's own user field is only reported; the caller decides what to attach with.
            EXPECT_STREQ(user.text, "plainuser");
            EXPECT_EQ(user.enciphered, 0);
            user = field(server.user);
            pw = field("plainpw");
        }
        if (std::string(c.entry) == "KXCIPHER") {
            EXPECT_EQ(user.present, 1);
            EXPECT_EQ(user.enciphered, 1);
            EXPECT_EQ(pw.enciphered, 1);
        }
        if (!c.credentials) {
            EXPECT_EQ(user.present, 0);
            EXPECT_EQ(pw.present, 0);
        }
        ASSERT_EQ(attach(c.entry, &user, &pw), 0) << ::testing::PrintToString(explanations());
        // The connection works and sees the fixture's schema.
        EXPECT_EQ(kxExecuteImmediate("INSERT INTO notes VALUES ('x')"), 0);
        EXPECT_EQ(kxRollback(), 0);
        EXPECT_EQ(kxDetach(), 0);
    }
}

TEST_F(Environment, EncipheredCredentialsWithoutASecretAreRefused) {
    KxCredentialField user{}, pw{};
    ASSERT_EQ(kxAttachInfo(0, 0, iniFile.c_str(), 0, "KXCIPHER", &user, &pw), 0);
    // No secret to be found or made: the texts cannot be read, so nothing is attached.
    unsetenv("DBGATE_CIPHER_SECRET");
    std::string realWindows = windowsDir.string();
    setenv("SUITE_WINDOWS_DIR", "/proc/no-such-folder", 1);
    EXPECT_LT(attach("KXCIPHER", &user, &pw), 0);
    setenv("SUITE_WINDOWS_DIR", realWindows.c_str(), 1);
    auto texts = explanations();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find("'KXCIPHER' cannot be deciphered"), std::string::npos) << texts[0];
    EXPECT_LT(kxExecuteImmediate("SELECT 1"), 0) << "not attached";
}

TEST_F(Environment, AChangedEncipheredPasswordIsRefusedNotTried) {
    KxCredentialField user{}, pw{};
    ASSERT_EQ(kxAttachInfo(0, 0, iniFile.c_str(), 0, "KXCIPHER", &user, &pw), 0);
    pw.text[50] = pw.text[50] == 'A' ? 'B' : 'A';
    EXPECT_LT(attach("KXCIPHER", &user, &pw), 0);
    auto texts = explanations();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find("'KXCIPHER' is refused"), std::string::npos) << texts[0];
    EXPECT_LT(kxExecuteImmediate("SELECT 1"), 0) << "not attached";
}

TEST_F(Environment, AttachInfoSplitsTheUserField) {
    struct Case {
        const char* value;
        const char* user;
        int userEnc;
        const char* pw;  // null: not present
        int pwEnc;
    } cases[] = {
        {"?0012-005^pw;LOCAL;SY;x", "0012-005", 1, "pw", 0},
        {"bob;LOCAL;SY;x", "bob", 0, nullptr, 0},
        {"^onlypw;LOCAL;SY;x", "onlypw", 0, nullptr, 0},
        {"bob^?0001;LOCAL;SY;x", "bob", 0, "0001", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        profile::writeEntry("Databases", "T", c.value, iniFile);
        KxCredentialField u = field("junk"), p = field("junk");
        ASSERT_EQ(kxAttachInfo(0, 0, iniFile.c_str(), 0, "T", &u, &p), 0);
        EXPECT_STREQ(u.text, c.user);
        EXPECT_EQ(u.present, 1);
        EXPECT_EQ(u.enciphered, c.userEnc);
        if (c.pw) {
            EXPECT_STREQ(p.text, c.pw);
            EXPECT_EQ(p.present, 1);
            EXPECT_EQ(p.enciphered, c.pwEnc);
        } else {
            EXPECT_STREQ(p.text, "");
            EXPECT_EQ(p.present, 0);
        }
    }
}

TEST_F(Environment, MissingEntriesGiveTheirOwnText) {
    for (const char* name : {"KXEMPTY", "KXNOENTRY", "NOSUCH"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(attach(name), KX_ERR_NO_DATABASE_ENTRY);
        auto texts = explanations();
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0], std::string("There is no database entry associated with the name '") + name + "'");
        KxCredentialField u{}, p{};
        EXPECT_EQ(kxAttachInfo(0, 0, iniFile.c_str(), 0, name, &u, &p), KX_ERR_NO_DATABASE_ENTRY);
        EXPECT_EQ(explanations().size(), 1u);
    }
    // An entry without kind or connect string is refused as well, with a text that says why.
    EXPECT_EQ(attach("KXHALF"), KX_ERR_NO_DATABASE_ENTRY);
    auto texts = explanations();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find("KXHALF"), std::string::npos);
}

TEST_F(Environment, StartsAreCountedAndTheLastStopEnds) {
    ASSERT_EQ(kxStart("t", "/tmp", "", 0), 0);
    ASSERT_EQ(kxStart("t", "/tmp", "", 0), 0);
    EXPECT_EQ(kxAttachInfo(0, 0, iniFile.c_str(), 0, "NOSUCH", nullptr, nullptr), KX_ERR_NO_DATABASE_ENTRY);
    EXPECT_EQ(kxStop(), 0);
    char buf[200];
    EXPECT_GT(kxExplain(buf, sizeof buf), 0) << "one stop of two must keep the environment";
    EXPECT_EQ(kxAttachInfo(0, 0, iniFile.c_str(), 0, "NOSUCH", nullptr, nullptr), KX_ERR_NO_DATABASE_ENTRY);
    EXPECT_EQ(kxStop(), 0);
    EXPECT_EQ(kxExplain(buf, sizeof buf), 0) << "the last stop ends the environment and its messages";
    // A stop too many changes nothing, and a new start begins afresh.
    EXPECT_EQ(kxStop(), 0);
    EXPECT_EQ(kxStart("t", "/tmp", "", 0), 0);
    EXPECT_EQ(kxStop(), 0);
}

TEST_F(Environment, ExplainHandsOutTextsOnceAndKeepsThemFromTinyBuffers) {
    ASSERT_EQ(attach("NOSUCH"), KX_ERR_NO_DATABASE_ENTRY);
    char one[1] = {'x'};
    EXPECT_EQ(kxExplain(one, 1), 0);
    EXPECT_EQ(one[0], '\0');
    char small[8];
    EXPECT_EQ(kxExplain(small, sizeof small), 7) << "the text waits for a buffer that can hold some of it";
    EXPECT_STREQ(small, "Ther\u2026") << "a cut is marked";
    EXPECT_EQ(kxExplain(small, sizeof small), 0);
    EXPECT_STREQ(small, "");
    // After a success there is nothing to explain.
    KxCredentialField u = field(server.user), p = field("x");
    ASSERT_EQ(attach("KXPLAIN", &u, &p), 0);
    EXPECT_EQ(kxExplain(small, sizeof small), 0);
}

// A long explanation of characters of two and three bytes, handed to buffers of every size around its
// length: each gets a start of it that ends between two characters, marked with an ellipsis when
// anything is left out.
TEST_F(Environment, ExplainCutsBetweenCharactersAndMarksTheCut) {
    KxCredentialField u = field(server.user), p = field("x");
    ASSERT_EQ(attach("KXPLAIN", &u, &p), 0);
    std::string sql = "SELECT ";
    for (int k = 0; k < 100; ++k) sql += "\u00e9\u20ac";
    auto explain = [&](std::size_t size) {
        EXPECT_LT(kxExecuteImmediate(sql.c_str()), 0);
        std::vector<char> buffer(size + 1, '#');
        const int32_t n = kxExplain(buffer.data(), static_cast<int16_t>(size));
        std::string text(buffer.data(), static_cast<std::size_t>(std::max(n, 0)));
        EXPECT_EQ(buffer[static_cast<std::size_t>(std::max(n, 0))], '\0');
        EXPECT_EQ(buffer[size], '#') << "nothing past the buffer";
        while (kxExplain(buffer.data(), static_cast<int16_t>(size)) > 0) {}
        return text;
    };
    const std::string whole = explain(4000);
    ASSERT_EQ(whole.rfind("The statement failed: SELECT \u00e9\u20ac", 0), 0u) << whole;
    const std::string ellipsis = "\u2026";
    for (std::size_t size : {2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u}) {
        SCOPED_TRACE(size);
        const std::string text = explain(size);
        EXPECT_EQ(utf8::FirstStrayByte(text), std::string::npos) << text;
        EXPECT_LE(text.size(), size - 1);
    }
    for (std::size_t size = whole.size() - 8; size <= whole.size() + 1; ++size) {
        SCOPED_TRACE(size);
        const std::string text = explain(size);
        EXPECT_EQ(utf8::FirstStrayByte(text), std::string::npos) << text;
        if (size > whole.size()) {
            EXPECT_EQ(text, whole);
            continue;
        }
        ASSERT_GE(text.size(), ellipsis.size());
        EXPECT_EQ(text.substr(text.size() - ellipsis.size()), ellipsis);
        const std::string kept = text.substr(0, text.size() - ellipsis.size());
        EXPECT_EQ(whole.rfind(kept, 0), 0u) << "a start of the text";
        EXPECT_GT(kept.size() + 3, size - 1 - ellipsis.size()) << "as much as fits";
    }
}

TEST_F(Environment, CredentialsCannotRewriteTheConnectString) {
    // A password that tries to switch to another database is only ever a password.
    KxCredentialField u = field(server.user), p = field("x' dbname='template1");
    ASSERT_EQ(attach("KXPLAIN", &u, &p), 0) << ::testing::PrintToString(explanations());
    EXPECT_EQ(kxExecuteImmediate("INSERT INTO notes VALUES ('still here')"), 0);
    EXPECT_EQ(kxCommit(), 0);
    EXPECT_EQ(countRows("notes"), 1);
    // Nor where the entry puts the place inside a word or inside its own quotes.
    for (const char* place : {"application_name=kx%s", "application_name='kx %s'"}) {
        SCOPED_TRACE(place);
        profile::writeEntry("Databases", "KXMID",
                            "u;LOCAL;SY;host=" + server.socketDir + " port=" + server.port + " dbname=" + server.database +
                                " user=%s " + place + " options='-c search_path=" + schema + "'",
                            iniFile);
        for (const char* hostile : {"x dbname=template1", "x' dbname='template1", "x\\' dbname=template1"}) {
            SCOPED_TRACE(hostile);
            KxCredentialField h = field(hostile);
            ASSERT_EQ(attach("KXMID", &u, &h), 0) << ::testing::PrintToString(explanations());
            EXPECT_EQ(kxExecuteImmediate("INSERT INTO notes VALUES ('mid')"), 0) << "attached to another database";
            EXPECT_EQ(kxRollback(), 0);
        }
    }
    // A user name that is not the server's own fails to attach and says why.
    KxCredentialField bad = field("nobody_here");
    EXPECT_LT(attach("KXPLAIN", &bad, &p), 0);
    EXPECT_FALSE(explanations().empty());
}

}  // namespace
