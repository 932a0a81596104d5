// The operating-system operations the program needs, behind one small
// interface. Callers pass and receive paths in Windows form (backslashes,
// optional drive letter); this layer translates them for the host system.
// Two implementations, chosen by the build: platform/posix and
// platform/win32.
// Nothing outside src/platform calls the system or opens a file itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// printf-style checking for the program's own formatting functions, by the
// rules of the C runtime the build formats with (mingw's C99 printf on
// Windows, whose checker the plain "printf" archetype is not).
#if defined(__MINGW32__)
#define PLATFORM_PRINTF_FORMAT(format_index, first_argument) \
    __attribute__((format(gnu_printf, format_index, first_argument)))
#else
#define PLATFORM_PRINTF_FORMAT(format_index, first_argument) \
    __attribute__((format(printf, format_index, first_argument)))
#endif

// Error codes of the operations below, as the program tests them.
inline constexpr uint32_t PLATFORM_OK = 0;
inline constexpr uint32_t ERROR_FILE_NOT_FOUND = 2;
inline constexpr uint32_t ERROR_PATH_NOT_FOUND = 3;
inline constexpr uint32_t ERROR_ACCESS_DENIED = 5;
inline constexpr uint32_t ERROR_ALREADY_EXISTS = 183;
// A name that was listed as a directory is no longer a plain directory (it
// became a link, or a file) and was not entered.
inline constexpr uint32_t ERROR_DIRECTORY = 267;
// A symbolic link (on Windows a symbolic link or junction) stands where a
// file is to be written, or where a folder is to be passed on the way to a
// move or a new directory; nothing went through it.
inline constexpr uint32_t ERROR_STOPPED_ON_SYMLINK = 681;
// Any other failure: a code of its own, never 183 or 5.
inline constexpr uint32_t ERROR_OTHER = 1000;

// ---- Paths ---------------------------------------------------------------

// Windows-form path to the host form. On POSIX backslashes become slashes
// and a leading "X:\" becomes "/mnt/x/"; on Windows the path is native.
std::string to_native_path(std::string_view windows_path);
// Host path to Windows form: slashes become backslashes (as it is on Windows).
std::string to_windows_path(std::string_view native_path);

// The current directory in Windows form. False when it cannot be read, or
// when its name holds a backslash (it would read back as another path).
bool get_current_directory(std::string& out);
// Changes the current directory; false when it cannot be entered.
bool set_current_directory(const std::string& path);
// Enters the subdirectory `name` of the current directory only if it is a
// directory itself and not a link to one, checked on the very directory
// that is entered (no window between the test and the change), so a
// folder swapped for a link after it was listed never leads the walk out
// of its tree. PLATFORM_OK; ERROR_DIRECTORY when the name is now a link or
// no directory; ERROR_ACCESS_DENIED, ERROR_PATH_NOT_FOUND or ERROR_OTHER.
uint32_t enter_subdirectory(const std::string& name);
// The full path of the running program file, in Windows form.
bool get_program_path(std::string& out);
// A path the layer refused before it reached the system (on Windows, one
// longer than the classic limit), as the message line the caller prints:
// "Path refused, N characters long (limit 259): <path>\n". Taken oldest
// first; false when none waits. The POSIX layer refuses none.
bool take_path_refusal(std::string& text);

// ---- Directory enumeration -------------------------------------------------

struct DirEntry {
    std::string name;
    bool is_directory = false;
    bool hidden = false;   // a leading dot on POSIX, the hidden attribute on Windows
    bool is_link = false;  // a symbolic link (to a file: links and junctions to directories are left out)
    uint32_t size = 0;     // low 32 bits of the file size
    // False for a plain file that a filtered listing did not examine (the
    // directory said what it is); its size is learnt when it is opened.
    bool size_known = true;
};

// Which file names a caller of list_directory wants; wants == nullptr
// wants them all. Directories are not filtered by name (see files_only).
struct NameFilter {
    bool (*wants)(const void* context, std::string_view name) = nullptr;
    const void* context = nullptr;
    // Leaves directories out as well (where the directory entry shows one,
    // without examining it): for callers that want plain files only.
    bool files_only = false;
};

