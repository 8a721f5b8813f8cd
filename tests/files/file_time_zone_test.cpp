// SPDX-License-Identifier: MIT
// File times in zones with daylight saving: the status times of a file are its instants, with
// the built-in daylight rule and with the zone database, around the weeks where the two rules
// disagree.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <torva/file.h>
#include <torva/filename.h>
#include <torva/time.h>

#include <cstdint>
#include <ctime>
#include <string>

#include "datetime/zone_scope.h"
#include "files/fixture.h"

namespace torva {
namespace {

using FileTimesInZones = torva_test::FilesTest;
using testing_zone::kUnixEpochSeconds;
using testing_zone::ZoneScope;

// Seconds since 1970 of a GMT date and time.
std::int64_t UnixSeconds(int year, int month, int day, int hour) {
  return std::int64_t{TDate(day, month, year).GetDayNumber() - 2440588u} * 86400 + hour * 3600;
}

bool HasZone(const char* zone) {
  return access((std::string("/usr/share/zoneinfo/") + zone).c_str(), R_OK) == 0;
}

std::int64_t ModifiedOnDisk(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? std::int64_t{info.st_mtim.tv_sec} : -1;
}

TEST_F(FileTimesInZones, StatusTimesAreTheFilesInstantsWithEitherRule) {
  const struct {
    const char* zone;
    std::int64_t instant;  // even, as the packed words keep it
  } kCases[] = {
      // Between the zone's spring change and the built-in rule's first Sunday in April.
      {"America/New_York", UnixSeconds(2024, 3, 20, 16)},
      // Between the built-in rule's last Sunday in October and the zone's first in November.
      {"America/New_York", UnixSeconds(2024, 11, 1, 16)},
      // Between the last Sunday in March and the first Sunday in April.
      {"Europe/Berlin", UnixSeconds(2024, 4, 2, 12)},
      // Where both rules agree: summer and winter.
      {"Europe/Berlin", UnixSeconds(2024, 7, 1, 12)},
      {"America/New_York", UnixSeconds(2024, 1, 15, 9)},
  };
  for (const auto& c : kCases) {
    if (!HasZone(c.zone)) GTEST_SKIP() << "no zone data for " << c.zone;
  }
  const std::string path = Path("stamped.txt");
  ASSERT_TRUE(dir_.Holds(path));
  Write("stamped.txt", "x");
  for (const bool zoneDatabase : {false, true}) {
    const bool before = TTime::UseZoneDatabase(zoneDatabase);
    for (const auto& c : kCases) {
      SCOPED_TRACE(testing::Message() << c.zone << " at " << c.instant
                                      << (zoneDatabase ? " (zone database)" : " (built-in rule)"));
      ZoneScope zone(c.zone);
      const std::uint32_t expected = std::uint32_t(c.instant + kUnixEpochSeconds);

      // Reading: by name, by handle and through the directory iterator.
      struct timespec times[2] = {};
      times[0].tv_nsec = UTIME_OMIT;
      times[1].tv_sec = static_cast<std::time_t>(c.instant);
      ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
      TFileStatus byName{};
      ASSERT_TRUE(TFile::GetStatus(path.c_str(), byName));
      EXPECT_EQ(byName.Modified.GetSeconds(), expected);
      TFile file;
      ASSERT_TRUE(file.Open(path.c_str(), TFile::ReadOnly, 0));
      TFileStatus byHandle{};
      ASSERT_TRUE(file.GetStatus(byHandle));
      EXPECT_EQ(byHandle.Modified.GetSeconds(), expected);
      ASSERT_TRUE(file.Close());
      TFileNameIterator entries(Path("stamped.*"));
      ASSERT_FALSE(entries.IsDone());
      EXPECT_EQ(UnpackFileTime(entries.PackedDate(), entries.PackedTime()).GetSeconds(), expected);

      // Writing: SetStatus puts the status time on the file.
      TFileStatus wanted = byName;
      wanted.Created = TTime::FromSeconds(expected + 7200);
      ASSERT_TRUE(TFile::SetStatus(path.c_str(), wanted));
      EXPECT_EQ(ModifiedOnDisk(path), c.instant + 7200);
    }
    TTime::UseZoneDatabase(before);
  }
}

}  // namespace
}  // namespace torva
