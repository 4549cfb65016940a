// The element index against the reference model of the tree rules on small
// documents: every record and the status line must agree. Each byte is one
// unit (Latin-1), so that markup is easy to reach; the first byte chooses
// whether names compare without regard to letter case.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "reference_tree.h"
#include "xml_document.h"

namespace {

// The reference copies lists of children and searches the whole stack, so
// it is kept to documents it builds quickly.
constexpr size_t MAX_UNITS = 4096;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, size_t size)
{
    if (size == 0 || size > MAX_UNITS + 1)
        return 0;
    const int flags = (data[0] & 1) != 0 ? DOC_IGNORE_CASE : 0;
    XmlDocument document;
    document.statusText.clear();
    document.docFlags = flags;
    document.docText.assign(data + 1, data + size);
    document.BuildIndex();
    if (DescribeRecords(document) != ReferenceTree(document.docText, flags))
        std::abort();
    return 0;
}