// Takes a snapshot of a directory. The pattern is "dir\*" (the form the
// walk builds); entries come in the system's order, "." and ".." included.
// Symbolic links to directories (on Windows every directory reparse point),
// entries that cannot be examined, names holding a backslash and entries that are neither files nor directories
// (pipes, devices) are left out. Files the filter does not want are left
// out as well, and where the directory itself says an entry is a plain
// file (or a pipe or device) that entry is not examined unless wanted, which
// spares a stat per unwanted file. Returns PLATFORM_OK or an error code.
uint32_t list_directory(const std::string& pattern, std::vector<DirEntry>& entries,
                        const NameFilter& files = {});

// What the directory knows of one file (size as above). False when the
// name cannot be examined.
bool get_file_info(const std::string& path, DirEntry& info);

// A folder held so that it is reached without resolving its path again:
// one the walk stands in, which it lists and comes back to, or one that
// moves go into (POSIX holds a descriptor; Windows its path). Closed when
// it goes out of scope.
class HeldFolder {
public:
    HeldFolder() = default;
    HeldFolder(HeldFolder&& other) noexcept;
    HeldFolder& operator=(HeldFolder&& other) noexcept;
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;
    ~HeldFolder();

    bool is_held() const;

private:
    friend uint32_t open_current_folder(HeldFolder& folder);
    friend uint32_t enter_folder(const HeldFolder& parent, const std::string& name, HeldFolder& child);
    friend bool return_to_folder(const HeldFolder& folder);
    friend uint32_t list_folder(const HeldFolder& folder, std::vector<DirEntry>& entries, const NameFilter& files);
    friend uint32_t hold_target_folder(const std::string& name, HeldFolder& folder, std::string* link);
    friend uint32_t move_file_into(const std::string& from, const HeldFolder& folder, const std::string& to,
                                   std::string* link, bool from_has_one_name);
    void release();
    intptr_t handle_ = -1;
    mutable bool listed_ = false;   // read through once: a second listing starts over
    std::string path_;
    // POSIX, a folder held for moves: whether it is another folder than
    // the current directory was when it was held, and how many changes of
    // the current directory the layer had made by then.
    bool apart_from_current_ = false;
    uint64_t current_changes_ = 0;
};

// The current directory as a folder. PLATFORM_OK or an error code.
uint32_t open_current_folder(HeldFolder& folder);
// Enters the subdirectory `name` of `parent` (the current directory) as
// enter_subdirectory does, with its result codes, and holds it in `child`.
uint32_t enter_folder(const HeldFolder& parent, const std::string& name, HeldFolder& child);
// Makes the folder the current directory again; false when it cannot.
bool return_to_folder(const HeldFolder& folder);
// The snapshot of a folder (the current directory), as list_directory
// takes it but without "." and "..". With a filter, a directory the
// directory entry itself shows as one is not examined either.
uint32_t list_folder(const HeldFolder& folder, std::vector<DirEntry>& entries, const NameFilter& files = {});

// ---- Moving files and making directories --------------------------------

// Moves or renames a file, never replacing an existing one. Returns
// PLATFORM_OK, ERROR_ALREADY_EXISTS when the target exists,
// ERROR_ACCESS_DENIED, ERROR_PATH_NOT_FOUND or ERROR_OTHER. No folder level
// of `to` below its drive or root is followed when it is a link:
// ERROR_STOPPED_ON_SYMLINK then, with that level as `to` spells it in `link`.
uint32_t move_file(const std::string& from, const std::string& to, std::string* link = nullptr);

// Holds the subfolder `name` of the current directory for the moves that
// go into it, reached as move_file reaches a target's folder: not when it
// is a link (ERROR_STOPPED_ON_SYMLINK, with `name` in `link`). From then on
// the folder is the one held: a link put in its place later, or the folder
// renamed, does not redirect a move into it. PLATFORM_OK or an error code.
uint32_t hold_target_folder(const std::string& name, HeldFolder& folder, std::string* link = nullptr);
// move_file to `to` within the held folder (a name, or a path below it),
// with the same outcomes, a link below the folder named as the folder's
// name and `to` spell it. `from_has_one_name` is the caller's word that the
// file `from` (a name of the current directory) has no second name (hard
// link), as read_whole_file found it: a taken name in the held folder
// itself is then another file, and is not examined.
uint32_t move_file_into(const std::string& from, const HeldFolder& folder, const std::string& to,
                        std::string* link = nullptr, bool from_has_one_name = false);

