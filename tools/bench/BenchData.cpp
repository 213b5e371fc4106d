// kivo-benchdata: writes, deterministically, the readable sources of decision
// tables the size of the real ones and an input file of coded certificates
// over their codes, for the benchmark of the selection run and the axis
// translation (scripts/bench.sh). The data are synthetic: they are drawn so
// that the rule steps take all their paths, not to be medically sound.
//
//   kivo-benchdata <source folder> <input .KIN> <certificates>
//
// The source folder receives <TABLE>.<suffix>.src for the 2010 edition's
// yearly tables and the stable ones; kivo-tablebuild build-dir turns them
// into tables. The same arguments always give the same bytes.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

// splitmix64: small, fast and the same on every machine.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // 0 .. n-1
  std::size_t Below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(Next() % n); }
  // True with the given chance in percent.
  bool Percent(double p) { return static_cast<double>(Next() % 100000) < p * 1000.0; }

 private:
  std::uint64_t state_;
};

constexpr const char* kLetters = "ABCDEFGHIJKLMNOPQRSTVWXYZ";
const char* const kActions[] = {"DS", "DSC", "SENDC", "SENMC", "LMP", "LDP", "LMC", "LDC", "SMP", "SDC", "SMC", "IDDC"};

struct Row {
  std::string code, low, high;
};

struct Universe {
  std::vector<std::string> codes;  // sorted
  std::vector<std::string> injuries;  // S and T codes
  std::vector<std::string> external;  // V to Y codes
  std::vector<std::string> illDefined;  // R codes
  std::vector<std::string> natural;  // the codes of diseases (no injuries, no external causes)
};

Universe MakeUniverse(Random& random) {
  Universe u;
  for (const char* l = kLetters; *l != '\0'; ++l) {
    for (int category = 0; category < 100; ++category) {
      char text[8];
      std::snprintf(text, sizeof text, "%c%02d", *l, category);
      u.codes.push_back(text);
      const int subcodes = 3 + static_cast<int>(random.Below(3));
      for (int d = 0; d < subcodes; ++d) u.codes.push_back(std::string(text) + static_cast<char>('0' + d));
    }
  }
  std::sort(u.codes.begin(), u.codes.end());
  for (const std::string& c : u.codes) {
    if (c[0] == 'S' || c[0] == 'T') u.injuries.push_back(c);
    if (c[0] >= 'V' && c[0] <= 'Y') u.external.push_back(c);
    if (c[0] == 'R') u.illDefined.push_back(c);
    if (c[0] < 'S') u.natural.push_back(c);
  }
  return u;
}

// A range of codes from the universe: low and a high some codes later, or
// a blank high (the low code alone).
// Most ranges hold diseases.
void PickRange(Random& random, const Universe& u, std::string& low, std::string& high) {
  std::size_t at = random.Below(u.codes.size());
  if (random.Percent(85))
    at = static_cast<std::size_t>(
        std::lower_bound(u.codes.begin(), u.codes.end(), u.natural[random.Below(u.natural.size())]) -
        u.codes.begin());
  low = u.codes[at];
  if (random.Percent(25)) {
    high.clear();
  } else {
    high = u.codes[std::min(u.codes.size() - 1, at + random.Below(60))];
  }
}

bool WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  out.close();
  if (!out) std::cerr << "cannot write " << path << "\n";
  return static_cast<bool>(out);
}

std::string Header(const char* kind) {
  return std::string("# Synthetic benchmark table (") + kind + "), generated; not classification data.\n";
}

