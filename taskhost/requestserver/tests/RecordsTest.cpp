// The batch records against the suite's request server: what each sends (defaults, NULLs, the
// version-dependent forms, segments) as the server stores it, their refusals, and the failure path.
#include "ServerFixture.h"
#include "automation/error.h"
#include "foundation/Env.h"
#include "foundation/Gateway.h"
#include "foundation/Global.h"
#include "requestserver/Records.h"
#include "requestserver/ServerDatabase.h"
#include "utf8/characters.h"

#include <fstream>
#include <iterator>

namespace rqtest {
namespace {

using namespace taskhost;
using namespace taskhost::rq;
using automation::AutomationError;
using automation::kObjectErrorBase;
using automation::Variant;

class Records : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    for (const char* type : {"MS", "CT", "OR", "IF"}) AddDatabase(std::string("RQ") + type, type);
  }
  void Open(const std::string& type, const std::string& login) { Attach("RQ" + type, type, login); }

  // A saved batch user and a saved batch of a one-off timetable, ready to carry commands.
  std::shared_ptr<clsBatch> NewBatch(const std::string& client = "records test") {
    auto user = std::make_shared<clsBatchUser>();
    user->SetClientId(Variant(client));
    user->Save();
    auto batch = std::make_shared<clsBatch>();
    batch->SetBatchUser(user);
    batch->SetJobIncrement(Variant(std::int16_t{1}));
    batch->SetBaseDate(Variant::Date(automation::DateSerial(2030, 1, 1)));
    batch->SetBatchType("RV");
    batch->Save();
    return batch;
  }
  std::string Id(const clsBatch& b) { return std::to_string(b.BatchId().ToInt32()); }
  // Saves a query text as command `id` of the batch (type 1), not committed.
  static void SaveCommand(clsBatch& batch, std::int32_t id, const std::string& text) {
    clsBatchCommand command;
    command.setparent(&batch);
    command.SetCommandId(id);
    command.SetCommandType(1);
    command.SetCommandtext(Variant(text));
    command.Save();
  }
  void Commit() { ASSERT_EQ(Gateway::kxCommit(), 0); }

  template <class F>
  AutomationError Raised(F&& f) {
    try {
      f();
    } catch (const AutomationError& e) {
      return e;
    }
    ADD_FAILURE() << "nothing was raised";
    return AutomationError(0, "", "");
  }
  std::string Text(std::int16_t n) { return clsEnv::Instance().GetMessage(n); }
};

