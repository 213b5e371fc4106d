#include "engine/RecordReports.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>

#include "engine/RecordLayouts.h"
#include "engine/RecordUtilities.h"
#include "platform/sys/FamilyFolder.h"
#include "platform/sys/FileNames.h"
#include "platform/sys/ReplacingFileWriter.h"
#include "platform/sys/SingleInstance.h"
#include "shared/FileFamilyLock.h"
#include "shared/TextUtil.h"
#include "shared/UserInterface.h"

namespace kivo::engine {

namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kFormFeed = "\f";
constexpr std::size_t kWriteBuffer = 1 << 16;

// ---- .RPT -----------------------------------------------------------------
// A record line is listed up to this many characters.
constexpr std::size_t kListingLineMax = 299;
constexpr int kListingLinesPerPage = 25;
// The detail line: the fields in columns 1-30, then the entity-axis codes.
constexpr std::size_t kDetailFieldsWidth = 30;

// ---- .RMS -----------------------------------------------------------------
constexpr std::size_t kRejectLineMax = 20;
constexpr std::size_t kMessageShown = 200;
// A reject list smaller than this holds no reject line worth a listing.
constexpr long long kRejectFileMinimum = 6;

// ---- .VXO / .VXA ----------------------------------------------------------
constexpr std::size_t kVlnLineMax = kTranslatedRecordLength + 2;
constexpr std::size_t kTableLineWidth = 79;
constexpr std::size_t kPairsPerLine = 4;
constexpr std::size_t kPairSpacing = 17;
constexpr std::size_t kFirstCertificateColumn = 9;
constexpr std::size_t kFirstCauseColumn = 17;
constexpr int kTableLinesPerPage = 50;
constexpr Field kTranslatedCertificate{7, 6};
constexpr Field kTranslatedSelectedUc{51, 5};

bool Fail(int code, const std::string& name) {
  ShowFileError(code, name);
  return false;
}

// A listing that could not be written: a refused commit (the family in use,
// another coder's file in a folder that lets only its owner replace it) is
// said in the refusal's own sentence, which names the file and why; any
// other failure as the temporary file that could not be made.
bool FailListing(const std::string& name) {
  const int error = errno;
  if (const std::string reason = sys::ErrorText(error); error == EBUSY && reason != std::strerror(error)) {
    ShowErrorMessage(reason);
    return false;
  }
  return Fail(5, name);
}

// Where the listing of source that is named listing (beside it) is written.
// In a folder that lets only a file's owner replace or delete it, a
// listing beside another user's source would be this user's file under a
// name of that user's family, which they could then neither replace nor
// delete: unless they own the folder or are root, the listing goes to this
// user's private folder instead, under the same name. A coder who views
// another's family still sees its listing, and the family keeps its
// names. Empty, after a message that says why, when that folder cannot be
// used.
std::string ListingPlace(const std::string& source, const std::string& listing) {
  const sys::FamilyFolder folder(listing);
  struct stat info {};
  if (!folder.IsOpen() || !folder.OnlyOwnersReplace() || ::lstat(source.c_str(), &info) != 0) return listing;
  if (info.st_uid == ::geteuid() || info.st_uid == 0 || info.st_uid == folder.Status().st_uid) return listing;
  if (const int error = sys::MakeInstanceFolder(); error != 0) {
    ShowErrorMessage("No listing of " + source + " was written: beside it, it would be a file that " +
                     sys::UserNameOf(info.st_uid) + " could not replace, and your own folder " +
                     sys::InstanceFolder() + " cannot be used: " + sys::ErrorText(error));
    return {};
  }
  return sys::InstanceFolder() + "/" + sys::FileNameOf(listing);
}

// Columns of a line, blank-padded where the line is shorter.
std::string ColumnsOf(std::string_view line, Field field) {
  std::string out(field.width, ' ');
  if (field.column - 1 < line.size()) {
    const std::string_view part = line.substr(field.column - 1, field.width);
    out.replace(0, part.size(), part);
  }
  return out;
}

// A listing being written: through a temporary file that takes the
// listing's name at Commit, when every write succeeded. An existing file of
// that name in another letter case is the one replaced. The listing's
// family is held from Open to the end: where another process holds it, the
// refusal is said and nothing is written.
class ListingFile {
 public:
  explicit ListingFile(const std::string& path) : path_(sys::ResolveExistingPath(path)) {}

