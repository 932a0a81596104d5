// The walk every archive handler shares: which members count, the ".exe"
// check, when a stored CRC is trusted and when a member is decoded, why an
// archive keeps its name, and which member stands for an archive renamed
// as a whole. A format joins by implementing ContainerAdapter over its
// reader; the walk takes the few records it uses, never the whole run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "scan/scan.h"

struct Catalogue;
struct ImageBuffer;
struct Messages;
struct Run;
struct RunOptions;

// One member as the adapter lists it.
struct ContainerMember {
    std::string name;        // as stored; matched against the scan extensions and ".exe"
    uint32_t crc = 0;        // the stored CRC-32; 0 when the archive records none
    uint64_t size = 0;       // the listed uncompressed size
    // Fails the format's own zero test (ZIP: no name; RAR: unpacked size 0):
    // such a member is neither counted nor looked at in the first pass.
    bool blank = false;
    // A directory entry, or a member without any data. The second pass
    // passes over these; ZIP and RAR mark none: their second pass takes
    // whatever name matches first.
    bool directory = false;
    bool empty = false;
    size_t index = 0;        // the adapter's own position of the member
};

// What a member gave when it was read: an image to identify, or nothing
// (the adapter has reported why, or was told to say nothing).
struct MemberImage {
    enum class Kind {
        NONE,
        // identify_image with `crc` and `size`: a CRC of 0 means the bytes
        // are in the image buffer and are to be tested and summed there.
        BY_CRC,
        // Bytes already judged (their CRC found as they were decoded, or
        // judged before the buffer was needed for another member).
        JUDGED,
    };
    Kind kind = Kind::NONE;
    uint32_t crc = 0;
    uint32_t size = 0;
    ImageVerdict verdict;

    static MemberImage none() { return {}; }
    static MemberImage by_crc(uint32_t crc, uint32_t size) { return {Kind::BY_CRC, crc, size, {}}; }
    static MemberImage judged(uint32_t size, const ImageVerdict& verdict) {
        return {Kind::JUDGED, 0, size, verdict};
    }
};

// Identification of an image taken from an archive, under the archive's
// name and with the archive as its origin: what a walk sets off outside
// itself. The handler's entry point provides it.
class ContainerImages {
public:
    // identify_image or identify_judged_image, by the image's kind; nothing
    // for none.
    virtual void identify(const MemberImage& image) = 0;

protected:
    ~ContainerImages() = default;
};

// The records a walk uses.
struct ContainerRun {
    const RunOptions& options;
    std::string_view scan_extensions;
    const Catalogue& catalogue;
    ImageBuffer& image;   // where members are read to
    Messages& messages;
    ContainerImages& images;
};

// Which members the first pass will decode, for an adapter that decodes
// ahead (a solid archive is then decoded once, in archive order): those
// the first pass counts, in a scan run all of them, in a list run those
// whose stored CRC the catalogue does not know.
class FirstPassPlan {
public:
    FirstPassPlan(const ContainerRun& run, ContainerMode mode) : run_(run), mode_(mode) {}
    bool decodes(const ContainerMember& member) const;

private:
    const ContainerRun& run_;
    ContainerMode mode_;
};

// One archive format under the walk. The walk calls, in this order:
//   open, then next until it gives false (the first pass), with read for
//   some of the members next gave; first_pass_done; and, in a rename run
//   where the archive may stand for one image, start_second_pass, next up
//   to the member that stands for the archive, read for it unless its
//   stored CRC is trusted, and close before that image is identified (the
//   rename step moves this very file).
// read is only asked for the member next gave last. Every failure is
// reported by the adapter itself; the walk only adds "%s is not a %s file"
// when open fails.
class ContainerAdapter {
public:
    // "ZIP", "RAR": the word in "%s is not a ZIP file".
    virtual const char* format_word() const = 0;
    // Whether "NO ... found in" is written to the message log under quiet
    // (ZIP does; RAR says nothing at all under quiet).
    virtual bool logs_no_images_when_quiet() const = 0;

    // Opens the archive. False when it is none (a reader's failure is
    // reported here). `plan` tells an adapter that decodes ahead which
    // members the first pass will read.
    virtual bool open(const std::string& path, const FirstPassPlan& plan) = 0;
    // The next member in archive order; false at the end, or after a
    // failure in the listing (reported), which ends the pass there.
    virtual bool next(ContainerMember& member) = 0;
    // Reads a member into the image buffer (or learns its image otherwise)
    // and says what to identify. A member whose size no image has is not
    // read: it is identified on its size alone.
    virtual MemberImage read(const ContainerMember& member) = 0;
    // After the first pass; ZIP lets the file go here and opens it again
    // in start_second_pass.
    virtual void first_pass_done() {}
    // Back to the first member. False when the archive cannot be read
    // again (reported).
    virtual bool start_second_pass() = 0;
    // Lets the file go.
    virtual void close() = 0;

protected:
    ~ContainerAdapter() = default;
};

// Handles one archive through its adapter: counts and identifies the
// images it holds, and in rename runs hands an archive of one image to the
// rename step as a whole.
void walk_container(ContainerAdapter& adapter, const ContainerRun& run, const std::string& name);

// The run's own identification, for the handlers' entry points to hand to
// the walk.
class RunContainerImages final : public ContainerImages {
public:
    RunContainerImages(Run& run, const ImageOrigin& origin, const std::string& name)
        : run_(run), origin_(origin), name_(name) {}
    void identify(const MemberImage& image) override;

private:
    Run& run_;
    const ImageOrigin origin_;
    const std::string& name_;
};

// The records of the run that a walk reads, with `images` for the rest.
ContainerRun container_run(Run& run, ContainerImages& images);

// A handler's entry point: the walk over a new adapter of type `Adapter`,
// which is made from the walk's records.
template <typename Adapter>
void walk_run_container(Run& run, const ImageOrigin& origin, const std::string& name) {
    RunContainerImages images(run, origin, name);
    const ContainerRun container = container_run(run, images);
    Adapter adapter(container);
    walk_container(adapter, container, name);
}