TEST_F(Records, BatchHeaderSendsItsDefaultsAndNulls) {
  Open("MS", "kx21");
  auto user = std::make_shared<clsBatchUser>();
  user->SetClientId(Variant("  records defaults  "));
  EXPECT_EQ(user->ClientId(), "records defaults");
  EXPECT_EQ(Raised([&] { user->UserId(); }).description(), Text(1401));
  user->Save();
  EXPECT_NE(user->UserId(), 0);
  EXPECT_EQ(Raised([&] { user->SetUserId(user->UserId() + 1); }).description(), Text(1402));

  struct Case {
    Variant name;
    bool untilSetThenNull;
    const char* storedName;  // nullptr: NULL
    const char* storedUntil;
  } cases[] = {{Variant("   "), false, nullptr, nullptr},
               // The server keeps no blanks at the end of a text (those CT pads with), the others it keeps.
               {Variant(" two blanks "), true, " two blanks", "1899-12-31 00:00:00"}};
  for (const auto& c : cases) {
    clsBatch batch;
    batch.SetBatchUser(user);
    batch.SetBatchName(c.name);
    batch.SetJobIncrement(Variant(std::int16_t{1}));
    if (c.untilSetThenNull) batch.SetJobUntilDate(Variant::Date(automation::DateSerial(2031, 5, 1)));
    batch.SetJobUntilDate(Variant::Null());
    EXPECT_TRUE(batch.BatchId().IsNull());
    batch.Save();
    ASSERT_FALSE(batch.BatchId().IsNull());
    Commit();
    Rows r = Query("SELECT batch_name, priority, flag, base_date, until_date, frequency, batch_type FROM kxcore.batch "
                   "WHERE batch_id = $1",
                   {Id(batch)});
    ASSERT_EQ(r.size(), 1u);
    if (c.storedName) EXPECT_EQ(r.at(0, 0), c.storedName);
    else EXPECT_TRUE(r.IsNull(0, 0));
    EXPECT_EQ(r.at(0, 1), "1");
    EXPECT_EQ(r.at(0, 2), "0");
    EXPECT_EQ(r.at(0, 3), "1899-12-30 00:00:00");
    if (c.storedUntil) EXPECT_EQ(r.at(0, 4), c.storedUntil);
    else EXPECT_TRUE(r.IsNull(0, 4));
    EXPECT_TRUE(r.IsNull(0, 5));
    EXPECT_EQ(r.at(0, 6), "");
  }
  clsBatch batch;
  EXPECT_EQ(Raised([&] { batch.SetJobIncrement(Variant::Null()); }).number(), kObjectErrorBase + 1);
  EXPECT_EQ(Raised([&] { batch.SetBatchUser(nullptr); }).description(), Text(1001));
  Global::RequestErrorList().clear();
  EXPECT_EQ(Raised([&] { batch.Delete(); }).description(), Text(1002));
  EXPECT_EQ(RequestErrors().rfind("clsBatch.Delete", 0), 0u);
  Detach();
}

TEST_F(Records, HourlyBatchesAreRefusedOnlyByAServerOfVersionTen) {
  for (const char* login : {"kx10", "kx20"}) {
    SCOPED_TRACE(login);
    Open("MS", login);
    clsBatch batch;
    if (std::string(login) == "kx10") {
      AutomationError e = Raised([&] { batch.SetJobFrequency(Variant(std::int16_t{2})); });
      EXPECT_EQ(e.number(), kObjectErrorBase + 1);
      EXPECT_EQ(e.description(), Text(1007));
    } else {
      batch.SetJobFrequency(Variant(std::int16_t{2}));
    }
    Detach();
  }
}

TEST_F(Records, CommandTextGoesInSegmentsOrInOneTextByType) {
  struct Case {
    const char* type;
    const char* login;
    std::size_t length;
    std::size_t segments;      // rows kept by the server; 0 for one text
    std::size_t lastSegment;   // length of the last segment as the server received it
  } cases[] = {
      {"MS", "kx21", 100, 1, 100},  {"MS", "kx21", 300, 2, 45},   {"MS", "kx21", 400, 3, 0},
      {"MS", "kx21", 510, 3, 0},    {"CT", "kx21", 300, 2, 255},  // CT pads every text to its length
      {"OR", "kx21", 32767, 0, 0},  {"OR", "kx10", 1000, 0, 0},   {"IF", "kx20", 5000, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.login + " " + std::to_string(c.length));
    Open(c.type, c.login);
    auto batch = NewBatch();
    std::string text;
    for (std::size_t i = 0; text.size() < c.length; ++i) text += "select " + std::to_string(i) + " from t; ";
    text.resize(c.length);
    text.back() = ';';  // the server keeps no blanks at the end of a command
    SaveCommand(*batch, 1, text);
    Commit();
    Rows content = Query("SELECT content FROM kxcore.command WHERE batch_id = $1", {Id(*batch)});
    ASSERT_EQ(content.size(), 1u);
    EXPECT_EQ(content.at(0, 0), text);
    Rows segments = Query("SELECT length(segment) FROM kxcore.command_segment WHERE batch_id = $1 ORDER BY seg_no",
                          {Id(*batch)});
    ASSERT_EQ(segments.size(), c.segments);
    if (c.segments) {
      EXPECT_EQ(segments.at(c.segments - 1, 0), std::to_string(c.lastSegment));
    }
    Detach();
  }
  Open("OR", "kx21");
  clsBatchCommand command;
  AutomationError e = Raised([&] { command.SetCommandtext(Variant(std::string(32768, 'x'))); });
  EXPECT_EQ(e.number(), kObjectErrorBase + 1202);
  EXPECT_TRUE(command.Commandtext().IsNull());
  Detach();
}

