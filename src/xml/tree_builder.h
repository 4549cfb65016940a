// Building the element index in one pass of the node scanner, with the tree
// repaired as it is built so that malformed markup stays navigable.
#pragma once

#include "element_records.h"
#include "parse_problem.h"
#include "text_scanner.h"

struct TreeBuildResult {
    int root = 0;         // the first top-level element, 0 when there is none
    int elementCount = 1; // records in use, counting record 0
    ParseProblem firstProblem;
};

// Reads the scanner's whole text into records from record 1 on. Record 0, the
// document, must be written already; it takes DOC_HAS_ERRORS and the
// document's top-level elements as children.
TreeBuildResult BuildTree(ElementRecords &records, TextScanner &scanner);
