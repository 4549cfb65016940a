// The DOC_* flags: what a document's docFlags say about how it was read and
// how its names compare, and the mark record 0 carries for a faulty scan.
#pragma once

// docFlags bits. DecodeFile writes the byte-order-mark bits and passes the
// caller's other bits through; the scanner reads DOC_IGNORE_CASE.
constexpr int DOC_UTF16LE = 0x1;     // the file began with a UTF-16LE byte-order mark
constexpr int DOC_UTF8_BOM = 0x4;    // the file began with a UTF-8 byte-order mark
constexpr int DOC_IGNORE_CASE = 0x8; // tag names compare without regard to ASCII letter case
constexpr int DOC_UTF16BE = 0x80;    // the file began with a UTF-16BE byte-order mark

// Flag of record 0 in the element index, beside the ELEM_* record flags.
constexpr int DOC_HAS_ERRORS = 0x800000; // the scan met a problem