// A server of version 1.0 takes a query text as one text of at most 32,767 characters (OR and IF):
// of one-byte characters or of several, the text is stored whole; one character more is refused.
TEST_F(Records, OneQueryTextOfAServerOfVersionOneIsStoredWholeOrRefused) {
  auto times = [](const std::string& c, std::size_t n) {
    std::string t;
    for (std::size_t i = 0; i < n; ++i) t += c;
    return t;
  };
  for (const char* type : {"OR", "IF"}) {
    Open(type, "kx10");
    auto batch = NewBatch();
    std::int32_t id = 0;
    for (const std::string& text : {times("a", 32767), times("\u20ac", 11000), times("\U0001F600", 9000)}) {
      SCOPED_TRACE(std::string(type) + " " + std::to_string(text.size()) + " bytes");
      SaveCommand(*batch, ++id, text);
      Commit();
      Rows content = Query("SELECT content = $2, length(content) FROM kxcore.command WHERE batch_id = $1 AND command_id = $3",
                      {Id(*batch), text, std::to_string(id)});
      ASSERT_EQ(content.size(), 1u);
      EXPECT_EQ(content.at(0, 0), "t");
      EXPECT_EQ(content.at(0, 1), std::to_string(CharCount(text)));
    }
    clsBatchCommand command;
    AutomationError e = Raised([&] { command.SetCommandtext(Variant(times("\u00e9", 32768))); });
    EXPECT_EQ(e.number(), kObjectErrorBase + 1202);
    EXPECT_TRUE(command.Commandtext().IsNull());
    Detach();
  }
}

// A query text of a server task on a server of WIN1252 or LATIN1, as one text blob (version 2.1) or
// one text (version 1.0): kept as the server's own characters, which every client reads back as they
// were sent. A character the encoding cannot hold is refused before anything is sent, and the batch
// keeps no command.
class RecordsOfEncoding : public Records, public ::testing::WithParamInterface<const char*> {};

TEST_P(RecordsOfEncoding, AQueryTextIsKeptInTheServersOwnCharactersOrRefusedUnsent) {
  const std::string encoding = GetParam();
  UseOwnDatabase(encoding);
  Query("ALTER ROLE kx10 IN DATABASE " + server_.database + " SET kx.version = '10'");
  WriteScheduler({{"Schema", server_.database}});  // its procedures are named by their database
  AddDatabase("RQOWN", "OR");
  const std::string euro = "SELECT * FROM staff WHERE name = 'M\u00fcller' AND fee = '\u20ac 5'";
  const std::string latin = "SELECT * FROM staff WHERE name = 'M\u00fcller' AND note = '\u00bd \u00e0 \u00ff'";
  for (const char* login : {"kx21", "kx10"}) {
    SCOPED_TRACE(login);
    Attach("RQOWN", "OR", login);
    auto batch = NewBatch();
    std::int32_t id = 0;
    // The refusal rolls back what the batch's transaction holds: the text that goes is saved first.
    for (const std::string& text : {latin, euro}) {
      const bool holds = encoding == "WIN1252" || text == latin;
      SCOPED_TRACE(text);
      if (holds) {
        SaveCommand(*batch, ++id, text);
        Commit();
        Rows content = Query("SELECT content, encode(convert_to(content, $3), 'hex') FROM kxcore.command "
                             "WHERE batch_id = $1 AND command_id = $2",
                             {Id(*batch), std::to_string(id), encoding});
        ASSERT_EQ(content.size(), 1u);
        EXPECT_EQ(content.at(0, 0), text);
        EXPECT_EQ(content.at(0, 1), Query("SELECT encode(convert_to($1, $2), 'hex')", {text, encoding}).at(0, 0));
        continue;
      }
      Raised([&] { SaveCommand(*batch, id + 1, text); });
      EXPECT_NE(RequestErrors().find("holds a character the database's encoding " + encoding + " cannot hold (U+20AC"),
                std::string::npos)
          << RequestErrors();
      EXPECT_EQ(Query("SELECT count(*) FROM kxcore.command WHERE batch_id = $1 AND command_id = $2",
                      {Id(*batch), std::to_string(id + 1)})
                    .at(0, 0),
                "0");
    }
    Detach();
  }
  // No text of the server is left that a client of UTF-8 cannot read.
  Query("SELECT * FROM kxcore.command");
}