  const std::string& path() const { return path_; }
  // Whether Open failed because the family is held elsewhere (said already).
  bool Refused() const { return lock_ && !*lock_; }
  // Takes the family's lock (Open does, when it was not taken); false when
  // it is held elsewhere (said).
  bool Lock() {
    if (!lock_) lock_.emplace(LockFileFamily(path_));
    return lock_->Held();
  }
  // Opens the listing's temporary: in commit, a commit of its family that
  // the caller makes and commits, else in a commit of its own that Commit
  // here commits.
  bool Open(sys::FileCommit* commit = nullptr) {
    if (!Lock()) return false;
    if (commit != nullptr)
      writer_.emplace(path_, *commit);
    else
      writer_.emplace(path_);
    if (!writer_->Open()) return false;
    writer_->SetBuffer(kWriteBuffer);
    return true;
  }
  // A failed write is remembered and makes Commit fail.
  void Text(std::string_view text) { writer_->Write(text); }
  void Line(std::string_view text) {
    writer_->Write(text);
    writer_->Write(kLineEnd);
  }
  bool Commit() { return writer_->Commit(); }

 private:
  std::string path_;
  std::optional<sys::FamilyLock> lock_;
  std::optional<sys::ReplacingFileWriter> writer_;
};

enum class ListingResult { Written, SourceUnreadable, NotWritten };

void WriteListingPageHeader(ListingFile& out, int page, const std::string& path, std::string_view line) {
  out.Line("GADRO:  RESULTING KIVO INPUT                    PAGE: " + std::to_string(page));
  out.Line("");
  out.Line("FILE NAME:   " + path);
  out.Line("STATE CODE:  " + ColumnsOf(line, cert::StateCode));
  out.Line("");
  out.Line("          KIVO KIVO  INT");
  out.Line("ST CERT_#  REJ  UC   REJ PI   MULT CAUSE");
}

// Columns 1-30 of the detail line and, from column 31, the entity-axis
// codes as far as the record line holds them.
std::string ListingDetail(std::string_view line) {
  std::string detail(kDetailFieldsWidth, ' ');
  detail.replace(0, 2, ColumnsOf(line, cert::StateCode));
  detail.replace(3, 6, ColumnsOf(line, cert::CertificateNumber));
  detail[11] = ColumnsOf(line, cert::KivoReject)[0];
  detail.replace(16, 4, ColumnsOf(line, {cert::UnderlyingCause.column, 4}));
  detail[22] = ColumnsOf(line, cert::RejectCode)[0];
  detail[26] = ColumnsOf(line, cert::PlaceOfInjury)[0];
  const std::size_t codes = cert::EntityAxisCodes.column - 1;
  if (codes < line.size()) detail += line.substr(codes, cert::EntityAxisCodes.width);
  return detail;
}

// written: the listing's path (ListingPlace), once it was written.
ListingResult WriteRecordListing(const std::string& path, std::string* written = nullptr) {
  const std::string source = sys::ResolveExistingPath(path);
  FileHandle in(sys::OpenRegularStream(source));
  if (!in) {
    // A file that is there but cannot be read (a FIFO, a folder) is named.
    if (errno != ENOENT) ShowFileError(7, path);
    return ListingResult::SourceUnreadable;
  }
  const std::string place = ListingPlace(source, sys::ResolveExistingPath(ReplaceExtension(path, ".RPT")));
  if (place.empty()) return ListingResult::NotWritten;
  ListingFile out(place);
  if (!out.Open()) {
    if (!out.Refused()) FailListing(out.path());
    return ListingResult::NotWritten;
  }

  int listed = 0;
  std::string line;
  for (;;) {
    const LineRead read = ReadTextLine(line, kListingLineMax, in.get());
    if (read == LineRead::Error) return ListingResult::NotWritten;
    if (read == LineRead::End) break;
    if (listed % kListingLinesPerPage == 0) WriteListingPageHeader(out, listed / kListingLinesPerPage + 1, path, line);
    out.Line(ListingDetail(line));
    out.Line("");
    ++listed;
    if (listed % kListingLinesPerPage == 0) out.Line(kFormFeed);
  }
  out.Line("Total Records = " + std::to_string(listed));
  out.Text(kFormFeed);
  if (out.Commit()) {
    if (written != nullptr) *written = out.path();
    return ListingResult::Written;
  }
  FailListing(out.path());
  return ListingResult::NotWritten;
}

// One line of the .KMS file, however long.
LineRead ReadWholeLine(std::string& line, std::FILE* stream) {
  return ReadTextLine(line, std::numeric_limits<std::size_t>::max(), stream);
}

void WriteUcTablePageHeader(ListingFile& out, int page, const std::string& vlnBaseName) {
  char first[64];
  std::snprintf(first, sizeof first, "%40s%d -", "- ", page);
  out.Line(first);
  out.Line(std::string(26, ' ') + "MULTIPLE CAUSE OF DEATH DATA");
  out.Line(std::string(33, ' ') + "UC CONTROL TABLE");
  out.Line(std::string(9, ' ') + vlnBaseName + ".VLN");
  out.Line("");
  std::string columns(3, ' ');
  for (std::size_t k = 0; k < kPairsPerLine; ++k) columns += "     CERT_#   UC ";
  out.Line(columns);
  out.Line("");
}

}  // namespace

