#pragma once
// A host folder mounted as drive D: of a test program.
#include <sys/time.h>

#include <ctime>
#include <memory>
#include <string>

#include "platform/host/host_os.h"
#include "platform/host/host_volume.h"
#include "support/host_folder.h"
#include "support/program_fixture.h"

namespace morval::test {

// A host folder as drive D:, current at its root.
class HostDrive {
 public:
  explicit HostDrive(std::shared_ptr<host::HostOs> os = std::make_shared<host::SystemHostOs>()) : os_(std::move(os)) {}
  void Mount(ProgramWithDrives& p) {
    auto volume = host::OpenHostFolder(folder.path(), os_);
    ASSERT_TRUE(volume.ok());
    p.program.dos.Mount('D', std::move(volume.value()));
    p.Enter("D:\\");
  }
  std::string Getfattr(const std::string& name) const { return GetfattrDosAttrib(folder / name); }
  // Stamps a file with a local time, as a user's tools would.
  void Stamp(const std::string& name, int year, int month, int day, int hour, int minute) const {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm);
    const struct timeval times[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(::utimes((folder / name).c_str(), times), 0);
  }

  HostFolder folder;

 private:
  std::shared_ptr<host::HostOs> os_;
};

}  // namespace morval::test
