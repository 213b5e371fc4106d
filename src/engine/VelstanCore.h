#pragma once
// The axis translation of one record: the entity-axis codes of a selection
// record become the record axis, a sorted list of distinct codes in which
// the pairs that the linkage tables combine are replaced by one code, codes
// that the deletion table makes redundant are dropped, created codes are
// converted and the underlying cause itself is left out. The steps can be
// followed in the linkage listing (.VNS).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "engine/DecisionTables.h"
#include "engine/TableFile.h"
#include "engine/VelstanStats.h"

namespace kivo::engine {

// The 101 characters of a translated record's columns 216-316: status, the
// underlying cause (5) and up to 19 codes of 5 characters.
inline constexpr std::size_t kRecordAxisBlockLength = 101;
inline constexpr std::size_t kRecordAxisStoredCodes = 19;

// The linkage listing (.VNS): written only while it is switched on.
class LinkageListing {
 public:
  // stream: the open listing, or null for none (the listing is off).
  void Attach(std::FILE* stream) {
    stream_ = stream;
    failed_ = false;
  }
  bool On() const { return stream_ != nullptr; }
  // The text and a line end (CR LF); nothing when the listing is off.
  void WriteLine(std::string_view text);
  // The head of a run's listing, dated date (MM/DD/YYYY).
  void WriteHeader(const std::string& date);
  // True once a write to the listing failed.
  bool Failed() const { return failed_; }

 private:
  std::FILE* stream_ = nullptr;
  bool failed_ = false;
  std::string line_;
};

// Translates records one at a time. The axis-translation table and CONV are
// opened by the caller once for the run; the translator only reads them.
class RecordAxisTranslator {
 public:
  // vstntab and conv: the open tables (a table that is not open answers as
  // if no code had an entry); tables converts created codes and counts into
  // its statistics; stats (may be null) counts linkages and conversions.
  RecordAxisTranslator(TableFile& vstntab, TableFile& conv, DecisionTables& tables, TVLNstats* stats,
                       LinkageListing& listing);

  void SetStatistics(TVLNstats* stats) { stats_ = stats; }
  // Forgets what the tables answered for the codes looked up so far: called
  // when a run begins, so that nothing is taken over from tables read
  // before.
  void ForgetTableAnswers();
  // The last digit of the record's certificate number (decides the
  // ambivalent entries by flag).
  void SetCertificateDigit(char digit) { certificateDigit_ = digit; }
  // The record's sequence number in the run (printed by the listing).
  void SetSequenceNumber(long number) { sequenceNumber_ = number; }

  // Translates one record: entityAxis is the selection record's 160
  // characters of entity-axis entries, uc its selected underlying cause (5),
  // selection the whole record (for the listing). Fills block with
  // kRecordAxisBlockLength characters. Result 1.
  int BuildRecordAxis(std::string_view entityAxis, std::string_view uc, char* block,
                      std::string_view selection);
  // The status of the last record translated.
  char RecordAxisStatus() const { return status_; }

  // ---- the look-ups in the axis-translation table ----
  // The offset of the first entry of code's group and its table id ("CD" or
  // "CM"), or -1.
  long long FindAnchorTable(std::string_view code, char tableId[2]);
  // From offset on, among the consecutive entries whose first keyLength
  // bytes equal key, the first of table CM: 1 and its offset, else 0.
  int FindCmEntry(long long& offset, std::string_view key, std::size_t keyLength);
  // From offset on, the first entry whose partner range holds partner (the
  // first entry is examined without a key comparison, later ones only while
  // their first keyLength bytes equal key): 1, the entry (28 bytes) and its
  // offset; else 0.
  int ScanVstntabRange(char* entry, long long& offset, std::string_view key, std::string_view partner,
                       std::size_t keyLength);
  // 1 and the offset of code's deletion entry, else 0.
  int FindDeletionEntry(std::string_view code, long long& offset);

  // True when an ambivalence flag holds for a certificate's last digit.
  static bool AmbivalenceFlagHolds(char flag, char certificateDigit);

 private:
  static constexpr int kLines = 6;
  static constexpr int kPositions = 8;
  static constexpr int kMaxEntries = 20;
  static constexpr int kSlots = 20;
  // Every new recode deletes two cells of the 20 entries that were not
  // deleted before, so a record holds at most ten.
  static constexpr int kMaxRecodes = 10;
  static constexpr std::size_t kEntryLength = 28;

  struct Cell {
    char code[5];
    char state;  // 'O' loaded, 'D' deleted
    bool filled;
  };
  struct Place {
    int line = 0;  // 1-6
    int position = 0;  // 1-8
  };

