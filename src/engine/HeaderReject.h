#pragma once
// The header record in a reject file (.KRJ).
//
// Every record file begins with its header record (certificate number
// "000000", no codes). The selection run rejects it like any record without
// codes, so its reject line stands in the .KRJ of every run that writes one.
// That line says nothing the coder can act on: the rejects that matter are
// the other records the file lists.
#include <cstdio>
#include <string>
#include <string_view>

namespace kivo::engine {

// Whether line is a reject line of the header record: its certificate
// number (columns 4-9) is "000000". The state code and the activity are not
// looked at.
bool IsHeaderRejectLine(std::string_view line);

// Whether the reject file at path lists a record other than the header
// record. The file is read only as far as the first line that is not the
// header's. A file that cannot be opened or read (missing, a folder, a FIFO,
// a read error) counts as listing one, so that nothing is offered on the
// strength of a file that was never read; an empty file lists none.
bool ListsRecordBesidesHeader(const std::string& path);
// The same for the reject lines that stream holds from its position on; the
// stream is left just after the first line that is not the header's (or at
// its end).
bool ListsRecordBesidesHeader(std::FILE* stream);

}  // namespace kivo::engine