// Creates one directory level. PLATFORM_OK, ERROR_ALREADY_EXISTS when a file
// or directory of that name exists, or another error code. A link in the
// new directory's place, or at a level above it, is never followed:
// ERROR_STOPPED_ON_SYMLINK, naming it in `link` as move_file does.
uint32_t create_directory(const std::string& path, std::string* link = nullptr);

// Removes a file; false when it could not be removed.
bool remove_file(const std::string& path);

// The hidden temporary files this layer makes (a rewrite's new file, the
// copy of a move between file systems) are named "." + the target's name +
// ".tmp" + process id + "@" + host name + "-" + a counter. Whether a name
// is of that pattern (or of the earlier one without "@" + host).
bool is_temporary_name(std::string_view name);
// Whether a listed entry is a temporary that a killed run left: a plain
// file (no directory, no link) of that pattern, made on this machine (the
// pattern without a host counts as this machine's) by a process that is
// gone. A live run's file, or another machine's, is never stale.
bool is_stale_temporary(const DirEntry& entry);
// Removes the stale temporaries of `directory`. Returns how many were
// removed, or -1 when `directory` is no folder of its own (missing, a link
// to one, unreadable), which is then left alone.
int remove_stale_temporaries(const std::string& directory);

// ---- The program's folder and the per-user folders -----------------------

// Whether a file can be made in `directory` (Windows form, ending in a
// backslash): the temporary file that rewriting `name` there would start
// with is created and removed again. HeldFolder permissions are not asked,
// since on Windows they say little about what a write will meet.
bool can_create_file_in(const std::string& directory, const std::string& name);
// Whether `directory` is a program folder of the system (POSIX: /usr/bin,
// /usr/local/bin, /bin; Windows: %ProgramFiles%, %ProgramFiles(x86)%,
// %SystemRoot% and the folders below them), where the program's own files
// are never written, even by an administrator who could.
bool is_system_program_folder(const std::string& directory);
// The user's own folders for `name`'s data and configuration, in Windows
// form and ending in a backslash: POSIX $XDG_DATA_HOME/name/ (by default
// ~/.local/share/name/) and $XDG_CONFIG_HOME/name/ (~/.config/name/);
// Windows %LOCALAPPDATA%\name\ for both. Empty when the environment names
// no such folder. Nothing is created.
std::string user_data_directory(const std::string& name);
std::string user_config_directory(const std::string& name);
// Creates a directory and the missing levels above it; a level that is a
// link to a directory is followed. True when the directory is there.
bool create_directory_path(const std::string& path);

// ---- Files ---------------------------------------------------------------

// An open file, closed when it goes out of scope. Modes are those of the
// standard streams: "r" (text: CR LF reads as LF), "rb", "a", "w", "wb".
// A file opened with "w" or "wb" is written to a hidden temporary file in
// the same directory and takes the target's name only when close() is
// called and finds every write successful, so an interrupted or failed
// write leaves any previous file of that name untouched. A "w"/"wb" file
// that goes out of scope (or is assigned over) without close() is
// discarded: the temporary file goes and the previous file stays. A
// target that could not be written itself (a directory, a read-only file)
// is refused at the open; a device is written where it is. A write ("a",
// "ab", "w", "wb") never goes through a symbolic link in the file's place:
// the open is refused with ERROR_STOPPED_ON_SYMLINK, and a rewrite whose
// name has turned into a link by close() is dropped there.
class File {
public:
    File() = default;
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();

    bool is_open() const { return fp_ != nullptr; }
    explicit operator bool() const { return is_open(); }

