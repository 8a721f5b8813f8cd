#include <torva/platform/system.h>
#include <torva/system.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "platform/system_internal.h"

namespace torva {

// Registration lists are opaque to the library; any complete type does for the tests.
class TRegList {
 public:
  int id = 0;
};

namespace {

// The chain at `head`, as the links in order.
std::vector<const TRegLink*> Chain(const TRegLink* head) {
  std::vector<const TRegLink*> links;
  for (; head != nullptr && links.size() < 100; head = head->Next) links.push_back(head);
  return links;
}

TEST(RegLink, BuildAndRemove) {
  TRegList la, lb, lc;
  TRegLink* head = nullptr;
  TRegLink a(la, head);
  TRegLink b(lb, head);
  TRegLink c(lc, head);
  EXPECT_EQ(Chain(head), (std::vector<const TRegLink*>{&a, &b, &c}));
  EXPECT_EQ(a.RegList, &la);
  EXPECT_EQ(c.RegList, &lc);
  EXPECT_EQ(c.Next, nullptr);

  EXPECT_TRUE(TRegLink::RemoveLink(head, b));
  EXPECT_EQ(Chain(head), (std::vector<const TRegLink*>{&a, &c}));
  EXPECT_EQ(b.Next, &c);  // the removed link keeps its own Next
  EXPECT_FALSE(TRegLink::RemoveLink(head, b));
  EXPECT_EQ(Chain(head), (std::vector<const TRegLink*>{&a, &c}));

  EXPECT_TRUE(TRegLink::RemoveLink(head, a));
  EXPECT_EQ(head, &c);
  EXPECT_TRUE(TRegLink::RemoveLink(head, c));
  EXPECT_EQ(head, nullptr);
  EXPECT_FALSE(TRegLink::RemoveLink(head, c));
}

TEST(RegLink, AddLinkAppendsWithoutTouchingNext) {
  TRegList list;
  TRegLink* head = nullptr;
  TRegLink a(list, head);
  TRegLink* other = nullptr;
  TRegLink b(list, other);  // b heads a chain of its own
  TRegLink c(list, other);  // other -> b -> c

  TRegLink::RemoveLink(other, b);  // b.Next still points at c
  TRegLink::AddLink(head, b);
  EXPECT_EQ(a.Next, &b);
  EXPECT_EQ(b.Next, &c);  // appended as it was: its Next is the caller's business
}

TEST(RegLink, AddingALinkAlreadyInTheChainKeepsItAChain) {
  TRegList list;
  TRegLink* head = nullptr;
  TRegLink a(list, head);
  TRegLink b(list, head);
  TRegLink::AddLink(head, a);
  TRegLink::AddLink(head, b);
  EXPECT_EQ(Chain(head), (std::vector<const TRegLink*>{&a, &b}));
  EXPECT_EQ(b.Next, nullptr);
}

TEST(System, VersionIsAskedOnceAndKept) {
  // The first call asks the platform (once for each byte; the library's start-up may already have
  // made it, since the colour constants depend on the version). Later calls answer from the cache.
  const std::uint16_t first = TSystem::GetVersion();
  const std::uint32_t asked = platform::VersionQueryCount();
  EXPECT_GE(asked, 2u);
  EXPECT_EQ(TSystem::GetVersion(), first);
  // The newer generation begins at 3.95 (the answer holds the major number in its high byte).
  EXPECT_EQ(TSystem::IsWin95(), first >= 0x035F);
  EXPECT_EQ(TSystem::Has3dUI(), first >= 0x035F);
  EXPECT_EQ(platform::VersionQueryCount(), asked);

  const std::uint16_t flags = TSystem::GetVersionFlags();
  const std::uint32_t askedForFlags = platform::VersionQueryCount();
  EXPECT_LE(askedForFlags, asked + 1);
  EXPECT_EQ(TSystem::GetVersionFlags(), flags);
  EXPECT_EQ(platform::VersionQueryCount(), askedForFlags);
}

TEST(System, ProcessorType) {
#if defined(__x86_64__)
  // Every 64-bit x86 processor has both flags.
  EXPECT_EQ(TSystem::GetProcessorType(), 2);
#else
  EXPECT_LE(TSystem::GetProcessorType(), 2);
#endif
}

TEST(System, PlatformVersionSettingGrammar) {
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
  std::string command = setting == nullptr
                            ? std::string("env -u TORVA_PLATFORM_VERSION ")
                            : std::string("TORVA_PLATFORM_VERSION='") + setting + "' ";
  command += TORVA_SYSTEM_PROBE;
  std::map<std::string, std::string> answers;
  FILE* out = popen(command.c_str(), "r");
  if (out == nullptr) return answers;
  char line[256];
  while (std::fgets(line, sizeof line, out) != nullptr) {
    std::string text(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    const auto eq = text.find('=');
    if (eq != std::string::npos) answers[text.substr(0, eq)] = text.substr(eq + 1);
  }
  EXPECT_EQ(pclose(out), 0);
  return answers;
}

TEST(System, PlatformSettings) {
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
    auto answers = Probe(c.setting);
    EXPECT_EQ(answers["load_queries"], "2");
    EXPECT_EQ(answers["version"], c.version);
    EXPECT_EQ(answers["flags"], "0700");
    EXPECT_EQ(answers["win95"], std::to_string(c.win95));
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
