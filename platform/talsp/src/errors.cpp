// Error objects and the exception manager. The manager keeps copies, never pointers, so an error may be
// deleted by its catcher whether or not it was registered.
#include "talsp/errors.h"

#include <cerrno>
#include <cstring>

#include "talsp/log.h"

// Builds error objects and keeps a process-wide list of the registered ones. talspMakeError fills
// an error and hands it to the manager, which copies number, kind and text into a record and gives
// the error that record's id; talspRaise throws the result. Records leave the list through
// unRegisterException or a report to the process protocol.
void EFError::insertBacktrace(const char* file, int32_t line, const std::string& text) {
    backtrace_.push_back({file ? file : "", line, text});
}

std::string EFError::backtraceText() const {
    std::string out;
    for (const auto& b : backtrace_) {
        out += b.file + "(" + std::to_string(b.line) + "): " + b.text + "\n";
    }
    return out;
}

// Uses errno as it stands now, so a call that changes it between the failure and this constructor
// changes the text; both arguments are ignored.
ExFile::ExFile(int, int) { setText(std::strerror(errno)); }

namespace {
std::mutex& singletonMutex() {
    static std::mutex m;
    return m;
}
ExMemory* g_memory = nullptr;
ExManager* g_manager = nullptr;
}  // namespace

ExMemory* ExMemory::instance() {
    std::lock_guard<std::mutex> g(singletonMutex());
    if (!g_memory) {
        g_memory = new ExMemory();
        g_memory->setText("out of memory");
    }
    return g_memory;
}

void ExMemory::destroyInstance() {
    std::lock_guard<std::mutex> g(singletonMutex());
    delete g_memory;
    g_memory = nullptr;
}

ExManager* ExManager::instance() {
    std::lock_guard<std::mutex> g(singletonMutex());
    if (!g_manager) g_manager = new ExManager();
    return g_manager;
}

void ExManager::destroyInstance() {
    std::lock_guard<std::mutex> g(singletonMutex());
    delete g_manager;
    g_manager = nullptr;
}

void ExManager::addException(EFError* e) {
    if (!e || e == static_cast<EFError*>(ExMemory::instance())) return;
    std::lock_guard<std::mutex> g(mutex_);
    if (e->isRegistered()) return;
    // Ids start at 1, since 0 in an error means not registered.
    uint64_t id = nextId_++;
    records_.push_back({id, e->getErrorNumber(), e->kindName(), e->getText()});
    e->setRegistrationId(id);
}

bool ExManager::existsException(int32_t number) const {
    std::lock_guard<std::mutex> g(mutex_);
    if (number == -1) return !records_.empty();
    for (const auto& r : records_)
        if (r.number == number) return true;
    return false;
}

void ExManager::unRegisterException(EFError* e) {
    if (!e || !e->isRegistered()) return;
    std::lock_guard<std::mutex> g(mutex_);
    for (auto it = records_.begin(); it != records_.end(); ++it) {
        // Matched by id, not address; after a report no record matches and only the error's own id
        // is cleared.
        if (it->id == e->registrationId()) {
            records_.erase(it);
            break;
        }
    }
    e->setRegistrationId(0);
}

void ExManager::reportExceptions() { reportExceptions(false, std::string()); }

std::string ExManager::reportExceptions(bool append, const std::string& text) {
    std::vector<Record> taken;
    {
        std::lock_guard<std::mutex> g(mutex_);
        // Emptied under the lock but written after it, so a logger that registers an error does
        // not deadlock on this non-recursive mutex; that error waits for the next report.
        taken.swap(records_);
    }
    std::string out = text;
    for (const auto& r : taken) {
        EFErrorProtocol::instance()->write(1, r.kind, r.text);
        if (append) {
            // Text "a" with records "b" and "c" becomes three lines, with no line break after "c".
            if (!out.empty() && out.back() != '\n') out += "\n";
            out += r.text;
        }
    }
    return out;
}

size_t ExManager::count() const {
    std::lock_guard<std::mutex> g(mutex_);
    return records_.size();
}

ExGeneric* talspMakeError(int32_t number, const std::string& text, const char* file, int32_t line) {
    auto* e = new ExGeneric();
    e->setErrorNumber(number);
    e->setText(text);
    e->insertBacktrace(file, line, text);
    // Registered last, because the record copies the number and text as they are now.
    ExManager::instance()->addException(e);
    return e;
}

void talspRaise(int32_t number, const std::string& text, const char* file, int32_t line) {
    // The record outlives the thrown object unless the catcher unregisters the error before
    // deleting it.
    throw talspMakeError(number, text, file, line);
}
