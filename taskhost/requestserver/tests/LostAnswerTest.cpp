// A request server whose answer to a commit never reaches the scheduler: the server committed, the
// connection dies before the scheduler hears of it. Saving again or deleting again must end with
// exactly one batch for the task (or none once it is deleted). And a save the server never took
// changes nothing here either. The scheduler reaches the server through a relay of the test's own,
// which can let a commit through and cut the answer, or refuse every connection.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "RegistrationFixture.h"

namespace rqtest {
namespace {

using namespace taskhost;
using namespace taskhost::engine;

// A relay on a socket of its own between libpq clients and the server. It reads the messages of both
// sides as they pass, to find a client's COMMIT and the server's answer to it.
class Relay {
 public:
  bool Start(const PgServer& server, std::string& why) {
    target_ = server.socketDir + "/.s.PGSQL." + server.port;
    char dir[] = "/tmp/kxrelay.XXXXXX";
    if (!::mkdtemp(dir)) {
      why = "cannot make the relay's folder";
      return false;
    }
    dir_ = dir;
    own_ = server;
    own_.socketDir = dir_;
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    const std::string path = dir_ + "/.s.PGSQL." + server.port;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener_, 16) != 0 ||
        ::pipe2(stop_, O_CLOEXEC) != 0) {
      why = std::string("cannot listen on the relay's socket: ") + std::strerror(errno);
      return false;
    }
    acceptor_ = std::thread([this] { Accept(); });
    return true;
  }
  ~Relay() {
    if (acceptor_.joinable()) {
      (void)!::write(stop_[1], "x", 1);
      acceptor_.join();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& t : relays_) t.join();
    for (int fd : {listener_, stop_[0], stop_[1]})
      if (fd >= 0) ::close(fd);
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  // The server as the scheduler sees it through the relay.
  const PgServer& Server() const { return own_; }
  // The next COMMIT a client sends reaches the server; its answer does not reach the client.
  void CutNextCommitAnswer() { cutNext_ = true; }
  int CutAnswers() const { return cut_; }
  // While down, every connection is closed as soon as it is made.
  void SetDown(bool down) { down_ = down; }

 private:
  // The messages read so far on one side of a connection: the first message of a client has no type
  // byte (the start-up message, or a request for encryption that the server answers with one byte).
  struct Reader {
    std::string buffer;
    bool typed;
    // Calls `seen` with each whole message's type and body; false when `seen` says stop.
    template <class F>
    bool Feed(const char* data, std::size_t n, F&& seen) {
      buffer.append(data, n);
      for (;;) {
        const std::size_t head = typed ? 5 : 4;
        if (buffer.size() < head) return true;
        std::uint32_t len = 0;
        for (std::size_t i = head - 4; i < head; ++i) len = len << 8 | static_cast<unsigned char>(buffer[i]);
        const std::size_t total = (typed ? 1 : 0) + len;
        if (len < 4 || buffer.size() < total) return true;
        const char type = typed ? buffer[0] : '\0';
        const std::string body = buffer.substr(head, total - head);
        buffer.erase(0, total);
        if (!typed) {
          // 80877103 asks for SSL, 80877104 for GSS encryption; a start-up message ends the untyped part.
          std::uint32_t code = 0;
          for (int i = 0; i < 4 && i < static_cast<int>(body.size()); ++i) code = code << 8 | static_cast<unsigned char>(body[i]);
          typed = code != 80877103 && code != 80877104;
        }
        if (!seen(type, body)) return false;
      }
    }
  };

  void Accept() {
    for (;;) {
      pollfd fds[2] = {{listener_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) continue;
      if (fds[1].revents) return;
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      if (down_) {
        ::close(client);
        continue;
      }
      std::lock_guard<std::mutex> lock(mutex_);
      relays_.emplace_back([this, client] { Pass(client); });
    }
  }

  void Pass(int client) {
    const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, target_.c_str(), sizeof a.sun_path - 1);
    if (server < 0 || ::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ::close(client);
      if (server >= 0) ::close(server);
      return;
    }
    Reader fromClient{{}, false}, fromServer{{}, true};
    bool cutting = false, open = true;
    char data[65536];
    while (open) {
      pollfd fds[3] = {{client, POLLIN, 0}, {server, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      if (::poll(fds, 3, -1) < 0) continue;
      if (fds[2].revents) break;
      if (fds[0].revents) {
        const ssize_t n = ::read(client, data, sizeof data);
        if (n <= 0) break;
        fromClient.Feed(data, static_cast<std::size_t>(n), [&](char type, const std::string& body) {
          // A parse message: the statement's name, then its text.
          if (type == 'P' && cutNext_) {
            const std::size_t name = body.find('\0');
            if (name != std::string::npos && body.compare(name + 1, 7, std::string("COMMIT\0", 7)) == 0) {
              cutting = true;
              cutNext_ = false;
            }
          }
          return true;
        });
        if (!SendAll(server, data, static_cast<std::size_t>(n))) break;
      }
      if (fds[1].revents) {
        const ssize_t n = ::read(server, data, sizeof data);
        if (n <= 0) break;
        if (!cutting) {
          if (!SendAll(client, data, static_cast<std::size_t>(n))) break;
          continue;
        }
        // The server's answer to the commit is read whole (the commit is done once it says it is
        // ready again) and dropped with the connection.
        open = fromServer.Feed(data, static_cast<std::size_t>(n), [&](char type, const std::string&) {
          if (type != 'Z') return true;
          ++cut_;
          return false;
        });
      }
    }
    ::close(client);
    ::close(server);
  }

  static bool SendAll(int fd, const char* data, std::size_t n) {
    while (n > 0) {
      const ssize_t k = ::send(fd, data, n, MSG_NOSIGNAL);
      if (k <= 0) return false;
      data += k;
      n -= static_cast<std::size_t>(k);
    }
    return true;
  }

  std::string dir_, target_;
  PgServer own_;
  int listener_ = -1;
  int stop_[2] = {-1, -1};
  std::atomic<bool> cutNext_{false}, down_{false};
  std::atomic<int> cut_{0};
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<std::thread> relays_;
};

class LostAnswer : public RegistrationTest {
 protected:
  void SetUp() override {
    RegistrationTest::SetUp();
    std::string why;
    ASSERT_TRUE(relay_.Start(server_, why)) << why;
    // The scheduler's entries lead through the relay; the test's own connection does not.
    server_ = relay_.Server();
    UseCentral("MS");
  }
  std::shared_ptr<clsSchedule> WeeklyTask(const std::string& desc) {
    auto task = NewServerTask(desc + ".rpt", "select region, sum(total) from sales", "kx21", desc);
    Weekly(*task);
    task->setGUI(false);
    return task;
  }
  // The batches of that name on the server.
  Rows Batches(const std::string& desc) {
    return Query("SELECT batch_id, active FROM kxcore.batch WHERE batch_name = $1 ORDER BY batch_id", {desc});
  }
  std::string Unique(const std::string& what) { return what + " " + std::to_string(::getpid()); }

  Relay relay_;
};

TEST_F(LostAnswer, ARegistrationSavedAgainAfterItsCommitAnswerWasLostMakesNoSecondBatch) {
  const std::string desc = Unique("Lost registration answer");
  auto task = WeeklyTask(desc);
  relay_.CutNextCommitAnswer();
  EXPECT_FALSE(task->Add());
  ASSERT_EQ(relay_.CutAnswers(), 1) << RequestErrors();
  // The server made and committed the batch; the scheduler keeps no task of it.
  Rows made = Batches(desc);
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made.at(0, 1), "t");
  EXPECT_FALSE(MirrorOf(task->Id()).found);

  // Saved again, as the task editor does after the failure: the server answers with that batch.
  Describe(*task, "kx21");
  ASSERT_TRUE(task->Add()) << RequestErrors();
  Rows after = Batches(desc);
  ASSERT_EQ(after.size(), 1u) << "one task, one batch";
  EXPECT_EQ(after.at(0, 0), made.at(0, 0));
  EXPECT_EQ(std::to_string(static_cast<long long>(task->RmtSchedule()->BatchId)), made.at(0, 0));
  EXPECT_EQ(MirrorOf(task->Id()).batchId, task->RmtSchedule()->BatchId);
  EXPECT_EQ(task->Status(), kStatusActive);
  // The second conversation sent the whole registration again, so the batch holds what it says.
  EXPECT_EQ(Query("SELECT count(*) FROM kxcore.command_logon WHERE batch_id = $1", {made.at(0, 0)}).at(0, 0), "1");
  EXPECT_EQ(Query("SELECT content FROM kxcore.command WHERE batch_id = $1", {made.at(0, 0)}).at(0, 0),
            "select region, sum(total) from sales");

  // Another task gets a batch of its own.
  auto other = WeeklyTask(Unique("Another registration"));
  ASSERT_TRUE(other->Add()) << RequestErrors();
  EXPECT_NE(other->RmtSchedule()->BatchId, task->RmtSchedule()->BatchId);
}

// The registration's key is kept in the local database before it is sent: the task saved again from a
// new task object, or after the scheduler started anew, is the same registration and gets the batch
// the server made the first time.
TEST_F(LostAnswer, SavedAgainFromANewObjectOrAfterARestartTheTaskStillHasOneBatch) {
  auto pending = [&] {
    auto rs = modDb::SchedDb->OpenRecordset("RmtSchdl");
    int n = 0;
    if (rs->RecordCount() == 0) return n;
    for (rs->MoveFirst(); !rs->EOF_(); rs->MoveNext()) n += rs->Get("LclId").AsInteger() < 0;
    return n;
  };
  for (const bool restart : {false, true}) {
    const std::string desc = Unique(restart ? "Lost answer, restarted" : "Lost answer, new object");
    SCOPED_TRACE(desc);
    {
      auto task = WeeklyTask(desc);
      relay_.CutNextCommitAnswer();
      EXPECT_FALSE(task->Add());
      ASSERT_EQ(relay_.CutAnswers(), restart ? 2 : 1) << RequestErrors();
    }  // the task object is gone
    Rows made = Batches(desc);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(pending(), 1) << "the key waits in the local database";
    if (restart) {
      // Nothing of the first attempt stays in memory: the program's state is made anew from its files.
      ResetProcess();
      TheEngine().ReleaseSchedules();
      TheEngine().ReleaseCompletedJobs();
      ServerDatabase::Instance().Reset();
      OpenLocal();
      EXPECT_EQ(pending(), 1);
    }
    auto again = WeeklyTask(desc);
    ASSERT_TRUE(again->Add()) << RequestErrors();
    Rows after = Batches(desc);
    ASSERT_EQ(after.size(), 1u) << "one task, one batch";
    EXPECT_EQ(after.at(0, 0), made.at(0, 0));
    EXPECT_EQ(std::to_string(static_cast<long long>(again->RmtSchedule()->BatchId)), made.at(0, 0));
    EXPECT_EQ(MirrorOf(again->Id()).batchId, again->RmtSchedule()->BatchId);
    EXPECT_EQ(pending(), 0) << "the confirmed registration's key is no longer waiting";
  }
  // A task of another report is a registration of its own.
  auto other = WeeklyTask(Unique("Another report"));
  ASSERT_TRUE(other->Add()) << RequestErrors();
  EXPECT_EQ(Batches(Unique("Another report")).size(), 1u);
  EXPECT_EQ(Query("SELECT count(*) FROM kxcore.batch WHERE batch_name LIKE $1", {"Lost answer, % " + std::to_string(::getpid())})
                .at(0, 0),
            "2");
}

TEST_F(LostAnswer, ADeletionAskedAgainAfterItsCommitAnswerWasLostIsDone) {
  const std::string desc = Unique("Lost deletion answer");
  auto task = WeeklyTask(desc);
  ASSERT_TRUE(task->Add()) << RequestErrors();
  const std::int32_t id = task->Id();
  relay_.CutNextCommitAnswer();
  EXPECT_FALSE(task->Delete());
  ASSERT_EQ(relay_.CutAnswers(), 1) << RequestErrors();
  EXPECT_EQ(Batches(desc).size(), 0u) << "the server deleted the batch";
  EXPECT_TRUE(MirrorOf(id).found) << "the scheduler, never told, keeps the task";

  Global::RequestErrorList().clear();
  ASSERT_TRUE(task->Delete()) << RequestErrors();
  EXPECT_TRUE(Global::RequestErrorList().empty()) << RequestErrors();
  EXPECT_FALSE(MirrorOf(id).found);
  EXPECT_EQ(Batches(desc).size(), 0u);
}

TEST_F(LostAnswer, ASaveTheServerNeverTookChangesNothingHereAndIsSentAgainNextTime) {
  const std::string desc = Unique("Refused re-registration");
  auto task = WeeklyTask(desc);
  ASSERT_TRUE(task->Add()) << RequestErrors();
  const std::string batch = std::to_string(static_cast<long long>(task->RmtSchedule()->BatchId));
  const Mirror before = MirrorOf(task->Id());
  auto original = TheEngine().Schedules().Create();
  original->Clone(*task);

  relay_.SetDown(true);
  task->setEdit(true);
  task->setSuppressMultipleSets(0);
  EXPECT_FALSE(task->Revise(1, original.get()));
  EXPECT_EQ(MirrorOf(task->Id()).text, before.text) << "the mirror row still says what the server holds";
  EXPECT_EQ(Query("SELECT replace_data FROM kxcore.query_property WHERE batch_id = $1", {batch}).at(0, 0), "Y");

  relay_.SetDown(false);
  ASSERT_TRUE(task->Revise(1, original.get())) << RequestErrors();
  EXPECT_EQ(Query("SELECT replace_data FROM kxcore.query_property WHERE batch_id = $1", {batch}).at(0, 0), "N");
  EXPECT_NE(MirrorOf(task->Id()).text.find(" msets=0"), std::string::npos) << MirrorOf(task->Id()).text;
  task->setEdit(false);
}

}  // namespace
}  // namespace rqtest