// ---- .RPT -----------------------------------------------------------------

bool FormatRejectReport(const std::string& path) { return WriteRecordListing(path) != ListingResult::NotWritten; }

bool BuildInfileReport(std::string_view ext) { return BuildInfileReport(SharedRunFiles().Names(), ext); }

bool BuildInfileReport(const RunFileNames& names, std::string_view ext, std::string* listing) {
  const std::string path = ReplaceExtension(names.PathOf(names.InputName), ext);
  if (!sys::FindExistingFile(path)) return false;
  // A listing left from an earlier call does not count: only one written now.
  std::string written;
  if (WriteRecordListing(path, &written) != ListingResult::Written || !PathExists(written)) return false;
  if (listing != nullptr) *listing = written;
  return true;
}

// ---- .RMS -----------------------------------------------------------------

bool ListRejectMessages() { return ListRejectMessages(SharedRunFiles().Names()); }

bool ListRejectMessages(const RunFileNames& names, std::string* listing) {
  const std::optional<std::string> rejects = sys::FindExistingFile(names.PathOf(names.RejectName));
  if (!rejects || GetFileByteSize(*rejects) < kRejectFileMinimum) return false;
  const std::string kms = names.PathOf(names.MessageName);
  if (!sys::FindExistingFile(kms)) return false;
  std::string written;
  if (!WriteRejectMessageListing(names, kms, &written) || !PathExists(written)) return false;
  if (listing != nullptr) *listing = written;
  return true;
}

bool WriteRejectMessageListing(const std::string& kmsPath) {
  return WriteRejectMessageListing(SharedRunFiles().Names(), kmsPath);
}

bool WriteRejectMessageListing(const RunFileNames& names, const std::string& kmsPath, std::string* listing) {
  const std::string krjPath = names.PathOf(names.RejectName);
  FileHandle rejects(sys::OpenRegularStream(sys::ResolveExistingPath(krjPath)));
  if (!rejects) return Fail(7, krjPath);
  const std::string kms = sys::ResolveExistingPath(kmsPath);
  FileHandle messages(sys::OpenRegularStream(kms));
  if (!messages) return Fail(7, kmsPath);
  const std::string place = ListingPlace(kms, sys::ResolveExistingPath(ReplaceExtension(kmsPath, ".RMS")));
  if (place.empty()) return false;
  ListingFile out(place);
  if (!out.Open()) return !out.Refused() && FailListing(out.path());

  out.Line("MESSAGES FOR KIVO REJECT FILE: " + krjPath);
  std::string reject;
  std::string message;
  bool messageWaiting = false;  // a message read for a later certificate
  bool messagesEnded = false;
  for (;;) {
    const LineRead readReject = ReadTextLine(reject, kRejectLineMax, rejects.get());
    if (readReject == LineRead::Error) return Fail(7, krjPath);
    if (readReject == LineRead::End) break;
    out.Line("");
    const std::string certificate = ColumnsOf(reject, rej::CertificateNumber);
    while (!messagesEnded) {
      if (!messageWaiting) {
        const LineRead readMessage = ReadWholeLine(message, messages.get());
        if (readMessage == LineRead::Error) return Fail(7, kmsPath);
        if (readMessage == LineRead::End) {
          messagesEnded = true;
          break;
        }
        messageWaiting = true;
      }
      const int order = ColumnsOf(message, cert::CertificateNumber).compare(certificate);
      if (order > 0) break;  // belongs to a later reject
      if (order == 0) out.Line(std::string_view(message).substr(0, kMessageShown));
      messageWaiting = false;
    }
  }
  if (!out.Commit()) return FailListing(out.path());
  if (listing != nullptr) *listing = out.path();
  return true;
}