    // Reads up to n bytes; returns the count read (0 at end or on error).
    size_t read(void* buffer, size_t n);
    // Reads one line the way fgets does with a buffer of max_chars + 1:
    // up to max_chars characters, or through the first line end. False at
    // the end of the file when nothing was read.
    bool read_line(std::string& line, size_t max_chars);
    // Writes to a file opened with "w", "wb" or a device; a file opened
    // for appending takes only append_record. A failure also fails close().
    [[nodiscard]] bool write(const void* data, size_t n);
    [[nodiscard]] bool write_text(std::string_view text);
    // Adds one record (a line, or a block of lines that belong together)
    // at the end of a file opened with "a" or "ab", straight to the file
    // (text mode writes CR LF on Windows). The file holds the record whole
    // or not at all: when the system takes only part of it (a full disk),
    // the file is cut back to its length before the record. After a
    // failure the file takes no further record and close() fails too.
    [[nodiscard]] bool append_record(std::string_view record);
    // Moves the position as fseek does (whence: SEEK_SET, SEEK_CUR,
    // SEEK_END), with offsets past 2 GiB on every system.
    bool seek(int64_t offset, int whence);
    // Closes the file (for "w"/"wb": commits it under its name). False when
    // a write or the commit failed; the previous file then stays.
    [[nodiscard]] bool close();

private:
    friend File open_file(const std::string& path, const char* mode, uint32_t* error);
    void discard();
    std::FILE* fp_ = nullptr;
    bool text_read_ = false;
    bool failed_ = false;
    bool append_ = false;       // opened with "a"/"ab": records only
    bool text_append_ = false;  // opened with "a"
    std::string temp_path_;   // native paths, set for "w"/"wb"
    std::string final_path_;
};

// Opens a file; the result is not open when that fails, and `error` then
// says ERROR_STOPPED_ON_SYMLINK for a refused link, else ERROR_OTHER.
File open_file(const std::string& path, const char* mode, uint32_t* error = nullptr);

// ---- Reading a file whole --------------------------------------------------

// How a whole-file read ended: the buffer was filled; the file held fewer
// bytes (count tells how many); it was no plain file or could not be opened;
// the system reported a read error after count bytes.
enum class WholeFileOutcome { COMPLETE, SHORT, NOT_OPENED, READ_ERROR, OUT_OF_RANGE };

struct WholeFileResult {
    size_t count = 0;
    uint32_t size = 0;   // low 32 bits of the file's size, once it was opened
    WholeFileOutcome outcome = WholeFileOutcome::COMPLETE;
    // The open file had one name only (no hard link); false where the
    // system does not say (Windows).
    bool one_name = false;
};

// The sizes a caller will read a file of (low 32 bits, both ends included).
struct SizeRange {
    uint32_t min_size = 0;
    uint32_t max_size = UINT32_MAX;
};

// Reads the start of a plain file into buffer, as many bytes as it holds up
// to the buffer's size, with the fewest system calls: one open, the size
// from that descriptor, one read of the whole (more only when the system
// delivers less), one close. Pipes, devices and directories are refused
// without waiting, as open_file refuses them. Bytes of the buffer past
// count are left as they were. With `accept`, a file whose size (its low
// 32 bits) lies outside the range is not read: OUT_OF_RANGE, with the size.
WholeFileResult read_whole_file(const std::string& path, std::span<uint8_t> buffer,
                                const SizeRange* accept = nullptr);

// Asks the system to start reading a file of the current directory that
// read_whole_file will read next, so the disk works while the caller
// computes: opened now (as read_whole_file opens), and only when it is a
// plain file whose size (low 32 bits, set in `size`) lies in `accept`, its
// first accept.max_size bytes at most. read_whole_file of that same name
// then takes the open file. False when nothing was started (and on
// Windows, which has no such request that leaves a file as it was).
bool read_ahead(const std::string& name, const SizeRange& accept, uint32_t& size);
// Whether reading ahead would spare the caller waiting: false while the
// files read whole come from memory (the last one the caller read without
// asking ahead was all in the system's cache), and always on Windows.
bool read_ahead_helps();
// Closes the files read ahead that read_whole_file did not take, before
// the current directory changes.
void drop_read_ahead();

// ---- Byte sources ----------------------------------------------------------

// How a positioned read ended: every byte delivered, the data ended first,
// the position could not be reached, or the system reported a read error.
enum class ReadOutcome { COMPLETE, END_OF_DATA, SEEK_ERROR, READ_ERROR };

struct ReadResult {
    size_t count = 0;   // bytes delivered, also when the read fell short
    ReadOutcome outcome = ReadOutcome::COMPLETE;
};