  // What the tables answer for one code (5 bytes), asked at its first
  // look-up and kept: a run asks about the same codes again and again, and
  // the tables do not change while it reads them. 24 bytes: a run meets some
  // ten thousand codes, and the answers of the codes met most stay in the
  // processor's cache.
  struct CodeAnswers {
    std::uint64_t key = 0;  // the code's 5 bytes
    // FindAnchorTable's and FindDeletionEntry's offsets as record numbers;
    // -1 for none.
    std::int32_t anchorRecord = -1;
    std::int32_t deletionRecord = -1;
    char tableId[2] = {' ', ' '};
    char converted[5] = {};  // the CONV entry's result
    std::uint8_t flags = 0;  // kUsed, kAnchorKnown, ...
  };
  static constexpr std::uint8_t kUsed = 1, kAnchorKnown = 2, kDeletionKnown = 4, kConversionKnown = 8,
                                kConverts = 16;
  CodeAnswers& AnswersFor(const char* code);
  // FindAnchorTable, FindDeletionEntry and the CONV look-up for a code of 5
  // bytes, answered from the kept answers.
  long long AnchorTableOf(const char* code, char tableId[2]);
  bool DeletionEntryOf(const char* code, long long& offset);
  bool ConversionOf(const char* code, char converted[5]);

  void BeginRecordAxis(std::string_view entityAxis, std::string_view uc, std::string_view selection);
  bool NextAnchorCode();
  bool NextCdPartner(bool first);
  bool NextCmPartner(bool first);
  // Asks the table (1 CD, 2 CM) whether anchor and partner link; true and
  // the result code on yes.
  bool QueryLinkageTable(int table, long long startOffset, char* resultCode);
  bool QueryAnotherTable(long long groupOffset, long long& cmOffset);
  int ResolveAmbivalentLinkage(char* entry, std::string_view partner, long long offset);
  void ApplyRecode(const char* resultCode);
  void CollectAxisCodes();
  void SortSlots();
  bool RemoveDuplicateCodes();
  bool ApplyDeletionTable();
  bool QueryDeletionPair(const char* code, std::string_view partner, long long deletionOffset);
  void ConvertAxisCreatedCodes();
  bool DiscardUcFromAxis();
  void StoreRecordAxis(char* block);

  Cell& CellAt(Place place) { return grid_[place.line - 1][place.position - 1]; }
  bool IsSlotBlank(int i) const { return slots_[i][1] == ' '; }
  int SlotsUpToFirstBlank() const;
  void SetStatusIfNoAction(char status) {
    if (status_ == ' ') status_ = status;
  }
  // The listing line being built; without a listing nothing is formatted
  // (asked inline: a record begins many lines).
  template <typename... Args>
  void Begin(const char* format, Args... args) {
    if (listing_.On()) BeginLine(format, args...);
  }
  void BeginLine(const char* format, ...);
  // Without a listing nothing is appended either (the line would only grow,
  // never written nor begun anew).
  void Append(std::string_view text) {
    if (listing_.On()) line_.append(text);
  }
  void Emit() {
    if (listing_.On()) listing_.WriteLine(line_);
  }
  // " REV. CODES:  " with every grid cell (code and state), line by line.
  void ListGridCells();
  // prefix with the 6 characters of each slot up to the first blank one.
  void ListSlots(const char* prefix);

  TableFile& vstntab_;
  TableFile& conv_;
  DecisionTables& tables_;
  TVLNstats* stats_;
  LinkageListing& listing_;

  char certificateDigit_ = ' ';
  long sequenceNumber_ = 0;

  // ---- the record ----
  Cell grid_[kLines][kPositions];
  Place entries_[kMaxEntries];
  int loadedEntries_ = 0;
  int entryCount_ = 0;  // after the linkage phase: the codes in the slots
  char uc_[5];
  char status_ = ' ';
  int step_ = 0;

  char anchor_[5];
  Place anchorPlace_;
  int anchorEntry_ = -1;
  bool reuseAnchor_ = false;

  char partner_[5];
  Place partnerPlace_;
  int cdPosition_ = 0;
  int cmWalk_ = 0;

  char recodes_[kMaxRecodes][5];
  int recodeCount_ = 0;

  char slots_[kSlots][6];
  // Every slot from this one on is blank: the sorts need not look further.
  int slotBound_ = kSlots;

  std::string line_;
  std::string key_;
  // The kept answers: open addressing over the codes, a power of two of
  // slots, at most three quarters of them used.
  std::vector<CodeAnswers> answers_;
  std::size_t answersUsed_ = 0;
  int answerBits_ = 0;
};

}  // namespace kivo::engine