INSTANTIATE_TEST_SUITE_P(Encodings, RecordsOfEncoding, ::testing::Values("WIN1252", "LATIN1"),
                         [](const auto& info) { return std::string(info.param); });

// The request errors take the gateway's explanations through buffers of their own: a long one of
// characters of several bytes reaches the list and the log cut between two characters, its cut marked.
TEST_F(Records, ALongExplanationReachesTheRequestErrorsCutBetweenCharacters) {
  Open("MS", "kx21");
  std::string sql = "SELECT ";
  for (int k = 0; k < 100; ++k) sql += "\u00e9\u20ac";
  for (std::size_t shift = 0; shift < 3; ++shift) {
    SCOPED_TRACE(shift);
    ASSERT_LT(Gateway::kxExecuteSQL((std::string(shift, ' ') + sql).c_str(), 0, nullptr), 0);
    Global::AddRequestError(std::string("ExplanationTest"));
    const auto& list = Global::RequestErrorList();
    ASSERT_GE(list.size(), 2u);
    const std::string& shown = list[1];
    EXPECT_NE(shown.find("The statement failed: "), std::string::npos) << shown;
    EXPECT_EQ(utf8::FirstStrayByte(shown), std::string::npos) << shown;
    EXPECT_EQ(shown.substr(shown.size() - 3), "\u2026") << shown;
  }
  std::ifstream in(Global::RequestLogPath(), std::ios::binary);
  const std::string log((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(log.find("ExplanationTest"), std::string::npos);
  EXPECT_EQ(utf8::FirstStrayByte(log), std::string::npos);
  Detach();
}

// A query text whose characters of two, three and four bytes fall on every edge of its segments,
// shifted by one to three bytes: each segment is a text of its own, and the server joins them into
// the same text.
TEST_F(Records, SegmentsEndBetweenCharactersAndJoinIntoTheSameText) {
  for (const char* type : {"MS", "CT"}) {
    Open(type, "kx21");
    auto batch = NewBatch();
    std::int32_t id = 0;
    for (const std::string wide : {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"}) {
      for (std::size_t shift = 0; shift < 4; ++shift) {
        std::string text = std::string(shift, 'a');
        for (int i = 0; i < 600; ++i) text += wide;
        text += ";";
        SCOPED_TRACE(std::string(type) + " " + std::to_string(wide.size()) + "-byte characters after " +
                     std::to_string(shift));
        SaveCommand(*batch, ++id, text);
      }
    }
    Commit();
    // 601 to 604 characters: segments 0 to 2, of 255, 255 and the rest.
    Rows content = Query("SELECT c.content, (SELECT count(*) FROM kxcore.command_segment s WHERE s.batch_id = c.batch_id "
                         "AND s.command_id = c.command_id) FROM kxcore.command c WHERE c.batch_id = $1 ORDER BY c.command_id",
                         {Id(*batch)});
    ASSERT_EQ(content.size(), 12u);
    std::size_t row = 0;
    for (const std::string wide : {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"}) {
      for (std::size_t shift = 0; shift < 4; ++shift, ++row) {
        std::string text = std::string(shift, 'a');
        for (int i = 0; i < 600; ++i) text += wide;
        EXPECT_EQ(content.at(row, 0), text + ";") << type << " row " << row;
        EXPECT_EQ(content.at(row, 1), "3") << type << " row " << row;
      }
    }
    Detach();
  }
}

// On a server that keeps a kana and its sound mark as one character (か゚, EUC_JIS_2004 A4F7), the
// mark alone is no character of its own: a segment never ends between the two, and the joined text is
// the server's own conversion of the whole. Each shift puts a pair across another edge of a segment; a
// segment that ends in blanks keeps them.
TEST_F(Records, SegmentsOfAServerThatJoinsMarksKeepALetterWithItsMark) {
  UseOwnDatabase("EUC_JIS_2004");
  WriteScheduler({{"Schema", server_.database}});
  AddDatabase("RQOWN", "MS");
  Attach("RQOWN", "MS", "kx21");
  auto batch = NewBatch();
  std::vector<std::string> texts;
  for (std::size_t shift = 0; shift < 2; ++shift) {
    std::string text = std::string(shift, 'a');
    for (int i = 0; i < 300; ++i) text += "\u304b\u309a";
    texts.push_back(text + ";");
    SCOPED_TRACE(shift);
    SaveCommand(*batch, static_cast<std::int32_t>(texts.size()), texts.back());
  }
  texts.push_back(std::string(253, 'a') + "   \u304b\u309a;");
  SaveCommand(*batch, static_cast<std::int32_t>(texts.size()), texts.back());
  Commit();
  for (std::size_t k = 0; k < texts.size(); ++k) {
    Rows content = Query("SELECT content, convert_to(content, 'EUC_JIS_2004') = convert_to($3, 'EUC_JIS_2004') "
                         "FROM kxcore.command WHERE batch_id = $1 AND command_id = $2",
                         {Id(*batch), std::to_string(k + 1), texts[k]});
    ASSERT_EQ(content.size(), 1u) << k;
    EXPECT_EQ(content.at(0, 0), texts[k]) << k;
    EXPECT_EQ(content.at(0, 1), "t") << k;
  }
  Detach();
}

// Lengths are counted in characters as the user sees them, whatever bytes each takes.
TEST_F(Records, TextLengthsCountCharacters) {
  Open("CT", "kx21");
  std::string umlauts78;
  for (int i = 0; i < 78; ++i) umlauts78 += "\xC3\xBC";
  const std::string umlauts40 = umlauts78.substr(0, 80), umlauts75 = umlauts78.substr(0, 150);
  auto user = std::make_shared<clsBatchUser>();
  user->SetClientId(Variant(umlauts78.substr(0, 62)));  // 31 characters
  user->Save();
  for (const std::string& name : {umlauts40, umlauts75}) {
    clsBatch batch;
    batch.SetBatchUser(user);
    batch.SetBatchName(Variant(name));
    batch.SetJobIncrement(Variant(std::int16_t{1}));
    batch.Save();
    Commit();
    EXPECT_EQ(Query("SELECT batch_name, client_id FROM kxcore.batch WHERE batch_id = $1", {Id(batch)}).cells[0],
              (std::vector<std::string>{name, umlauts78.substr(0, 62)}));
  }
  clsBatch batch;
  EXPECT_EQ(Raised([&] { batch.SetBatchName(Variant(umlauts78)); }).number(), automation::kSubscriptOutOfRange);
  Detach();
}

TEST_F(Records, LogonCommandKeepsTheTemplateHeadAndTheDatabaseName) {
  struct Head {
    const char* type;
    const char* connect;
    const char* head;
  } heads[] = {
      {"OR", "user=/%s pw=/%s", "user=/%s"}, {"OD", "DSN=x/0more", "DSN=x/0"}, {"OD", "DSN=x", "D"},
      {"MS", "server", "se"},                {"", "a/%sb", "a/%s"},
  };
  for (const auto& h : heads) {
    clsCommandLogon logon;
    logon.SetDatabaseType(h.type);
    logon.SetConnectionString(Variant(h.connect));
    EXPECT_EQ(logon.ConnectionString(), h.head) << h.type << " " << h.connect;
  }
  struct Use {
    const char* type;
    const char* text;
    const char* database;
  } uses[] = {
      {"MS", "sa|sales@srv1", "sales"}, {"SY", "sales@srv1", "sales"}, {"CT", "sa|sales", ""},
      {"MS", "@srv", ""},              {"OR", "sa|sales@srv1", ""},   {"D2", "sales@srv1", ""},
  };
  for (const auto& u : uses) {
    clsCommandLogon logon;
    logon.SetDatabaseType(u.type);
    logon.SetUseDatabase(u.text);
    EXPECT_EQ(logon.UseDatabase(), u.database) << u.type << " " << u.text;
  }
  // A server of version 1.0 receives the first five parameters only.
  for (const char* login : {"kx10", "kx21"}) {
    SCOPED_TRACE(login);
    Open("MS", login);
    auto batch = NewBatch();
    clsBatchCommand command;
    command.setparent(batch.get());
    command.SetCommandId(1);
    clsCommandLogon logon;
    logon.setparent(&command);
    logon.SetSystemName("SALES");
    logon.SetLogonName("reporter");
    logon.SetLogonPassword(Variant("   "));
    logon.SetDatabaseType("MS");
    logon.SetConnectionString(Variant("srv=/%s;db=/%s"));
    logon.SetUseDatabase("reporter|sales@srv");
    logon.Save();
    Commit();
    Rows r = Query("SELECT args, logon_pw, use_database, conn_string, db_type FROM kxcore.command_logon "
                   "WHERE batch_id = $1",
                   {Id(*batch)});
    ASSERT_EQ(r.size(), 1u);
    EXPECT_TRUE(r.IsNull(0, 1));
    if (std::string(login) == "kx10") {
      EXPECT_EQ(r.at(0, 0), "5");
      EXPECT_TRUE(r.IsNull(0, 2) && r.IsNull(0, 3) && r.IsNull(0, 4));
    } else {
      EXPECT_EQ(r.at(0, 0), "8");
      EXPECT_EQ(r.at(0, 2), "sales");
      EXPECT_EQ(r.at(0, 3), "srv=/%s");
      EXPECT_EQ(r.at(0, 4), "MS");
    }
    Detach();
  }
}

TEST_F(Records, QueryPropertiesByServerVersion) {
  for (const char* login : {"kx20", "kx21"}) {
    SCOPED_TRACE(login);
    Open("MS", login);
    auto batch = NewBatch();
    clsQuery query;
    query.setparent(batch.get());
    query.SetTransactionType(2);
    query.SetIsolationLevel(3);
    query.SetWait(Variant("YN"));
    query.SetRowGovernor(Variant(0));
    query.SetElapsedGovernor(Variant(-5));
    query.SetBlobGovernor(Variant(64000));
    query.SetReplaceData(Variant("N"));
    query.SetDmsVer("PRO");
    EXPECT_EQ(Raised([&] { query.SetWait(Variant("Yes!")); }).number(), automation::kSubscriptOutOfRange);
    query.Save();
    Commit();
    Rows r = Query("SELECT args, txn_type, isolation, wait, row_gov, elapsed_gov, blob_gov, replace_data, dms_ver "
                   "FROM kxcore.query_property WHERE batch_id = $1",
                   {Id(*batch)});
    ASSERT_EQ(r.size(), 1u);
    const bool v21 = std::string(login) == "kx21";
    EXPECT_EQ(r.at(0, 0), v21 ? "10" : "9");
    EXPECT_EQ(r.at(0, 1) + r.at(0, 2) + r.at(0, 3), "23Y");
    EXPECT_TRUE(r.IsNull(0, 4) && r.IsNull(0, 5));
    EXPECT_EQ(r.at(0, 6), "64000");
    EXPECT_EQ(r.at(0, 7), "N");
    if (v21) EXPECT_EQ(r.at(0, 8), "PRO");
    else EXPECT_TRUE(r.IsNull(0, 8));
    Detach();
  }
}

TEST_F(Records, KnownUserGetsTheServersIdentifiers) {
  Open("CT", "kx21");
  clsKnownUser known;
  EXPECT_TRUE(known.SystemID().IsNull() && known.LogonID().IsNull());
  known.SetSystemName(Variant("SALESDB"));
  known.SetUserName(Variant("reporter"));
  known.SetUserPW(Variant("~1sealed"));
  known.SetConnectionType(Variant("M"));
  known.Update();
  Commit();
  ASSERT_FALSE(known.SystemID().IsNull() || known.LogonID().IsNull());
  Rows r = Query("SELECT s.system_name, l.user_name, l.user_pw, l.conn_type FROM kxcore.known_logon l "
                 "JOIN kxcore.known_system s USING (system_id) WHERE l.logon_id = $1",
                 {std::to_string(known.LogonID().ToInt32())});
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r.at(0, 0) + "," + r.at(0, 1) + "," + r.at(0, 2) + "," + r.at(0, 3), "SALESDB,reporter,~1sealed,M ");
  Detach();
}

TEST_F(Records, AFailedSaveIsExplainedAndRolledBackAndATypeWithoutProceduresSendsNothing) {
  Open("MS", "kx21");
  const std::string client = "rollback " + std::to_string(::getpid());
  auto batch = NewBatch(client);
  clsBatch bad;
  bad.SetBatchUser(batch->mBatchUserParent);
  bad.SetJobIncrement(Variant(std::int16_t{1}));
  bad.SetJobFrequency(Variant(std::int16_t{5}));
  bad.SetJobDay(Variant(std::int16_t{99}));  // a weekday code no server can read
  Global::RequestErrorList().clear();
  AutomationError e = Raised([&] { bad.Save(); });
  EXPECT_EQ(e.number(), kObjectErrorBase + 1);
  EXPECT_EQ(e.description(), "KX_BATCH error");
  EXPECT_EQ(RequestErrors().rfind("Batch.KxBatch: BatchId ()", 0), 0u) << RequestErrors();
  EXPECT_NE(RequestErrors().find("weekday code"), std::string::npos) << RequestErrors();
  Commit();
  EXPECT_EQ(Query("SELECT 1 FROM kxcore.batch_user WHERE client_id = $1", {client}).size(), 0u);
  EXPECT_EQ(Query("SELECT 1 FROM kxcore.batch WHERE batch_id = $1", {Id(*batch)}).size(), 0u);
  Detach();

  // "D2" is allowed as a type while the central database is a server; it has no procedures, and a
  // save on it fails instead of answering success for a batch that was never written.
  WriteScheduler({{"REQDB", "RQMS"}});
  Open("MS", "kx21");
  auto kept = NewBatch();
  ServerDatabase::Instance().SetDatabaseType("D2");
  clsBatch lost;
  lost.SetBatchUser(kept->mBatchUserParent);
  lost.SetJobIncrement(Variant(std::int16_t{1}));
  Global::RequestErrorList().clear();
  EXPECT_EQ(Raised([&] { lost.Save(); }).description(), "KX_BATCH error");
  EXPECT_NE(RequestErrors().find(Global::FormatMessage(3016, {std::string("D2")})), std::string::npos);
  EXPECT_TRUE(lost.BatchId().IsNull());
  ServerDatabase::Instance().SetDatabaseType("MS");
  Detach();
}

}  // namespace
}  // namespace rqtest
