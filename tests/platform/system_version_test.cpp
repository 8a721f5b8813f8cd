// SPDX-License-Identifier: MIT
// The platform version setting (TORVA_PLATFORM_VERSION): its grammar, and what the library answers
// under each setting, asked of a child program started with it (the version is read once, when the
// library loads).
#include <torva/platform/system.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

namespace torva {
namespace {

TEST(System, PlatformVersionSettingGrammar) {
  // Both parts are whole numbers up to 255, not a decimal fraction: "3.1" gives minor 1 and "3.10"
  // gives minor 10. Leading zeros are allowed, so "003.095" gives 3 and 95. The suffix must be all
  // lower or all upper case, with nothing after it.
  const struct {
    const char* text;
    bool accepted;
    int major, minor;
    bool nt;
  } kCases[] = {
      {"3.10", true, 3, 10, false},     {"3.1", true, 3, 1, false},
      {"4.0", true, 4, 0, false},       {"255.255", true, 255, 255, false},
      {"3.10,nt", true, 3, 10, true},   {"4.0,NT", true, 4, 0, true},
      {"003.095", true, 3, 95, false},  {nullptr, false, 0, 0, false},
      {"", false, 0, 0, false},         {"3", false, 0, 0, false},
      {"3.", false, 0, 0, false},       {".95", false, 0, 0, false},
      {"256.0", false, 0, 0, false},    {"3.1000", false, 0, 0, false},
      {"3.10,", false, 0, 0, false},    {"3.10,Nt", false, 0, 0, false},
      {"3.10,nt ", false, 0, 0, false}, {"-3.10", false, 0, 0, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text ? c.text : "(null)");
    // 77 appears in no row, so finding it afterwards shows that a refused text left both outputs
    // unwritten.
    std::uint8_t major = 77, minor = 77;
    bool nt = false;
    ASSERT_EQ(platform::ParsePlatformVersion(c.text, &major, &minor, &nt), c.accepted);
    EXPECT_EQ(major, c.accepted ? c.major : 77);
    EXPECT_EQ(minor, c.accepted ? c.minor : 77);
    EXPECT_EQ(nt, c.nt);
  }
}

// Runs the probe under `setting` (null: unset) and returns its "name=value" lines.
std::map<std::string, std::string> Probe(const char* setting) {
  // The child inherits this program's environment, so the unset case has to remove the variable
  // explicitly. Otherwise the setting stands in single quotes, which carry blanks and ';' through
  // the shell unchanged; it must not contain a single quote itself.
  std::string command = setting == nullptr
                            ? std::string("env -u TORVA_PLATFORM_VERSION ")
                            : std::string("TORVA_PLATFORM_VERSION='") + setting + "' ";
  command += TORVA_SYSTEM_PROBE;
  std::map<std::string, std::string> answers;
  FILE* out = popen(command.c_str(), "r");
  // If the child cannot be started the map stays empty, and the caller's comparisons fail on the
  // missing answers.
  if (out == nullptr) return answers;
  char line[256];
  while (std::fgets(line, sizeof line, out) != nullptr) {
    std::string text(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    // The line is split at its first '='; a line without one is skipped.
    const auto eq = text.find('=');
    if (eq != std::string::npos) answers[text.substr(0, eq)] = text.substr(eq + 1);
  }
  // pclose waits for the child and returns its exit status, so a probe that crashes or cannot be
  // found fails the test here.
  EXPECT_EQ(pclose(out), 0);
  return answers;
}

TEST(System, PlatformSettings) {
  // The version is printed in hexadecimal, major in the high byte and minor in the low one: 3.95
  // gives 035F because 95 is 0x5F. The newer generation starts exactly there, as 3.94 (035E) still
  // gets the substitutes. With the nt suffix, 3.10 keeps win95 at 0 but has wow at 1 and all 25
  // colours, 21 plus the four newer ones.
  const struct {
    const char* setting;
    const char* version;
    int win95;
    int wow;
    const char* dkShadow;
    const char* light;
    const char* infoText;
    const char* infoBk;
    const char* sysColors;
  } kCases[] = {
      // The newer generation by default.
      {nullptr, "035F", 1, 0, "80000015", "80000016", "80000017", "80000018", "25"},
      {"3.95", "035F", 1, 0, "80000015", "80000016", "80000017", "80000018", "25"},
      {"4.0", "0400", 1, 0, "80000015", "80000016", "80000017", "80000018", "25"},
      // An older platform: the four newer system colours are replaced by substitutes.
      {"3.10", "030A", 0, 0, "80000006", "8000000F", "00000000", "0080FFFF", "21"},
      {"3.94", "035E", 0, 0, "80000006", "8000000F", "00000000", "0080FFFF", "21"},
      // The NT layer reporting 3.10 has them.
      {"3.10,nt", "030A", 0, 1, "80000015", "80000016", "80000017", "80000018", "25"},
      // A setting that does not parse leaves the default.
      {"three", "035F", 1, 0, "80000015", "80000016", "80000017", "80000018", "25"},
      {"3.10;nt", "035F", 1, 0, "80000015", "80000016", "80000017", "80000018", "25"},
      {"3.256", "035F", 1, 0, "80000015", "80000016", "80000017", "80000018", "25"},
      {"", "035F", 1, 0, "80000015", "80000016", "80000017", "80000018", "25"},
      {"3.", "035F", 1, 0, "80000015", "80000016", "80000017", "80000018", "25"},
      {".95", "035F", 1, 0, "80000015", "80000016", "80000017", "80000018", "25"},
      {" 3.10", "035F", 1, 0, "80000015", "80000016", "80000017", "80000018", "25"},
      {"3.10,nt,x", "035F", 1, 0, "80000015", "80000016", "80000017", "80000018", "25"},
      {"1000.1", "035F", 1, 0, "80000015", "80000016", "80000017", "80000018", "25"},
      {"3.10 nt", "035F", 1, 0, "80000015", "80000016", "80000017", "80000018", "25"},
      {"4.0,NT", "0400", 1, 1, "80000015", "80000016", "80000017", "80000018", "25"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.setting ? c.setting : "(unset)");
    // The map is not const because operator[] adds an empty string for a name the probe did not
    // print, which then fails the comparison.
    auto answers = Probe(c.setting);
    // The number of start-up queries must be the same for each setting, including those that do
    // not parse.
    EXPECT_EQ(answers["load_queries"], "2");
    EXPECT_EQ(answers["version"], c.version);
    EXPECT_EQ(answers["flags"], "0700");
    EXPECT_EQ(answers["win95"], std::to_string(c.win95));
    // has3d has no column of its own, since it must equal win95 in each row, even under nt.
    EXPECT_EQ(answers["has3d"], std::to_string(c.win95));
    EXPECT_EQ(answers["wow"], std::to_string(c.wow));
    EXPECT_EQ(answers["sys3ddkshadow"], c.dkShadow);
    EXPECT_EQ(answers["sys3dlight"], c.light);
    EXPECT_EQ(answers["sysinfotext"], c.infoText);
    EXPECT_EQ(answers["sysinfobk"], c.infoBk);
    EXPECT_EQ(answers["syscolors"], c.sysColors);
  }
}

}  // namespace
}  // namespace torva