// Faults a test can tell a memory source to show (platform/test_seams.h).
struct SourceFaults;

// Random-access reading of a file's bytes or of a block in memory. Readers
// of outside data (archives) read only through this, so they can be tested
// and fuzzed in memory. A file source holds the file open until it goes out
// of scope; a memory source does not copy, so its bytes must outlive it.
class ByteSource {
public:
    ByteSource();
    ByteSource(ByteSource&& other) noexcept;
    ByteSource& operator=(ByteSource&& other) noexcept;
    ByteSource(const ByteSource&) = delete;
    ByteSource& operator=(const ByteSource&) = delete;
    ~ByteSource();

    bool is_open() const { return handle_ >= 0 || memory_ != nullptr; }
    // The length in bytes, as learnt when the source was opened. False when
    // it could not be learnt; `out` may come back negative only from a
    // memory source a test told to fault.
    bool size(int64_t& out) const;
    // Reads n bytes starting at offset. A read past the end delivers what
    // there is with END_OF_DATA.
    ReadResult read_at(uint64_t offset, void* buffer, size_t n) const;
    void close();

private:
    friend ByteSource open_byte_source(const std::string& path);
    friend ByteSource memory_byte_source(const uint8_t* data, size_t size);
    friend ByteSource memory_byte_source(const uint8_t* data, size_t size, const SourceFaults& faults);
    intptr_t handle_ = -1;              // the host's descriptor or handle
    const uint8_t* memory_ = nullptr;
    uint64_t size_ = 0;
    bool size_known_ = true;
    std::unique_ptr<const SourceFaults> faults_;   // none outside tests
};

// Opens a plain file for reading; pipes, devices and directories are
// refused, as open_file refuses them. Not open when that fails.
ByteSource open_byte_source(const std::string& path);
// Reads `size` bytes at `data` (nullptr: none), which it does not copy.
ByteSource memory_byte_source(const uint8_t* data, size_t size);

// A gzip file read for the bytes it holds, from the start, with its name
// resolved by this layer. Closed when it goes out of scope.
class GzipStream {
public:
    GzipStream() = default;
    GzipStream(GzipStream&& other) noexcept;
    GzipStream& operator=(GzipStream&& other) noexcept;
    GzipStream(const GzipStream&) = delete;
    GzipStream& operator=(const GzipStream&) = delete;
    ~GzipStream();

    bool is_open() const { return state_ != nullptr; }
    // Reads up to n uncompressed bytes: the count (fewer where the data
    // ends or breaks off), or -1 when damaged data or a read error stops it.
    int read(void* buffer, unsigned n);
    void close();

private:
    friend GzipStream open_gzip_stream(const std::string& path);
    void* state_ = nullptr;   // the decompressor's, opaque here
};

// Opens a plain file as a gzip stream; refuses what open_byte_source
// refuses. Not open when that fails.
GzipStream open_gzip_stream(const std::string& path);

// ---- Console -------------------------------------------------------------

// Called once at start. A console whose reader has gone (output piped into
// a program that quit early) must not end the run halfway through a rename
// with its lists unwritten, so writes there fail quietly instead.
void prepare_console();

void write_stdout(std::string_view text);
void write_stderr(std::string_view text);
void flush_console();
// Reads one line from standard input, keeping at most max_chars characters
// of it (the line end is not kept; the rest of a longer line is read and
// dropped). False at the end of input.
bool read_stdin_line(std::string& line, size_t max_chars);

// ---- Thread and information box ------------------------------------------

// A thread started by start_thread, kept until join_thread has waited for it.
struct ThreadHandle {
    void* native = nullptr;
};
// Starts a thread and fills `thread`; returns PLATFORM_OK or the system's
// error code.
uint32_t start_thread(void (*function)(void*), void* argument, ThreadHandle& thread);
// Waits until the thread has ended and releases its handle; returns at once
// for a handle that holds no thread.
void join_thread(ThreadHandle& thread);
// Shows an information box. On Windows it is a modal message box when the
// process has a visible desktop; otherwise (and always on POSIX, which has
// no window system to rely on) it returns at once without showing anything.
void show_information_box(const std::string& title, const std::string& text);
