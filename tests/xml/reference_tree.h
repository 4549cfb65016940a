// A plain, slow model of how BuildIndex builds and repairs the element tree:
// each element keeps a list of its children, an element ended without an end
// tag hands its list to its parent, and the links of the records are derived
// from the lists at the end. The fuzzer and the tests compare the index with it.
#pragma once

#include <string>

#include "xml_document.h"

// The records BuildIndex should write for document.docText, in the form of
// DescribeRecords, followed by the status line for an empty load report.
std::string ReferenceTree(const std::u16string &text, int docFlags);

// Every record of a built document (record 0 too) with all its fields,
// followed by the status line: the form ReferenceTree answers in.
std::string DescribeRecords(const XmlDocument &document);
