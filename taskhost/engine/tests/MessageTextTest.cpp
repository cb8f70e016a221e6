// Every message number the engine raises or shows must have a text in the catalogues installed
// beside the programs; otherwise the user reads "Message N is missing ..." instead of the reason.
// The numbers are taken from the engine's sources, so a new message without a text fails here.
#include <messages/messages.h>

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace {

// Reads the message number(s) written right after `at`: "n" or "n, m" (3 or 4 digits each).
void takeNumbers(const std::string& src, size_t at, std::set<int>& found) {
    auto number = [&](size_t& i) {
        while (i < src.size() && src[i] == ' ') ++i;
        size_t end = i;
        while (end < src.size() && std::isdigit(static_cast<unsigned char>(src[end]))) ++end;
        if (end - i < 3 || end - i > 4) return false;
        found.insert(std::stoi(src.substr(i, end - i)));
        i = end;
        return true;
    };
    if (number(at) && at < src.size() && src[at] == ',') number(++at);
}

std::set<int> numbersUsedByEngine() {
    // The forms through which the engine turns a number into a text: raise(n), message(n),
    // bare(n), composed(n, ...), raiseTimeTable(svc, n, ...), perCycle(single, several),
    // missingFileText(svc, n, ...).
    static const char* const calls[] = {"raise(",    "message(",           "bare(", "composed(", "perCycle(",
                                        "raiseTimeTable(svc,", "missingFileText(engine_.svc,"};
    std::set<int> found;
    for (const auto& entry : std::filesystem::directory_iterator(ENGINE_SOURCE_DIR)) {
        if (entry.path().extension() != ".cpp") continue;
        std::ifstream in(entry.path());
        std::stringstream text;
        text << in.rdbuf();
        const std::string source = text.str();
        for (const char* call : calls) {
            const std::string token = call;
            for (size_t at = source.find(token); at != std::string::npos; at = source.find(token, at + 1))
                takeNumbers(source, at + token.size(), found);
        }
    }
    // Names picked by arithmetic in the frequency text: weekdays, ordinals, weekday names of a month.
    for (int n = 3601; n <= 3608; ++n) found.insert(n);
    for (int n = 3613; n <= 3617; ++n) found.insert(n);
    for (int n = 3629; n <= 3635; ++n) found.insert(n);
    return found;
}

TEST(MessageTexts, EveryNumberTheEngineUsesHasAText) {
    const std::set<int> used = numbersUsedByEngine();
    // The scan itself must work, or the test would pass on nothing.
    for (int expected : {628, 2603, 2609, 2622, 2641, 2643, 2647, 2655, 2656, 2801})
        ASSERT_TRUE(used.count(expected)) << "the source scan no longer finds message " << expected;

    messages::Catalogue installed;
    installed.LoadFolder((std::filesystem::read_symlink("/proc/self/exe").parent_path() / "messages").string());
    for (int n : used) {
        const auto text = installed.Find(n);
        EXPECT_TRUE(text && !text->empty()) << "message " << n << " has no text";
    }
}

TEST(MessageTexts, PlaceholdersMatchWhatTheCallerFillsIn) {
    messages::Catalogue engine;
    engine.LoadFile(ENGINE_CATALOGUE);
    // Texts filled with one value (the count or the day list), and the one filled with two.
    for (int n : {2604, 2617, 2619, 2631, 2633, 2635, 2637}) {
        const std::string t = engine.Get(n);
        EXPECT_NE(t.find("^1"), std::string::npos) << n;
        EXPECT_EQ(t.find("^2"), std::string::npos) << n;
    }
    const std::string t = engine.Get(2620);
    EXPECT_NE(t.find("^1"), std::string::npos);
    EXPECT_NE(t.find("^2"), std::string::npos);
}

} // namespace
