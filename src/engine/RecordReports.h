#pragma once
// The listings that the application shows in its report viewer: the listing
// of an input or reject file (.RPT), the messages of the rejected records
// (.RMS) and the UC control table of a translated file (.VXO, with the flat
// list .VXA).
//
// Each listing is named after its source by replacing the extension, and is
// written to a temporary file that takes its name only when it was written
// whole. It is written beside its source, but for one case: in a folder
// that lets only a file's owner replace or delete it (sticky), the listing
// of another user's file (who owns neither the folder nor is root) goes to
// this user's private folder (sys::InstanceFolder) under the same name, so
// that it takes no name of that user's family from them. "\n" of a layout is written as CR LF; a form feed is one byte.
#include <string>
#include <string_view>

#include "engine/RunFiles.h"

namespace kivo::engine {

// Writes the .RPT listing of the record file at path: pages of 25 records
// under a page header, each record as one detail line and a blank line, and
// the number of records at the end. True also when the record file cannot be
// opened (then nothing is written); false when the .RPT could not be written.
bool FormatRejectReport(const std::string& path);

// The listing of the input's file with the extension ext (".KIN" or ".GRJ"):
// true when it exists and its .RPT was written; false when it is missing or
// no listing was written (the caller says so). The first form uses the names
// of the shared run files.
bool BuildInfileReport(std::string_view ext);
bool BuildInfileReport(const RunFileNames& names, std::string_view ext, std::string* listing = nullptr);

// The .RMS listing of the run named by names: only when its .KRJ holds more
// than 5 bytes and its .KMS exists; true when the .RMS was written (false:
// the caller says that there is no report). The first form uses the names of
// the shared run files. listing (when given): where the listing was
// written.
bool ListRejectMessages();
bool ListRejectMessages(const RunFileNames& names, std::string* listing = nullptr);

// Writes <kms name>.RMS: a title naming the run's .KRJ file, then for each
// reject line a blank line and the first 200 characters of each of that
// certificate's lines in the .KMS file at kmsPath. Both files are in input
// order. False after a file error (shown).
bool WriteRejectMessageListing(const std::string& kmsPath);
bool WriteRejectMessageListing(const RunFileNames& names, const std::string& kmsPath, std::string* listing = nullptr);

struct UcReportNames {
  std::string Vxo;  // the UC control table
  std::string Vxa;  // the flat list of certificates and causes
};

// The path with its extension replaced by ".VXO" and ".VXA".
UcReportNames BuildUcReportNames(const std::string& path);

// Writes the UC control table (.VXO) and the flat list (.VXA) of the .VLN
// file at vlnPath. False when a file cannot be opened or written (shown).
bool WriteUcControlTable(const std::string& vlnPath, const std::string& vxoPath, const std::string& vxaPath);

// The UC control table of path's .VLN file (path with its extension replaced
// by ".VLN"): false when that file does not exist, else the result of
// WriteUcControlTable on it and the names of BuildUcReportNames(path) (both
// in the private folder where the listing of the .VLN goes there). table
// (when given): where the .VXO was written.
bool MakeUcControlReport(const std::string& path, std::string* table = nullptr);

}  // namespace kivo::engine
