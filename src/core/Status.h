// The result of every operation of the image core that can fail: success, or
// a failure with the text the user will read ("Not a valid PI1 file").
// Operations return it; a caller passes a failure on with TRY or turns it into
// its own text. Nothing in the core raises an exception for a damaged file.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>
#include <utility>

class [[nodiscard]] Status {
public:
    // Success.
    Status() = default;
    static Status Ok() { return Status(); }
    // A failure with that text.
    static Status Failure(std::string text) { return Status(std::move(text)); }
    // A failure with a printf-style text, cut at 4095 characters.
    static Status Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static Status FormatV(const char* format, va_list args);

    bool ok() const { return !failed_; }
    explicit operator bool() const { return !failed_; }
    // The failure's text; empty for success.
    const std::string& text() const { return text_; }

private:
    explicit Status(std::string text) : text_(std::move(text)), failed_(true) {}

    std::string text_;
    bool failed_ = false;
};

// Returns from the enclosing function with the failure of `expr`, if it fails.
#define TRY(expr)                                         \
    do {                                                  \
        if (Status tryStatus_ = (expr); !tryStatus_.ok()) \
            return tryStatus_;                            \
    } while (0)

inline Status Status::FormatV(const char* format, va_list args)
{
    char text[4096];
    std::vsnprintf(text, sizeof text, format, args);
    return Status(std::string(text));
}

inline Status Status::Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Status status = FormatV(format, args);
    va_end(args);
    return status;
}
