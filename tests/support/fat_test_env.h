#pragma once
// What the FAT tests need around an image: a scratch folder, the file's bytes, and the
// dosfstools and mtools programs as oracles.
//
//   ScratchDir dir;
//   std::string img = dir.Path("disk.img");
//   MakeImageWithMtools(img, 16, {"DOS", "DOS\\UTIL"}, {{"DOS\\README.TXT", "hello"}});
//   ToolRun r = RunTool("mattrib -i " + ShellQuote(img) + " ::DOS/README.TXT");
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos/volume.h"
#include "platform/fat/fat_volume.h"
#include "support/shell.h"

namespace morval::test {

// A fresh folder under /tmp, removed with everything in it when the object goes.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }
  std::string Path(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::vector<std::uint8_t> ReadFileBytes(const std::string& path);

struct MtoolsFile {
  std::string dos_path;  // "DOS\\README.TXT"
  std::string contents;
};

// Formats `path` with mkfs.fat (FAT12: 1440 KB, FAT16: 16 MB, FAT32: 40 MB, all sparse)
// and fills it with mmd and mcopy. Throws std::runtime_error with the tool's words when
// a step fails.
void MakeImageWithMtools(const std::string& path, int fat_bits, const std::vector<std::string>& dirs,
                         const std::vector<MtoolsFile>& files);

// "DOS\\README.TXT" -> "::/DOS/README.TXT", the way mtools names a file of an image.
std::string MtoolsPath(const std::string& dos_path);

// The user.DOSATTRIB value of a host file as getfattr prints it (Samba's "0x.." text),
// "" when there is none.
std::string GetfattrDosAttrib(const std::string& path);

// The attribute letters mattrib reads back for a file, in the order "RHSA" ("" for none).
std::string MattribLetters(const std::string& image, const std::string& dos_path);

// A whole directory through the Volume interface: its entries and how the reading
// ended (kOk after the last entry, else the status that stopped it).
struct Listing {
  Status open = kOk;
  std::vector<DirEntry> entries;
  Status end = kOk;
  std::vector<std::string> Names() const;
};
Listing ListDirectory(Volume& volume, const DosPath& dir);

// Mounts an image file; a failed mount fails the test with its reason and answers null.
std::unique_ptr<Volume> MountImage(const std::string& path, const fat::FatMountOptions& options = {});
DosPath SplitDosPath(const std::string& path);  // "DOS\\UTIL" -> {"DOS", "UTIL"}

}  // namespace morval::test
