// Alert behaviour as data: every file in tests/scenarios holds a short tape, the overnight files it needs and
// the alert lines it must (or must not) produce; tarnwell-replay runs it for real and the lines are compared.
//
// A scenario file, line by line ('#' starts a comment):
//   alerts NAME,NAME            the alert types to bind (default: every registered one)
//   symbols SYM SYM             the symbols to subscribe (default: every symbol of the tape)
//   file NAME ... end           the lines between become the home folder's file NAME
//   tape ... end                the tape (vendor clock: the system's clock plus three hours)
//   expect TIME | NAME | SYMBOL | DESCRIPTION [| Column=value ...]
//                               an alert line that must come, after the one expected before it; TIME is the
//                               system's clock, "HH:MM:SS.mmm" or with its date; columns are the statistics
//                               by name (Price, Spread, ..., VUp30) and Num, NULL when absent
//   never NAME [SYMBOL]         no alert of that type (for that symbol)
//   count NAME SYMBOL N         exactly N alerts of that type for that symbol
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ChildProcess.h"
#include "FeedProcess.h"
#include "TempDir.h"

namespace tarnwell::testing {
namespace {

namespace fs = std::filesystem;

const char* const kColumns[] = {"Price",
                                "Spread",
                                "BidSize",
                                "AskSize",
                                "RelVol",
                                "Quality",
                                "MostRecentClose",
                                "ExpectedOpen",
                                "DayRange",
                                "Rsi15",
                                "TVol",
                                "Up5",
                                "Up10",
                                "Up15",
                                "Up30",
                                "SaleCondition",
                                "PutCall",
                                "DistanceFromNbbo",
                                "TodaysRange",
                                "PUp5",
                                "PUp10",
                                "PUp15",
                                "PUp30",
                                "VUp5",
                                "VUp10",
                                "VUp15",
                                "VUp30",
                                "Num"};

// Strips spaces, tabs and carriage returns from both ends, so scenario files with CRLF line ends
// read the same; an empty or all-blank string gives "".
std::string Trim(const std::string& text) {
  const std::size_t start = text.find_first_not_of(" \t\r");
  if (start == std::string::npos) return "";
  return text.substr(start, text.find_last_not_of(" \t\r") - start + 1);
}

// Keeps every piece, empty ones included, each trimmed: "a | | b" on "|" gives "a", "", "b", a
// trailing separator gives an empty last piece, and text without the separator gives one piece.
std::vector<std::string> Split(const std::string& text, const std::string& separator) {
  std::vector<std::string> parts;
  for (std::size_t at = 0;;) {
    const std::size_t next = text.find(separator, at);
    parts.push_back(Trim(text.substr(at, next - at)));
    if (next == std::string::npos) return parts;
    at = next + separator.size();
  }
}

// One 'expect' directive: line is its line in the scenario file for messages, and text is the
// directive's unsplit rest, shown when no output line matches.
struct TExpect {
  int line;
  std::vector<std::string> columns;                     // time, name, symbol, description
  std::vector<std::pair<int, std::string>> statistics;  // output column index, text
  std::string text;
};

// One 'never' or 'count' directive; 'never' leaves count at 0, so both are checked as an exact
// number, and an empty symbol matches alerts of every symbol.
struct TCount {
  int line;
  std::string name, symbol;
  int count;  // -1: any number but none
};

// The parsed scenario: alerts goes straight to --alerts ("all" when not given), an empty symbols
// list means no --symbols argument, and tape joins every tape block in file order.
struct TScenario {
  std::string alerts = "all";
  std::vector<std::string> symbols;
  std::vector<std::pair<std::string, std::string>> files;
  std::string tape;
  std::vector<TExpect> expects;
  std::vector<TCount> counts;
};

// Reads the file in one pass and throws runtime_error on any bad directive, naming "path:line";
// block bodies are read from the same stream, so number stays right for later messages.
TScenario ReadScenario(const fs::path& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  TScenario scenario;
  std::string line;
  int number = 0;
  auto fail = [&](const std::string& why) {
    throw std::runtime_error(path.string() + ":" + std::to_string(number) + ": " + why);
  };
  // Consumes lines up to a trimmed "end", keeping them untrimmed with their newlines; end of file
  // first throws through fail, so the return after it is never reached.
  auto block = [&] {
    std::string text;
    while (std::getline(in, line)) {
      ++number;
      if (Trim(line) == "end") return text;
      text += line + "\n";
    }
    fail("a block without its 'end'");
    return text;
  };
  while (std::getline(in, line)) {
    ++number;
    const std::string trimmed = Trim(line);
    if (trimmed.empty() || trimmed[0] == '#') continue;
    // Only a space ends the directive word, so a tab after it makes the whole text one unknown
    // word.
    const std::string word = trimmed.substr(0, trimmed.find(' '));
    const std::string rest = Trim(trimmed.substr(word.size()));
    if (word == "alerts") {
      scenario.alerts = rest;
    } else if (word == "symbols") {
      std::istringstream symbols(rest);
      for (std::string symbol; symbols >> symbol;) scenario.symbols.push_back(symbol);
    } else if (word == "file") {
      scenario.files.emplace_back(rest, block());
    } else if (word == "tape") {
      scenario.tape += block();
    } else if (word == "expect") {
      // "T | N | ABC | D | Spread=0.02" splits into five columns; the fifth becomes statistic (5,
      // "0.02"), 5 being Spread's index 1 in kColumns plus the four fixed columns.
      TExpect expect{number, Split(rest, "|"), {}, rest};
      if (expect.columns.size() < 4) fail("expect needs TIME | NAME | SYMBOL | DESCRIPTION");
      for (std::size_t i = 4; i < expect.columns.size(); ++i) {
        const std::string& pair = expect.columns[i];
        const std::size_t equals = pair.find('=');
        const auto column = std::find(std::begin(kColumns), std::end(kColumns), pair.substr(0, equals));
        // Without '=' the name is the whole pair, so both a missing '=' and an unknown name end
        // here.
        if (equals == std::string::npos || column == std::end(kColumns))
          fail("unknown statistic '" + pair + "'");
        expect.statistics.emplace_back(4 + static_cast<int>(column - std::begin(kColumns)),
                                       pair.substr(equals + 1));
      }
      // Drops the statistic texts, now held in statistics, so columns holds exactly time, name,
      // symbol and description.
      expect.columns.resize(4);
      scenario.expects.push_back(std::move(expect));
    } else if (word == "never" || word == "count") {
      std::istringstream parts(rest);
      TCount count{number, "", "", 0};
      // A missing symbol leaves it empty; only 'count' must also read a number N.
      parts >> count.name >> count.symbol;
      if (word == "count" && !(parts >> count.count)) fail("count needs NAME SYMBOL N");
      if (count.name.empty()) fail(word + " needs an alert name");
      scenario.counts.push_back(count);
    } else {
      fail("unknown directive '" + word + "'");
    }
  }
  if (scenario.tape.empty()) fail("no tape");
  return scenario;
}

// Compares every column as text, so "0.020" does not match "0.02"; rows narrower than the 32
// columns of a full alert line never match.
bool Matches(const TExpect& expect, const std::vector<std::string>& columns) {
  if (columns.size() < 4 + std::size(kColumns)) return false;
  const std::string& time = expect.columns[0];
  // An expected time shorter than the output's must match the output's tail after a space, so
  // "09:30:01.000" matches any date followed by that time; otherwise the two must be equal.
  if (time.size() < columns[0].size() ? !columns[0].ends_with(" " + time) : time != columns[0]) return false;
  for (int i = 1; i < 4; ++i) {
    if (expect.columns[i] != columns[i]) return false;
  }
  return std::all_of(expect.statistics.begin(), expect.statistics.end(),
                     [&](const auto& statistic) { return columns[statistic.first] == statistic.second; });
}

struct TRun {
  int status = -1;
  std::string output;  // the alert lines
  std::string errors;  // standard error: the summary or the failure
};

// Runs tarnwell-replay with a two-minute limit; a timeout gives status -1. What the child wrote to
// replay.log becomes errors, read even after a failure so messages can show it; output is left for
// the caller.
TRun Replay(const std::vector<std::string>& args, const TTempDir& dir) {
  const std::string log = (dir / "replay.log").string();
  TChildProcess replay(TARNWELL_REPLAY, args, {.outputFile = log});
  TRun run;
  run.status = replay.WaitForExit(std::chrono::seconds(120)).value_or(-1);
  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  run.errors = text.str();
  return run;
}

std::string ReadText(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Lays out the temporary folder the replay reads (home files, the tape, an optional symbol list)
// and reads alerts.txt afterwards; if the replay wrote no file, output is empty.
TRun RunScenario(const TScenario& scenario, const TTempDir& dir) {
  fs::create_directories(dir / "home");
  for (const auto& [name, text] : scenario.files) std::ofstream(dir / "home" / name) << text;
  std::ofstream(dir / "scenario.tape") << scenario.tape;
  std::vector<std::string> args = {"--tape",   (dir / "scenario.tape").string(),
                                   "--home",   (dir / "home").string(),
                                   "--alerts", scenario.alerts,
                                   "--out",    (dir / "alerts.txt").string()};
  if (!scenario.symbols.empty()) {
    std::ofstream symbols(dir / "symbols.txt");
    for (const std::string& symbol : scenario.symbols) symbols << symbol << "\n";
    args.insert(args.end(), {"--symbols", (dir / "symbols.txt").string()});
  }
  TRun run = Replay(args, dir);
  run.output = ReadText(dir / "alerts.txt");
  return run;
}

// Sorted, so the suite's test order and names stay the same from run to run; only ".scenario"
// files count.
std::vector<fs::path> ScenarioFiles() {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(TARNWELL_SCENARIO_DIR)) {
    if (entry.path().extension() == ".scenario") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

class Scenario : public ::testing::TestWithParam<fs::path> {};

// Reads the scenario, replays it, splits each output line on tabs, then checks the replay's own
// summary, the ordered expects and the counts.
TEST_P(Scenario, ProducesTheExpectedAlertLines) {
  const TScenario scenario = ReadScenario(GetParam());
  TTempDir dir;
  const TRun run = RunScenario(scenario, dir);
  ASSERT_EQ(run.status, 0) << run.errors;
  std::vector<std::vector<std::string>> lines;
  std::istringstream output(run.output);
  for (std::string line; std::getline(output, line);) lines.push_back(Split(line, "\t"));
  // Every alert's latency is measured, whatever made it (a record, a minute's turn, a timer's tick).
  if (!lines.empty()) {
    // The summary's alert count must equal the lines written, e.g. 12 lines need " (12 alerts)\n".
    EXPECT_NE(run.errors.find(" (" + std::to_string(lines.size()) + " alerts)\n"), std::string::npos)
        << run.errors;
    const std::size_t at = run.errors.find("latency from arrival to queued alert: ");
    ASSERT_NE(at, std::string::npos) << run.errors;
    double median = -1, p99 = -1, p999 = -1, longest = -1;
    // All four latency figures must parse, and they must be non-negative and in non-decreasing
    // order.
    ASSERT_EQ(std::sscanf(run.errors.c_str() + at,
                          "latency from arrival to queued alert: median %lf us, 99th percentile %lf us, "
                          "99.9th percentile %lf us, longest %lf us",
                          &median, &p99, &p999, &longest),
              4)
        << run.errors;
    EXPECT_GE(median, 0);
    EXPECT_LE(median, p99);
    EXPECT_LE(p99, p999);
    EXPECT_LE(p999, longest);
  }

  // at is the index just past the last matched line: expects must appear in order, each searched
  // only after the previous match, and the first one missing ends the test because later searches
  // would have nothing to start from.
  std::size_t at = 0;
  for (const TExpect& expect : scenario.expects) {
    const auto found = std::find_if(lines.begin() + static_cast<std::ptrdiff_t>(at), lines.end(),
                                    [&](const auto& columns) { return Matches(expect, columns); });
    if (found == lines.end()) {
      ADD_FAILURE() << GetParam().filename().string() << ":" << expect.line << ": no line '" << expect.text
                    << "' after line " << at << " of the output:\n"
                    << run.output;
      return;
    }
    at = static_cast<std::size_t>(found - lines.begin()) + 1;
  }
  // Counts look at every output line, independent of the expect matching; seen lists the matching
  // alerts for the failure message.
  for (const TCount& count : scenario.counts) {
    std::string seen;
    int found = 0;
    for (const auto& columns : lines) {
      // Lines with fewer than four columns are skipped, since they have no name or symbol to
      // compare.
      if (columns.size() > 3 && columns[1] == count.name &&
          (count.symbol.empty() || columns[2] == count.symbol)) {
        ++found;
        seen += columns[0] + " " + columns[1] + " " + columns[2] + " " + columns[3] + "\n";
      }
    }
    EXPECT_EQ(found, count.count) << GetParam().filename().string() << ":" << count.line
                                  << ": the alerts were:\n"
                                  << seen;
  }
}

// One test per scenario file, named after its stem with every non-alphanumeric character turned to
// '_' ("a-b.scenario" becomes "a_b"), since test names may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Tapes, Scenario, ::testing::ValuesIn(ScenarioFiles()),
                         [](const ::testing::TestParamInfo<fs::path>& info) {
                           std::string name = info.param.stem().string();
                           std::replace_if(
                               name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
                           return name;
                         });

// Bad input ends with a message naming the file, the line and the value, and a non-zero status.
TEST(ReplayTool, BadInputIsNamedAndFails) {
  TTempDir dir;
  fs::create_directories(dir / "home");
  const std::string good = (dir / "good.tape").string();
  const std::string bad = (dir / "bad.tape").string();
  // One valid quote line: every case but the bad-tape case uses it, so only the option under test
  // is wrong.
  std::ofstream(good) << "2026-12-09 09:30:00.000,LIVEQUOTE,ABC,1006=10.50\n";
  std::ofstream(bad) << "# header\n2026-12-09 09:30:00.000,LIVEQUOTE,ABC,1006=10.50\n"
                        "2026-12-09 09:30:01.000,LIVEQUOTE,ABC,1006=ten\n";
  // The second symbol line holds spaces, which the replay must reject with the file and line
  // named.
  std::ofstream(dir / "symbols.txt") << "ABC\nNOT A SYMBOL\n";
  const std::string home = (dir / "home").string();
  struct TCase {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--tape", (dir / "missing.tape").string(), "--home", home}, "missing.tape"},
      {{"--tape", bad, "--home", home}, "bad.tape:3: field 1006"},
      {{"--tape", good, "--home", (dir / "nohome").string()}, "nohome: no such folder"},
      {{"--tape", good, "--home", home, "--alerts", "NoSuchAlert"},
       "'NoSuchAlert' is not a registered alert type"},
      {{"--tape", good, "--home", home, "--alerts", "Volume"}, "'Volume' is a value, not an alert type"},
      {{"--tape", good, "--home", home, "--symbols", (dir / "symbols.txt").string()},
       "symbols.txt:2: 'NOT A SYMBOL' is not a symbol"},
  };
  // SCOPED_TRACE puts each case's expected message on its failures, telling apart cases that share
  // the same assertions.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.message);
    const TRun run = Replay(c.args, dir);
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.errors.find(c.message), std::string::npos) << run.errors;
  }
}

// A recorded synthetic session replays to the same, non-empty alert lines every time, and fails loudly when
// they cannot be written.
TEST(ReplayTool, ASyntheticSessionGivesTheSameAlertsEveryTime) {
  TTempDir dir;
  const std::string tape = (dir / "day.tape").string();
  const std::string home = (dir / "home").string();
  // Records a synthetic day of 20 symbols into the tape and a home folder that both replays then
  // share.
  const vendor::testing::RunResult recorded = vendor::testing::RecordSyntheticDay(tape, home, 20);
  ASSERT_EQ(recorded.status, 0) << recorded.output;

  std::string first;
  // Both replays write to separate files; the first one's text is kept and the second must equal
  // it byte for byte.
  for (const char* out : {"a.txt", "b.txt"}) {
    const TRun run = Replay({"--tape", tape, "--home", home, "--out", (dir / out).string()}, dir);
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_NE(run.errors.find("updates read: "), std::string::npos) << run.errors;
    const std::string text = ReadText(dir / out);
    if (first.empty()) {
      first = text;
      // More than 100 newlines, i.e. over 100 alert lines, shows the alerts actually fired.
      EXPECT_GT(std::count(text.begin(), text.end(), '\n'), 100) << "a whole day of 20 symbols fires alerts";
      continue;
    }
    EXPECT_TRUE(text == first) << "the second replay differs";
  }

  // Alert lines that cannot be written are a failure, not a quiet success.
  const TRun full = Replay({"--tape", tape, "--home", home, "--out", "/dev/full"}, dir);
  // /dev/full fails every write with "no space left", so a replay that ignored write errors would
  // exit 0 here.
  EXPECT_NE(full.status, 0);
  EXPECT_NE(full.errors.find("cannot write /dev/full"), std::string::npos) << full.errors;
}

}  // namespace
}  // namespace tarnwell::testing
