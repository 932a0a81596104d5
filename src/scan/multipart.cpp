// Joining an image split into numbered files: the further parts are
// appended to the first in the image buffer and the whole is written out
// as a ".smd" file beside them.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "messages/messages.h"
#include "platform/platform.h"
#include "scan/scan.h"
#include "state/run_state.h"

namespace {

constexpr uint32_t COPIER_HEADER_SIZE = 512;

enum class PartScheme { None, Letter, Digit };

bool begins_with_sf(const std::string& name) {
    return name.size() >= 2 && (name[0] == 'S' || name[0] == 's') && (name[1] == 'F' || name[1] == 'f');
}

PartScheme part_scheme(const std::string& name) {
    if (name.find("A.078") != std::string::npos || name.find("a.078") != std::string::npos)
        return begins_with_sf(name) ? PartScheme::Letter : PartScheme::None;
    return name.find(".1") != std::string::npos ? PartScheme::Digit : PartScheme::None;
}

// The name of the joined file: the first part's name up to its last dot
// (and, in the letter scheme, without the part letter before it).
std::string joined_name(const std::string& name, PartScheme scheme) {
    size_t dot = name.rfind('.');
    size_t end = (scheme == PartScheme::Letter && dot > 0) ? dot - 1 : dot;
    return name.substr(0, end) + ".smd";
}

// The next part's character, or false when there is none to try: the code
// would pass 255, or the name would hold a path separator and so point
// outside the directory being walked.
bool next_part_character(char& c) {
    unsigned char code = static_cast<unsigned char>(c);
    if (code == 0xFF) return false;
    ++code;
    if (code == '/' || code == '\\') return false;
    c = static_cast<char>(code);
    return true;
}

// A link in the joined image's place, named once per run for each folder
// it lies in.
void report_joined_link(Messages& messages, const std::string& joined) {
    std::string here;
    get_current_directory(here);
    report_link(messages, here + "\\" + joined, joined, LINK_NOT_WRITTEN);
}

// What lies under the joined image's name. A plain file there may be the
// user's own and is never replaced; one that already holds the joined
// bytes (an earlier run's) needs no writing.
enum class JoinedTarget { NO_FILE, SAME_BYTES, OTHER_FILE };

JoinedTarget joined_target(const std::string& joined, const uint8_t* bytes, size_t size) {
    DirEntry info;
    if (!get_file_info(joined, info) || info.is_directory || info.is_link) return JoinedTarget::NO_FILE;
    if (info.size != uint32_t(size)) return JoinedTarget::OTHER_FILE;
    std::vector<uint8_t> held(size + 1);
    WholeFileResult read = read_whole_file(joined, held);
    bool same = read.outcome == WholeFileOutcome::SHORT && read.count == size &&
                std::memcmp(held.data(), bytes, size) == 0;
    return same ? JoinedTarget::SAME_BYTES : JoinedTarget::OTHER_FILE;
}

}  // namespace

// Parts are appended after the first size bytes of the buffer. A part that
// would not fit in the buffer as it stands is refused with a message and
// ends the joining: the buffer is not grown for it, since no image of this
// system comes near its size and a growing buffer would have to move the
// bytes already joined.
uint32_t join_multipart(ImageBuffer& image, Messages& messages, const std::string& name, uint32_t size) {
    PartScheme scheme = part_scheme(name);
    if (scheme == PartScheme::None) return size;
    if (!image.present) return size;
    size_t part_index = scheme == PartScheme::Letter ? name.size() - 5 : name.size() - 1;

    std::string working = name;
    size_t total = size;
    bool opened_any = false;
    while (next_part_character(working[part_index])) {
        // Only a name the directory shows as a file is opened: the open of
        // a pipe under a part's name would wait for a writer for ever.
        DirEntry info;
        if (!get_file_info(working, info) || info.is_directory) break;
        File part = open_file(working, "rb");
        if (!part.is_open()) break;
        if (!opened_any) msg_printf(messages, "Scanning Multipart file %s\n", working.c_str());
        opened_any = true;

        uint32_t part_size = info.size;
        char len_line[32];
        std::snprintf(len_line, sizeof len_line, "len: %u\n", part_size);
        write_stdout(len_line);

        if (part_size > COPIER_HEADER_SIZE) {
            uint32_t remainder = part_size % 1024;
            uint32_t taken = part_size - remainder;
            if (total + taken > image.data.size()) {
                msg_printf(messages, "Multipart file %s too large, joining stopped\n", working.c_str());
                break;
            }
            // A part that reads short still counts at its listed size; the
            // bytes it did not deliver read as zeros, as for a loose file,
            // never as what the previous image left in the buffer. One
            // whose header cannot be passed over delivers nothing, rather
            // than its header in place of its data.
            bool placed = remainder != COPIER_HEADER_SIZE || part.seek(COPIER_HEADER_SIZE, SEEK_SET);
            size_t got = placed ? part.read(image.data.data() + total, taken) : 0;
            if (got < taken) std::memset(image.data.data() + total + got, 0, taken - got);
            total += taken;
        }
    }
    if (!opened_any) return size;

    // A joined file that cannot be written whole is not left cut: the
    // rewrite is dropped and the run says so.
    const std::string joined = joined_name(name, scheme);
    switch (joined_target(joined, image.data.data(), total)) {
    case JoinedTarget::SAME_BYTES: return uint32_t(total);
    case JoinedTarget::OTHER_FILE:
        msg_printf(messages, "File %s already exists, joined image not written\n", joined.c_str());
        return uint32_t(total);
    case JoinedTarget::NO_FILE: break;
    }
    uint32_t error = PLATFORM_OK;
    File out = open_file(joined, "wb", &error);
    if (error == ERROR_STOPPED_ON_SYMLINK)
        report_joined_link(messages, joined);
    else if (!out.is_open() || !out.write(image.data.data(), total) || !out.close())
        msg_printf(messages, "Unable to write %s\n", joined.c_str());
    return uint32_t(total);
}