struct Tables {
  std::vector<Row> taba;  // in group order
  std::vector<std::size_t> tabaGroupStart;  // per universe index: first row, or npos
  std::vector<std::size_t> tabaGroupSize;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: kivo-benchdata <source folder> <input .KIN> <certificates>\n";
    return 2;
  }
  const std::string dir = std::string(argv[1]) + "/";
  const std::string inputPath = argv[2];
  const long certificates = std::atol(argv[3]);
  if (certificates <= 0 || certificates > 999999) {
    std::cerr << "certificates: 1 to 999999\n";
    return 2;
  }
  Random random(20100101);
  const Universe u = MakeUniverse(random);
  const std::size_t n = u.codes.size();
  bool ok = true;

  // VCODES: every code of the universe. Injuries (natures) are no
  // underlying cause; a few codes are valid only with FOREIGN, a few are rare
  // causes.
  {
    std::string s = Header("VCODES");
    for (const std::string& c : u.codes) {
      char digit = '0';
      if (c[0] == 'S' || c[0] == 'T') digit = '1';
      else if (c.size() == 3 && random.Percent(5)) digit = '2';
      else if (random.Percent(0.5)) digit = '3';
      else if (random.Percent(0.5)) digit = '4';
      else if (random.Percent(1)) digit = static_cast<char>('5' + random.Below(5));
      s += c + " | " + digit + "\n";
    }
    ok = WriteText(dir + "VCODES.2KX.src", s) && ok;
  }

  // TABA: groups for nine codes in ten, about 9 rows each.
  Tables t;
  t.tabaGroupStart.assign(n, std::string::npos);
  t.tabaGroupSize.assign(n, 0);
  {
    std::string s = Header("TABA");
    for (std::size_t i = 0; i < n; ++i) {
      if (random.Percent(3)) continue;
      const std::size_t rows = 3 + random.Below(11);
      t.tabaGroupStart[i] = t.taba.size();
      t.tabaGroupSize[i] = rows;
      for (std::size_t r = 0; r < rows; ++r) {
        Row row{u.codes[i], "", ""};
        PickRange(random, u, row.low, row.high);
        t.taba.push_back(row);
        s += row.code + " | " + row.low + " | " + row.high + " | " + (random.Percent(3) ? "M" : "") + "\n";
      }
    }
    ok = WriteText(dir + "TABA.2KX.src", s) && ok;
  }

  // TABB: groups for two codes in three, about 12 rows each. A result code
  // lies after the group's code, so that the modifications cannot go round
  // in circles for ever.
  std::vector<std::vector<Row>> tabb(n);
  {
    std::string s = Header("TABB");
    for (std::size_t i = 0; i < n; ++i) {
      if (!random.Percent(66) && u.codes[i] != "R54") continue;
      const std::size_t rows = 6 + random.Below(13);
      for (std::size_t r = 0; r < rows; ++r) {
        Row row{u.codes[i], "", ""};
        PickRange(random, u, row.low, row.high);
        tabb[i].push_back(row);
        // Senility's group holds the senility actions.
        const char* action = u.codes[i] == "R54" ? kActions[2 + r % 2] : kActions[random.Below(12)];
        std::string result;
        if (random.Percent(60) && i + 1 < n) result = u.codes[i + 1 + random.Below(std::min<std::size_t>(200, n - i - 1))];
        const char* maybe = random.Percent(5) ? "M" : "";
        const char* line = random.Percent(80) ? "" : (random.Percent(50) ? "1" : "2");
        s += row.code + " | " + action + " | " + row.low + " | " + row.high + " | " + result + " | " + maybe +
             " | " + line + "\n";
      }
    }
    ok = WriteText(dir + "TABB.2KX.src", s) && ok;
  }

  // CONV, TRIV: a few thousand codes each.
  {
    std::string conv = Header("CONV");
    std::string triv = Header("TRIV");
    for (std::size_t i = 0; i < n; ++i) {
      if (random.Percent(25)) conv += u.codes[i] + " | " + u.natural[random.Below(u.natural.size())] + "\n";
      if (random.Percent(15)) triv += u.codes[i] + "\n";
    }
    ok = WriteText(dir + "CONV.2KX.src", conv) && ok;
    ok = WriteText(dir + "TRIV.2KX.src", triv) && ok;
  }

  // VSTNTAB: CD, CM and DE entries for a code in four.
  {
    std::string s = Header("VSTNTAB");
    const char* const kinds[] = {"CD", "CM", "DE"};
    for (std::size_t i = 0; i < n; ++i) {
      if (!random.Percent(25)) continue;
      const std::size_t rows = 1 + random.Below(3);
      for (std::size_t r = 0; r < rows; ++r) {
        std::string low, high;
        PickRange(random, u, low, high);
        const char* kind = kinds[random.Below(3)];
        std::string tail;
        if (kind[0] != 'D') {
          tail = " | " + u.codes[random.Below(n)];
          if (random.Percent(10)) tail += std::string(" | 0 | ") + static_cast<char>('1' + random.Below(9));
        }
        s += u.codes[i] + " | " + kind + " | " + low + " | " + high + tail + "\n";
      }
    }
    ok = WriteText(dir + "VSTNTAB.2KX.src", s) && ok;
  }

  // The stable tables.
  {
    std::string asterisk = Header("ASTERISK");
    std::string zcode = Header("ZCODE");
    for (int i = 0; i < 200; ++i) {
      char text[8];
      std::snprintf(text, sizeof text, "U%02d%d", 50 + i / 10, i % 10);
      asterisk += std::string(text) + "\n";
      std::snprintf(text, sizeof text, "U%02d%d", 70 + i / 20, i % 10);
      if (i % 2 == 0) zcode += std::string(text) + "\n";
    }
    std::string supinj = Header("SUPINJ");
    std::string withsub = Header("WITHSUB");
    for (const std::string& c : u.injuries)
      if (random.Percent(8)) supinj += c.substr(0, 4) + "\n";
    for (std::size_t i = 0; i < n; ++i) {
      if (!random.Percent(2)) continue;
      withsub += u.codes[i] + " | " + u.codes[random.Below(n)] + " | " +
                 (random.Percent(50) ? u.codes[random.Below(n)] : "") + " | " +
                 (random.Percent(30) ? u.codes[random.Below(n)] : "") + "\n";
    }
    ok = WriteText(dir + "ASTERISK.2K8.src", asterisk) && ok;
    ok = WriteText(dir + "ZCODE.2K8.src", zcode) && ok;
    ok = WriteText(dir + "SUPINJ.2K8.src", supinj) && ok;
    ok = WriteText(dir + "WITHSUB.2K8.src", withsub) && ok;
    ok = WriteText(dir + "FOREIGN.2K8.src", Header("FOREIGN")) && ok;
  }

  // The input: a header record, then the certificates in number order.
  const auto codeIn = [&](const Row& row) {
    // A code of the row's range.
    const auto lo = std::lower_bound(u.codes.begin(), u.codes.end(), row.low);
    if (row.high.empty()) return row.low;
    const auto hi = std::upper_bound(lo, u.codes.end(), row.high);
    return hi > lo ? *(lo + static_cast<long>(random.Below(static_cast<std::size_t>(hi - lo)))) : row.low;
  };
  const auto indexOf = [&](const std::string& code) {
    return static_cast<std::size_t>(std::lower_bound(u.codes.begin(), u.codes.end(), code) - u.codes.begin());
  };
  std::string kin;
  kin.reserve(static_cast<std::size_t>(certificates + 1) * 263);
  const auto addRecord = [&](std::string record) {
    record.resize(261, ' ');
    kin += record;
    kin += "\r\n";
  };
  addRecord("2010NY000000100011001000000000000          0");
  for (long number = 1; number <= certificates; ++number) {
    std::string r(261, ' ');
    char head[32];
    std::snprintf(head, sizeof head, "2010NY%06ld%c%04d%c%03d", number, '1', 1 + static_cast<int>(number / 5000),
                  '1', 1);
    r.replace(0, 21, head);
    const bool injury = random.Percent(8);
    char manner = 'N';
    if (injury) manner = "AAAASHH"[random.Below(7)];
    r[41] = manner;
    // Rejects: a few percent carry a reject code; some intentional rejects
    // of a line.
    if (random.Percent(2)) r[42] = '9';
    else if (random.Percent(1)) r[42] = '5';
    else if (random.Percent(1.5)) r[42] = static_cast<char>('0' + random.Below(4));
    if (random.Percent(0.5)) r[43] = '2';  // back from a reject
    if (injury) r[44] = static_cast<char>('0' + random.Below(10));

    // Part I: a chain of lines, each code mostly one its upper code can be
    // due to; Part II: other conditions.
    std::vector<std::vector<std::string>> lines;
    const std::size_t partOne = 1 + random.Below(random.Percent(70) ? 3 : 5);
    std::string current = injury ? u.injuries[random.Below(u.injuries.size())] : u.natural[random.Below(u.natural.size())];
    if (!injury && random.Percent(4)) current = u.illDefined[random.Below(u.illDefined.size())];
    if (!injury && random.Percent(1)) current = "R54";
    for (std::size_t l = 0; l < partOne; ++l) {
      std::vector<std::string> line{current};
      if (random.Percent(20)) line.push_back(u.natural[random.Below(u.natural.size())]);
      lines.push_back(line);
      const std::size_t i = indexOf(current);
      std::string next;
      if (i < n && t.tabaGroupStart[i] != std::string::npos && random.Percent(65)) {
        next = codeIn(t.taba[t.tabaGroupStart[i] + random.Below(t.tabaGroupSize[i])]);
      } else if (i < n && !tabb[i].empty() && random.Percent(50)) {
        next = codeIn(tabb[i][random.Below(tabb[i].size())]);
      } else {
        next = u.natural[random.Below(u.natural.size())];
      }
      current = next;
    }
    std::vector<std::string> partTwo;
    const std::size_t two = random.Percent(55) ? random.Below(3) : 0;
    for (std::size_t k = 0; k < two; ++k) {
      const std::size_t i = indexOf(lines[0][0]);
      if (i < n && !tabb[i].empty() && random.Percent(40))
        partTwo.push_back(codeIn(tabb[i][random.Below(tabb[i].size())]));
      else
        partTwo.push_back(u.natural[random.Below(u.natural.size())]);
    }
    if (random.Percent(0.3)) partTwo.push_back("U999");  // unknown code
    if (random.Percent(0.3)) partTwo.push_back("U501");  // asterisk code

    std::string text;
    for (std::size_t l = 0; l < lines.size(); ++l) {
      if (l > 0) text += " / ";
      for (std::size_t k = 0; k < lines[l].size(); ++k) {
        if (k > 0) text += ' ';
        text += lines[l][k];
      }
      if (l == 0 && injury) text += " &" + u.external[random.Below(u.external.size())];
      else if (random.Percent(3)) text += " &" + u.natural[random.Below(u.natural.size())];
    }
    if (!partTwo.empty()) {
      text += " *";
      for (const std::string& c : partTwo) text += " " + c;
    }
    if (text.size() > 120) text.resize(120);
    r.replace(50, text.size(), text);
    // A manual cause on some: the lowest line's first code.
    if (random.Percent(5) || r[43] == '2') {
      std::string muc = lines.back()[0];
      muc.resize(5, ' ');
      r.replace(45, 5, muc);
    }
    r.replace(170, 4, "NNNU");
    if (injury) r[218] = "0123489"[random.Below(7)];
    r.replace(188, 16, "SYNTHETIC BENCH ");
    addRecord(r);
  }
  ok = WriteText(inputPath, kin) && ok;
  return ok ? 0 : 1;
}