// ---- .VXO / .VXA -----------------------------------------------------------

UcReportNames BuildUcReportNames(const std::string& path) {
  return {ReplaceExtension(path, ".VXO"), ReplaceExtension(path, ".VXA")};
}

bool WriteUcControlTable(const std::string& vlnPath, const std::string& vxoPath, const std::string& vxaPath) {
  FileHandle in(sys::OpenRegularStream(sys::ResolveExistingPath(vlnPath)));
  if (!in) {
    ShowErrorMessage("Cannot open " + vlnPath + " " + std::strerror(errno));
    return false;
  }
  ListingFile table(vxoPath);
  ListingFile list(vxaPath);
  // Two listings of one family are one commit: one commit of a family at
  // a time.
  std::optional<sys::FileCommit> commit;
  if (sys::DirectoryOf(table.path()) == sys::DirectoryOf(list.path()) &&
      sys::FamilyBaseName(table.path()) == sys::FamilyBaseName(list.path())) {
    if (!table.Lock()) return false;
    commit.emplace(table.path());
  }
  if (!table.Open(commit ? &*commit : nullptr)) return !table.Refused() && FailListing(table.path());
  if (!list.Open(commit ? &*commit : nullptr)) return !list.Refused() && FailListing(list.path());

  const std::string vlnBaseName = ReplaceExtension(sys::FileNameOf(vlnPath), "");
  std::string row(kTableLineWidth, ' ');
  std::size_t pairs = 0;  // pairs placed in row
  int rowsOnPage = 0;
  int page = 0;
  std::string line;
  for (;;) {
    const LineRead read = ReadTextLine(line, kVlnLineMax, in.get());
    if (read == LineRead::Error) return Fail(7, vlnPath);
    if (read == LineRead::End) break;
    const std::string certificate = ColumnsOf(line, kTranslatedCertificate);
    const std::string cause = ColumnsOf(line, kTranslatedSelectedUc);
    list.Line(certificate + " " + cause + "   ");

    if (pairs == 0 && rowsOnPage == 0) WriteUcTablePageHeader(table, ++page, vlnBaseName);
    row.replace(kFirstCertificateColumn - 1 + kPairSpacing * pairs, certificate.size(), certificate);
    row.replace(kFirstCauseColumn - 1 + kPairSpacing * pairs, cause.size(), cause);
    if (++pairs == kPairsPerLine) {
      table.Line(row);
      row.assign(kTableLineWidth, ' ');
      pairs = 0;
      if (++rowsOnPage == kTableLinesPerPage) {
        table.Line(kFormFeed);
        rowsOnPage = 0;
      }
    }
  }
  table.Line(row);
  table.Text(kFormFeed);
  if (!table.Commit()) return FailListing(table.path());
  if (!list.Commit()) return FailListing(list.path());
  if (commit && !commit->Commit()) return FailListing(table.path());
  return true;
}

bool MakeUcControlReport(const std::string& path, std::string* table) {
  const std::string vln = ReplaceExtension(path, ".VLN");
  const std::optional<std::string> found = sys::FindExistingFile(vln);
  if (!found) return false;
  UcReportNames names = BuildUcReportNames(path);
  const std::string place = ListingPlace(*found, sys::ResolveExistingPath(names.Vxo));
  if (place.empty()) return false;
  // The flat list goes where the table goes.
  if (place != sys::ResolveExistingPath(names.Vxo))
    names = {place, sys::DirectoryOf(place) + sys::FileNameOf(names.Vxa)};
  if (!WriteUcControlTable(vln, names.Vxo, names.Vxa)) return false;
  if (table != nullptr) *table = sys::ResolveExistingPath(names.Vxo);
  return true;
}

}  // namespace kivo::engine
