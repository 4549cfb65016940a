// A file that records are appended to, each with one write of its own, so
// that the records of processes appending to it at once never interleave
// within a record, and each is handed to the system before Append returns.
#pragma once

#include <cstdint>
#include <string>

class AppendFile {
public:
    AppendFile() = default;
    ~AppendFile();
    AppendFile(const AppendFile &) = delete;
    AppendFile &operator=(const AppendFile &) = delete;

    // Opens `path` for appending, making it when it is missing; false with
    // the reason left for LastErrorText. Never truncates.
    bool Open(const std::u16string &path);
    // The file held nothing when it was opened (new, or empty).
    bool WasEmpty() const { return wasEmpty_; }
    // One write of the whole record at the file's end, then flushed to the
    // disk; false with the reason left for LastErrorText.
    bool Append(const std::string &record);

private:
    void Close();

    intptr_t handle_ = -1; // the platform's handle or descriptor; -1 for none
    bool wasEmpty_ = false;
};
