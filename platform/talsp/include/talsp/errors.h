// Error objects of the services library and the process-wide exception manager. Errors that end an
// operation are thrown by pointer (the catcher deletes them, except the one shared memory error); errors
// of background work are registered with the manager instead, so a waiting caller can find them later.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct EFBacktraceEntry {
    std::string file;
    int32_t line = 0;
    std::string text;
};

class EFError {
public:
    EFError() = default;
    virtual ~EFError() = default;
    EFError(const EFError&) = default;
    EFError& operator=(const EFError&) = default;

    int32_t getErrorNumber() const { return number_; }
    void setErrorNumber(int32_t n) { number_ = n; }
    const std::string& getText() const { return text_; }
    void setText(std::string t) { text_ = std::move(t); }
    void insertBacktrace(const char* file, int32_t line, const std::string& text);
    const std::vector<EFBacktraceEntry>& getBacktrace() const { return backtrace_; }
    // The third entry point of the original error class: the text of its backtrace, one line per entry.
    virtual std::string backtraceText() const;
    virtual const char* kindName() const { return "EFError"; }

    // Set while the exception manager holds a record of this error.
    bool isRegistered() const { return registeredId_ != 0; }
    uint64_t registrationId() const { return registeredId_; }
    void setRegistrationId(uint64_t id) { registeredId_ = id; }

private:
    int32_t number_ = 0;
    std::string text_;
    std::vector<EFBacktraceEntry> backtrace_;
    uint64_t registeredId_ = 0;
};

class ExGeneric : public EFError {
public:
    const char* kindName() const override { return "ExGeneric"; }
};

// A failed file or system call; the text is the system's explanation of errno at construction.
class ExFile : public EFError {
public:
    ExFile(int a = 0, int b = 0);
    const char* kindName() const override { return "ExFile"; }
};

// The one out-of-memory error of the process. Never deleted by a catcher.
class ExMemory : public EFError {
public:
    static ExMemory* instance();
    static void destroyInstance();
    const char* kindName() const override { return "ExMemory"; }

private:
    ExMemory() = default;
};

// Keeps a copy (number, kind, text) of every registered error, so that registering never makes the
// manager depend on the lifetime of the error object.
class ExManager {
public:
    static ExManager* instance();
    static void destroyInstance();

    void addException(EFError* e);
    // True while any error is registered (the argument is kept for the callers' form; -1 means any).
    bool existsException(int32_t number = -1) const;
    void unRegisterException(EFError* e);
    // Writes the registered errors to the process protocol and forgets them.
    void reportExceptions();
    // As above; with append set the texts are also added, one per line, to text, which is returned.
    std::string reportExceptions(bool append, const std::string& text);
    size_t count() const;

private:
    struct Record {
        uint64_t id;
        int32_t number;
        std::string kind;
        std::string text;
    };
    mutable std::mutex mutex_;
    std::vector<Record> records_;
    uint64_t nextId_ = 1;
};

// Builds a generic error with a number, a text and one backtrace entry, registers it and throws it by
// pointer: the form every hard error of the PDF builder takes.
[[noreturn]] void talspRaise(int32_t number, const std::string& text, const char* file, int32_t line);
// The same error, registered but returned instead of thrown (for errors of background work).
ExGeneric* talspMakeError(int32_t number, const std::string& text, const char* file, int32_t line);
