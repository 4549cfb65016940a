// Reading a text file in any common encoding into UTF-16, with a short load
// report that says how the bytes were decoded.
//
// The encoding is found in this order: a byte-order mark, an encoding named
// in the first kilobyte (XML declaration or HTML meta element), a first byte
// of "<" (taken as UTF-8), a check that the bytes are valid UTF-8, and at last
// the system's ANSI code page.
#pragma once

#include <climits>
#include <cstddef>
#include <string>

// Reads the file at path into text (emptied first). status, when given,
// receives the load report (e.g. "UTF-8 BOM + length 12 to 12 wide chars ")
// or the system's error text; flags, when given, passes extra document flags
// in and receives the document flags with the byte-order-mark bit found
// (written only when the file could be opened and its first bytes read).
// A file longer than maxBytes (or than the reader's own limit) is not read:
// its status is "File too large". True when the whole file was read.
bool DecodeFile(const std::u16string &path, std::u16string &text, std::u16string *status, int *flags,
                long long maxBytes = LLONG_MAX);

// The encoding named by an XML declaration or an HTML meta element at the
// start of text, or empty.
std::u16string DeclaredEncoding(const std::u16string &text);

// Whether the first count bytes (up to the first zero byte) are well-formed
// UTF-8 sequences of one to four bytes.
bool IsValidUtf8(const unsigned char *bytes, std::size_t count);
