// The folder of the picture files the tests name in effect records. A record keeps a picture's name in
// 128 bytes, the width the stored record gives it, which a build tree deep in the file system passes:
// the pictures live in a short folder of the test process's own instead, removed when it ends.
#pragma once

#include <filesystem>
#include <string>

#include <unistd.h>

namespace hbwtest {

inline const std::filesystem::path &pictureFolder() {
    struct Folder {
        std::filesystem::path path = std::filesystem::path("/tmp") / ("hbwpict." + std::to_string(::getpid()));
        Folder() { std::filesystem::create_directories(path); }
        ~Folder() {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    };
    static Folder folder;
    return folder.path;
}

}  // namespace hbwtest
