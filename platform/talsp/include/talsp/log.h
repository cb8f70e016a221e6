// Error protocol and loggers. A protocol owns its loggers and hands every message to each logger whose type
// mask has the message's type bit. The process has one protocol; a server document keeps one of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <sys/types.h>

// A logged text as one line of a log: every control character (a line break, a tab, an escape, one of
// U+0080 to U+009F) becomes a blank, so that a text a host or a file gave (a font name, a path) can neither
// start a log entry of its own making nor steer the terminal that shows the log.
std::string efLoggedText(const std::string& text);

class EFLogger {
public:
    virtual ~EFLogger() = default;
    void setTypeMask(int32_t mask) { mask_ = mask; }
    int32_t getTypeMask() const { return mask_; }
    void setName(const std::string& name) { name_ = name; }
    const std::string& getName() const { return name_; }
    // Type codes are 1 (error), 2 (soft error / warning), 4 (information), 8 (trace). The loggers of this
    // file write the source and text as efLoggedText gives them.
    virtual void write(int16_t type, const std::string& source, const std::string& text) = 0;

private:
    int32_t mask_ = 15;
    std::string name_;
};

// Appends one line per message to folder/file. When the file grows past maxKb kilobytes its lines are kept
// in file + ".old" (or the first of ".old1" ... that is free or the user's own, where another account's entry
// stands at the name) and it starts again empty (keepKb is accepted for the callers' form).
class EFFileLog : public EFLogger {
public:
    EFFileLog(const std::string& folder, const std::string& file, int32_t maxKb, int32_t keepKb, bool);
    void write(int16_t type, const std::string& source, const std::string& text) override;
    const std::string& path() const { return path_; }

private:
    void rotateFull(int fd);
    std::string path_;
    int32_t maxKb_;
    // The size at which this log last could not be copied, -1 when it could: a log whose copy cannot be
    // written is tried again only once it has grown by another limit, not at every line past it.
    off_t uncopiedAt_ = -1;
    // The same for a copy that was made but not followed by the emptying (a line was in flight): the size the
    // log was copied at, -1 once a rotation of this process emptied it.
    off_t unemptiedAt_ = -1;
    std::mutex m_;
};

// The steps of a file log's write that a test acts at, playing another process's line or rotation there; the
// observer is called on the writing thread as the step comes: "emptying" (a rotation that holds its copy, the
// marks of lines in flight and the log's size as it copied it, about to empty the log) and "unmarked" (a line
// that went with neither the log's lock nor a mark is in the log, about to be looked for). Nothing but tests
// sets one; efObserveLogSteps({}) removes it.
using EFLogStepObserver = std::function<void(const std::string& step)>;
void efObserveLogSteps(EFLogStepObserver observer);

// The system's own event log: syslog under the logger's name.
class EFEventLog : public EFLogger {
public:
    explicit EFEventLog(bool);
    void write(int16_t type, const std::string& source, const std::string& text) override;
};

class EFErrorProtocol {
public:
    EFErrorProtocol() = default;
    virtual ~EFErrorProtocol() = default;
    static EFErrorProtocol* instance();
    static void destroyInstance();

    // Takes the logger over.
    void insertLogger(EFLogger* logger);
    // Hands the message to each logger; a protocol of its own may pass it on elsewhere too.
    virtual void write(int16_t type, const std::string& source, const std::string& text);
    size_t loggerCount();

private:
    std::mutex m_;
    std::vector<std::unique_ptr<EFLogger>> loggers_;
};

class EFErrorHandler {
public:
    static EFErrorHandler* instance();
    static void destroyInstance();
    // Writes one entry to the given protocol, or to the process protocol when none is given.
    void writeLogProtocol(const std::string& text, const std::string& source, int16_t type,
                          EFErrorProtocol* protocol = nullptr, const char* = nullptr, const char* = nullptr);
};
