#pragma once
// A folder with a small axis-translation table, CONV and a .VIN file built
// from hand-written records, and the translation run over them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/DecisionTables.h"
#include "engine/RecordLayouts.h"
#include "engine/RunFiles.h"
#include "engine/VelstanBatch.h"
#include "shared/ScriptedUserInterface.h"
#include "support/TestFiles.h"
#include "tablebuild/TableBuilder.h"

namespace kivo::engine {

// 2010-03-15 12:00:00 UTC: the same date in every time zone of the tests.
inline constexpr std::time_t kRunTime = 1268654400;
inline const std::string kRunDate = "03/15/2010";

// A selection record: certificate number, selected cause and the entity-axis
// entries, each "LPcode" with an optional '&' as its 8th character.
inline std::string VinRecord(const std::string& certificate, const std::string& uc,
                             const std::vector<std::string>& entries) {
  SelectionRecord r;
  r.Set(sel::DataYear, "2009");
  r.Set(sel::StateCode, "NY");
  r.Set(sel::CertificateNumber, certificate);
  r.Set(sel::EditionStamp, "0950");
  r.Set(sel::MannerOfDeath, "N");
  r.Set(sel::SelectedUc, uc);
  std::string axis;
  for (const std::string& e : entries) {
    std::string entry = e;
    entry.resize(8, ' ');
    axis += entry;
  }
  r.Set(sel::EntityAxis, axis);
  r.Set(sel::Trailer, "UUU9");
  return r.text();
}

class VelstanFixture : public ::testing::Test {
 protected:
  VelstanFixture() : scope_(ui) {
    ui.SetNow(kRunTime);
    ui.SetFreeDiskBytes(1 << 30);
    tables.SetTablesDir(dir.path());
    tables.SetSuffix(".2K9");
    names = MakeRunFileNames(dir.File("T.KIN"), dir.path());
  }

  void BuildTable(const std::string& name, const std::string& source) {
    std::string error;
    ASSERT_TRUE(tablebuild::WriteTableFile(dir.File(name), source, error)) << error;
  }
  void BuildTables(const std::string& vstntab, const std::string& conv = "I129 | I119\n") {
    BuildTable("VSTNTAB.2K9", vstntab);
    BuildTable("CONV.2K9", conv);
  }
  void WriteVin(const std::vector<std::string>& records) {
    std::string bytes;
    for (const std::string& r : records) bytes += r + "\r\n";
    ASSERT_TRUE(test::WriteFileBytes(VinPath(), bytes));
  }

  std::string VinPath() const { return dir.File("T.VIN"); }
  std::string VlnPath() const { return dir.File("T.VLN"); }
  std::string VnsPath() const { return dir.File("T.VNS"); }
  std::string VstPath() const { return dir.File("T.VST"); }

  // Earlier results that a run which does not complete must leave as they
  // are.
  void WritePreviousResults() {
    for (const std::string& path : {VlnPath(), VnsPath(), VstPath()})
      ASSERT_TRUE(test::WriteFileBytes(path, "previous " + path + "\r\n"));
  }
  void ExpectPreviousResults() {
    for (const std::string& path : {VlnPath(), VnsPath(), VstPath()})
      EXPECT_EQ(test::ReadFileBytes(path), "previous " + path + "\r\n");
    EXPECT_FALSE(test::FileExists(dir.File(".kivo-T")));
  }

  int Run(bool listing = true) {
    VelstanBatch batch(names, tables);
    return batch.RunVelstanBatch(VinPath(), listing);
  }

  // The records of the .VLN file (without their CR LF, which each must have).
  std::vector<std::string> VlnRecords() const {
    const std::string bytes = test::ReadFileBytes(VlnPath());
    std::vector<std::string> records;
    for (std::size_t at = 0; at < bytes.size(); at += kTranslatedRecordLength + 2) {
      EXPECT_EQ(bytes.substr(at + kTranslatedRecordLength, 2), "\r\n");
      records.push_back(bytes.substr(at, kTranslatedRecordLength));
    }
    return records;
  }
  // The record-axis block of each .VLN record, trailing blanks removed.
  std::vector<std::string> Blocks() const {
    std::vector<std::string> blocks;
    for (const std::string& r : VlnRecords()) {
      std::string block = r.substr(vln::RecordAxisBlock.column - 1, vln::RecordAxisBlock.width);
      block.erase(block.find_last_not_of(' ') + 1);
      blocks.push_back(block);
    }
    return blocks;
  }
  // The lines of the listing, without their CR LF.
  std::vector<std::string> ListingLines() const {
    const std::string bytes = test::ReadFileBytes(VnsPath());
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < bytes.size()) {
      const std::size_t end = bytes.find("\r\n", start);
      if (end == std::string::npos) {
        ADD_FAILURE() << "listing line without CR LF";
        break;
      }
      lines.push_back(bytes.substr(start, end - start));
      start = end + 2;
    }
    return lines;
  }

  test::TempDir dir;
  ScriptedUserInterface ui;
  DecisionTables tables;
  RunFileNames names;

 private:
  ScopedUserInterface scope_;
};

}  // namespace kivo::engine
