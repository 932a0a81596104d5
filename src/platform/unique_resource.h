// The one owner of the descriptors, handles and directory streams that the
// host layers hold: what it holds is closed when it goes out of scope or is
// replaced, so no return path can leak it or close it twice. Each layer
// names its kinds in a small traits struct (see posix/ and win32/
// unique_*.h). Nothing outside src/platform includes this.
#pragma once

#include <utility>

// Traits: `Value`, `none()` (the value that holds nothing), `holds(v)` and
// `close(v)`, true when the system reported no error.
template <typename Traits>
class UniqueResource {
public:
    using Value = typename Traits::Value;

    UniqueResource() = default;
    explicit UniqueResource(Value value) : value_(value) {}
    UniqueResource(UniqueResource&& other) noexcept : value_(other.release()) {}
    UniqueResource& operator=(UniqueResource&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueResource(const UniqueResource&) = delete;
    UniqueResource& operator=(const UniqueResource&) = delete;
    ~UniqueResource() { reset(); }

    Value get() const { return value_; }
    explicit operator bool() const { return Traits::holds(value_); }
    // Hands the value over to a caller that closes it by other means.
    [[nodiscard]] Value release() { return std::exchange(value_, Traits::none()); }
    void reset(Value value = Traits::none()) {
        Value old = std::exchange(value_, value);
        if (Traits::holds(old)) Traits::close(old);
    }
    // Closes now, for a caller that needs to know whether that failed.
    bool close() {
        Value old = release();
        return !Traits::holds(old) || Traits::close(old);
    }

private:
    Value value_ = Traits::none();
};
