// The limits of the XML reader, and the seam through which tests reach what
// lies past them: inputs too large to make in a test, and failed allocations
// (pugixml's tests swap in an allocator that fails the same way).
#pragma once

#include <cstddef>

struct ElementEntry;

struct ReaderLimits {
    std::size_t maxDocumentUnits; // longest text BuildIndex indexes: its offsets are ints
    long long maxFileBytes;       // longest file DecodeFile reads: its counts are ints
    // Storage for the element index: count records that delete[] frees, or null.
    ElementEntry *(*allocateRecords)(std::size_t count);
};

// count records from the free store; null when it has no room.
ElementEntry *NewRecords(std::size_t count);

// The limits in force: the program's own unless a test has set others.
const ReaderLimits &CurrentReaderLimits();

// Test seam: puts other limits in force for its lifetime. The program never
// makes one, and none may live while another thread reads a document.
class ReaderLimitsOverride {
public:
    explicit ReaderLimitsOverride(const ReaderLimits &limits);
    ~ReaderLimitsOverride();
    ReaderLimitsOverride(const ReaderLimitsOverride &) = delete;
    ReaderLimitsOverride &operator=(const ReaderLimitsOverride &) = delete;

private:
    ReaderLimits saved;
};
