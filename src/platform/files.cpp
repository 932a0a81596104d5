// File objects: moving and dropping them, which every system does alike;
// opening, reading, writing and closing are the host layer's.
#include "platform/platform.h"

#include <utility>

File::File(File&& other) noexcept { *this = std::move(other); }

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        discard();
        fp_ = other.fp_;
        text_read_ = other.text_read_;
        failed_ = other.failed_;
        temp_path_ = std::move(other.temp_path_);
        final_path_ = std::move(other.final_path_);
        other.fp_ = nullptr;
        other.text_read_ = false;
        other.failed_ = false;
        other.temp_path_.clear();
        other.final_path_.clear();
    }
    return *this;
}

File::~File() { discard(); }
