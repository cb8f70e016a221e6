// Services for the engine's tests: messages from a small table of our own texts, options and printers
// the test sets, a reversible cipher stand-in and a fatal handler that throws instead of ending.
#pragma once
#include "engine/Errors.h"
#include "engine/Services.h"

#include <filesystem>
#include <functional>
#include <stdlib.h>
#include <unistd.h>
#include <map>
#include <string>
#include <vector>

namespace taskhost::engine::fakes {

// Stands in for the engine's surroundings so that a test can steer the answers and look at the
// calls afterwards. The overrides read the public fields at call time, so a change made between
// two calls takes effect at once. Questions and information texts gather in shown and
// notifications in events, in call order. Calls that would need a database, another application or
// a remote schedule end in unavailable(), whose exception stops a test that reaches one by
// accident.
class TestServices : public Services {
public:
    UserOptions opts;
    std::vector<std::string> installedPrinters{"Office Laser", "Draft Printer"};
    std::vector<std::pair<int32_t, std::string>> events;
    std::vector<std::string> shown;
    bool confirmAnswer = true;
    bool riskyAnswer = false;
    std::filesystem::path tempDir = std::filesystem::temp_directory_path();

    // An unknown number does not fail: 9999 yields "Message 9999". The ^1 and ^2 marks stay in the
    // text for the caller to fill. The weekday names stand under two number ranges with the same
    // words, so a text alone does not show which range was asked.
    std::string message(int32_t n) override {
        static const std::map<int32_t, std::string> texts = {
            {628, "(not scheduled)"}, {2603, "Once"}, {2604, "on ^1"}, {2608, "(none)"},
            {2612, "Will not run"}, {2613, "Active"}, {2614, "On hold"}, {2615, " (registering)"},
            {2616, " (blocked)"}, {2617, "From ^1"}, {2619, "on day ^1"}, {2620, "on the ^1 ^2"},
            {2630, "Every day"}, {2631, "Every ^1 days"}, {2632, "Every week"}, {2633, "Every ^1 weeks"},
            {2634, "Every month"}, {2635, "Every ^1 months"}, {2636, "Every hour"}, {2637, "Every ^1 hours"},
            {2801, "~none"}, {3601, "day"}, {3602, "Sunday"}, {3603, "Monday"}, {3604, "Tuesday"},
            {3605, "Wednesday"}, {3606, "Thursday"}, {3607, "Friday"}, {3608, "Saturday"}, {3613, "first"},
            {3614, "second"}, {3615, "third"}, {3616, "fourth"}, {3617, "last"}, {3623, "Local"},
            {3624, "Server"}, {3629, "Sunday"}, {3630, "Monday"}, {3631, "Tuesday"}, {3632, "Wednesday"},
            {3633, "Thursday"}, {3634, "Friday"}, {3635, "Saturday"}};
        auto it = texts.find(n);
        return it != texts.end() ? it->second : "Message " + std::to_string(n);
    }
    UserOptions options() override { return opts; }
    // The codes are the TaskTypeCode values of Env.h. The extension is compared with case, so
    // "a.RPT" gets type 1, as does a name with an unlisted extension or none.
    TaskTypeInfo taskTypeOfFile(const std::string& fileName) override {
        const auto ext = std::filesystem::path(fileName).extension().string();
        if (ext == ".rpt") return {2, "TestWriter.Application"};
        if (ext == ".anl") return {4, "TestAnalysis.Application"};
        if (ext == ".mac") return {8, ""};
        if (ext == ".sh" || ext == ".bat") return {16, ""};
        return {1, ""};
    }
    std::vector<ExportKind> exportKinds() override {
        return {{"dbf", true, false}, {"xls", true, true}, {"txt", true, true}, {"htm", false, true}};
    }
    std::vector<std::string> printers() override { return installedPrinters; }
    void notify(int32_t event, const std::string& text) override { events.emplace_back(event, text); }
    // Reversible and visibly not the clear text; enough to prove which form is stored where.
    std::string encryptPassword(const std::string& plain) override {
        // The prefix is four characters long, and decryptPassword skips just that many. XOR with 5
        // undoes itself: "abc" becomes "enc:dgf", and d, g, f turn back into abc.
        std::string out = "enc:";
        for (char c : plain) out += static_cast<char>(c ^ 0x5);
        return out;
    }
    std::string decryptPassword(const std::string& enc) override {
        std::string out;
        // The prefix is not checked: a text of four characters or fewer gives an empty result.
        for (size_t i = 4; i < enc.size(); ++i) out += static_cast<char>(enc[i] ^ 0x5);
        return out;
    }
    // Runs while the question is up, as whatever the loop lets in then (a client's call).
    std::function<void()> onConfirm;
    bool confirm(const std::string& text) override {
        // The text is recorded before the callback runs and the answer is read after it, so
        // onConfirm can inspect the question and still change confirmAnswer.
        shown.push_back(text);
        if (onConfirm) onConfirm();
        return confirmAnswer;
    }
    // Without a window the preset Cancel is taken; a test that plays the user sets the answer.
    bool confirmRisky(const std::string& text) override {
        shown.push_back(text);
        return riskyAnswer;
    }
    void inform(const std::string& text) override { shown.push_back(text); }
    [[noreturn]] void fatal(const std::string& source, const std::string& text) override {
        throw FatalError(source, text);
    }
    std::string newTempFile(const std::string& prefix) override {
        std::string pattern = (tempDir / (prefix + "XXXXXX")).string();
        // mkstemp overwrites the six X in place and creates the file, so the name is taken at
        // once. Only the descriptor is closed below; the empty file stays on disk.
        const int fd = mkstemp(pattern.data());
        if (fd < 0) throw std::runtime_error("cannot create a temporary file");
        ::close(fd);
        return pattern;
    }
    // Without a database or outside applications; the database tests override these.
    void storeBatchDescription(int32_t, const automation::ObjectRef&, bool) override { unavailable(); }
    void exportBatchDescription(int32_t, const std::string&) override { unavailable(); }
    void writeBatchDescription(int32_t, files::ReplacingWriter&) override { unavailable(); }
    automation::ObjectRef rebuildFromBdoFile(const automation::ObjectRef&, const std::string&) override { unavailable(); }
    automation::ObjectRef createObject(const std::string&) override { unavailable(); }
    void checkAppVersion(const automation::ObjectRef&, int16_t&, int16_t&, std::string&) override { unavailable(); }
    bool warnToolsMissing(bool) override { return false; }
    std::unique_ptr<RemoteSchedule> createRemoteSchedule() override { unavailable(); }

private:
    // Being noreturn, it lets overrides with a return type consist of this call alone, without a
    // return statement.
    [[noreturn]] static void unavailable() { throw std::runtime_error("not available in this test"); }
};

} // namespace taskhost::engine::fakes
