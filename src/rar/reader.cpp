// The archive side of the RAR reader: the marker and main header, the block
// scan, listing, name matching, extraction of stored and packed members, and
// the pass that decodes each member of a solid chain only once.
#include "rar/rar_internal.h"

#include <cstring>
#include <new>

namespace {

constexpr uint8_t MARKER_STANDARD[7] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
constexpr uint8_t MARKER_ALTERNATIVE[7] = {'O', 'r', 'l', 'a', 'n', 'x', '!'};
constexpr size_t MAIN_HEADER_SIZE = 13;
constexpr size_t FILE_HEADER_SIZE = 32;
constexpr size_t NAME_MATCH_MAX = 512;
// Stored members are read in pieces of this size, so that a header's
// unp_size alone never makes the reader reserve memory.
constexpr size_t STORED_CHUNK = 1 << 20;
constexpr size_t OUTPUT_RESERVE_MAX = 1 << 20;

uint16_t u16_at(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t u32_at(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// A file block as the scan meets it: the entry the listing gives, and where
// the block lies.
struct FileHeader : RarEntry {
    uint8_t head_type = 0;
    uint16_t head_size = 0;
    uint64_t block_start = 0;
    uint64_t next_block = 0;
};

// Where the scan of one archive stands.
struct ArchiveScan {
    const ByteSource* source = nullptr;
    bool solid = false;     // MAIN_SOLID
    uint64_t pos = 0;       // start of the next block to read
    bool ended = false;
};

// Reads the marker and the main header. Unknown markers are refused: a file
// that is not an archive must not be scanned from wherever its bytes lead.
bool check_marker(const ByteSource& source, ArchiveScan& scan) {
    scan = ArchiveScan{};
    scan.source = &source;
    uint8_t marker[7];
    if (source.read_at(0, marker, 7).count < 7) return false;
    if (std::memcmp(marker, MARKER_STANDARD, 7) != 0 && std::memcmp(marker, MARKER_ALTERNATIVE, 7) != 0)
        return false;
    uint8_t main[MAIN_HEADER_SIZE];
    if (source.read_at(7, main, MAIN_HEADER_SIZE).count < MAIN_HEADER_SIZE) return false;
    scan.solid = (u16_at(main + 3) & MAIN_SOLID) != 0;
    // head_size counts the 13 bytes read; a smaller one leads back into them.
    scan.pos = 7 + uint64_t(u16_at(main + 5));
    return true;
}

// Moves to the next file block. False when the scan ends: a short header,
// a head_size below 7, or a sub-block, after which nothing more is read.
bool next_file_block(ArchiveScan& scan, FileHeader& header) {
    while (!scan.ended) {
        uint8_t raw[FILE_HEADER_SIZE];
        uint64_t start = scan.pos;
        if (scan.source->read_at(start, raw, FILE_HEADER_SIZE).count < FILE_HEADER_SIZE) break;
        uint8_t type = raw[2];
        uint16_t flags = u16_at(raw + 3);
        uint16_t head_size = u16_at(raw + 5);
        if (head_size < 7) break;
        uint32_t data_size = u32_at(raw + 7);
        // Positions are 64-bit, so a block always moves the scan forward.
        uint64_t next = start + head_size + ((flags & BLOCK_HAS_DATA) != 0 ? data_size : 0);
        if (type == BLOCK_TYPE_SUB) break;
        scan.pos = next;
        if (type != BLOCK_TYPE_FILE) continue;

        header = FileHeader{};
        header.head_type = type;
        header.flags = flags;
        header.head_size = head_size;
        header.pack_size = data_size;
        header.unp_size = u32_at(raw + 11);
        header.host_os = raw[15];
        header.file_crc = u32_at(raw + 16);
        header.file_time = u32_at(raw + 20);
        header.unp_ver = raw[24];
        header.method = raw[25];
        header.name_size = uint16_t(std::min<size_t>(u16_at(raw + 26), RAR_NAME_MAX));
        header.file_attr = u32_at(raw + 28);
        char name[RAR_NAME_MAX];
        size_t got = scan.source->read_at(start + FILE_HEADER_SIZE, name, header.name_size).count;
        header.name.assign(name, strnlen(name, got));
        header.block_start = start;
        header.next_block = next;
        return true;
    }
    scan.ended = true;
    return false;
}

bool version_supported(const FileHeader& header) {
    return header.unp_ver >= UNP_VER_MIN && header.unp_ver <= UNP_VER_MAX;
}

// Decodes or copies one member. Stored members are only read when wanted;
// a packed one always goes through the decoder, which carries solid state.
uint32_t process_member(const ArchiveScan& scan, const FileHeader& header, RarUnpacker& unpacker,
                        std::vector<uint8_t>* output) {
    // Packed data follows the whole header block, whatever lies after the name.
    PackedInput input{scan.source, header.block_start + header.head_size, header.pack_size};
    if (header.method == METHOD_STORED) {
        if (output == nullptr) return 0;
        size_t want = header.unp_size;
        while (output->size() < want) {
            size_t piece = std::min(want - output->size(), STORED_CHUNK);
            size_t at = output->size();
            output->resize(at + piece);
            size_t got = read_packed(input, output->data() + at, piece);
            output->resize(at + got);
            if (got < piece) break;
        }
        return uint32_t(output->size());
    }
    // The window is taken only once a packed member needs it.
    if (!unpacker.window && !prepare_unpacker(unpacker)) throw std::bad_alloc();
    UnpackJob job;
    job.input = &input;
    job.out_left = int32_t(header.unp_size);
    job.output = output;
    job.keep_output = output != nullptr;
    job.flags = header.flags;
    job.unp_size = header.unp_size;
    if (output != nullptr && job.out_left > 0)
        output->reserve(std::min<size_t>(header.unp_size, OUTPUT_RESERVE_MAX));
    unpack_member(unpacker, job);
    return job.output_size;
}

// Decodes the member the scan stands at, keeping its output only when it is
// the one asked for; true when it was, with the result filled in.
bool decode_member(const ArchiveScan& scan, const FileHeader& header, RarUnpacker& unpacker, bool wanted,
                   RarExtraction& result) {
    std::vector<uint8_t> output;
    uint32_t produced = process_member(scan, header, unpacker, wanted ? &output : nullptr);
    if (!wanted) return false;
    result.output = std::move(output);
    result.produced = produced;
    return true;
}

}  // namespace

RarResult rar_list(const ByteSource& source, RarList& list) {
    list.clear();
    ArchiveScan scan;
    if (!check_marker(source, scan)) return RarResult::NOT_RAR;
    try {
        FileHeader header;
        while (next_file_block(scan, header)) list.push_back(static_cast<const RarEntry&>(header));
    } catch (const std::bad_alloc&) {
        return RarResult::OUT_OF_MEMORY;
    }
    return RarResult::OK;
}

std::string rar_name_key(const std::string& name) {
    std::string key = name.substr(0, NAME_MATCH_MAX);
    for (char& c : key) {
        if (c == '\\' || c == '/') c = '_';
        else if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    }
    return key;
}

bool names_match(const std::string& wanted, const std::string& stored) {
    return rar_name_key(wanted) == rar_name_key(stored);
}

RarResult rar_extract(const ByteSource& source, const std::string& name, RarExtraction& result) {
    result = RarExtraction{};
    ArchiveScan scan;
    if (!check_marker(source, scan)) return RarResult::NOT_RAR;
    try {
        auto unpacker_block = std::make_unique<RarUnpacker>();
        RarUnpacker& unpacker = *unpacker_block;
        FileHeader header;
        while (next_file_block(scan, header)) {
            bool found = names_match(name, header.name);
            if (!found && !scan.solid) continue;
            if (!version_supported(header)) return RarResult::UNSUPPORTED_VERSION;
            if (decode_member(scan, header, unpacker, found, result)) return RarResult::OK;
        }
    } catch (const std::bad_alloc&) {
        result = RarExtraction{};
        return RarResult::OUT_OF_MEMORY;
    }
    return RarResult::NOT_FOUND;
}

// ---- The pass ----------------------------------------------------------

struct RarPassState {
    const ByteSource* source = nullptr;
    ArchiveScan scan;
    bool marker_ok = false;
    bool started = false;
    size_t next_index = 0;       // index of the next file block the scan gives
    bool unsupported = false;    // a solid chain met a version it cannot unpack
    RarUnpacker unpacker;
};

RarPass::RarPass() = default;
RarPass::~RarPass() = default;
RarPass::RarPass(RarPass&&) noexcept = default;
RarPass& RarPass::operator=(RarPass&&) noexcept = default;

namespace {

void restart_pass(RarPassState& state) {
    state.marker_ok = check_marker(*state.source, state.scan);
    state.started = true;
    state.next_index = 0;
    state.unsupported = false;
    make_unpacker_fresh(state.unpacker);
}

}  // namespace

void rar_pass_start(RarPass& pass, const ByteSource& source) {
    pass.state = std::make_unique<RarPassState>();
    pass.state->source = &source;
}

RarResult rar_pass_extract(RarPass& pass, size_t index, RarExtraction& result) {
    result = RarExtraction{};
    if (!pass.state) return RarResult::NOT_FOUND;
    RarPassState& state = *pass.state;
    try {
        if (!state.started || index < state.next_index) restart_pass(state);
        if (!state.marker_ok) return RarResult::NOT_RAR;
        FileHeader header;
        while (true) {
            // Every member from here on lies behind the one that cannot be unpacked.
            if (state.unsupported) return RarResult::UNSUPPORTED_VERSION;
            if (!next_file_block(state.scan, header)) return RarResult::NOT_FOUND;
            size_t here = state.next_index++;
            bool wanted = here == index;
            if (!wanted && !state.scan.solid) continue;
            if (!version_supported(header)) {
                if (state.scan.solid) state.unsupported = true;
                return RarResult::UNSUPPORTED_VERSION;
            }
            // Outside a solid archive each member is decoded on its own, as
            // a single extraction from the archive's start would decode it.
            if (!state.scan.solid) make_unpacker_fresh(state.unpacker);
            if (decode_member(state.scan, header, state.unpacker, wanted, result)) return RarResult::OK;
        }
    } catch (const std::bad_alloc&) {
        // The decoder stopped halfway through a member: start again next time.
        result = RarExtraction{};
        state.started = false;
        return RarResult::OUT_OF_MEMORY;
    }
}
