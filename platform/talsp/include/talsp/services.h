// Start-up and shut-down of the services, the option parser and folder helpers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class SPInit {
public:
    // Counted: every call must be balanced by termTalServices. The ini name of the latest start is kept.
    static void initTalServices(const char* a, const char* b, const char* c, const char* ini);
    static void termTalServices();
    static int32_t startCount();
    static std::string iniFile();
};

// getopt in the form the services library offers: getOpt returns the option character, -1 at the end and
// 0 on an error whose text getErrorMsg gives; getOptArg holds the argument of the last option.
class SPGetOpt {
public:
    int getOpt(int argc, char** argv, const char* options);
    const std::string& getOptArg() const { return arg_; }
    const std::string& getErrorMsg() const { return error_; }

private:
    int index_ = 1;
    std::string arg_;
    std::string error_;
};

class SPDir {
public:
    // mode bits as the C runtime spells them: 0x4000 directory, 0x0100 readable, 0x0080 writable.
    static bool exists(const std::string& path, int mode);
    // File names (not paths) of folder that match the wildcard pattern ("*.cpf"), any case, sorted.
    static bool readDir(const std::string& folder, std::vector<std::string>& names, const std::string& pattern,
                        void* = nullptr, void* = nullptr);
    static bool createDir(const std::string& path);
};
